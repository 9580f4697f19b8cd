#include "verify/passes.h"

#include <cstdlib>
#include <memory>

#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "platform/korvane_log.h"
#include "verify/link_checks_memo.h"
#include "verify/map_item.h"
#include "verify/section_walk.h"
#include "verify/verify_with.h"

namespace {

// The map pre-check has range-tested the size word and every entry.
uint32_t mapEntryCount(const SwapVerifyState* state, uint32_t mapOff) {
    return readU32LE(state->imageBegin + mapOff);
}

MapItem mapEntryAt(const SwapVerifyState* state, uint32_t mapOff, uint32_t i) {
    return decodeMapItem(state->imageBegin + mapItemOffset(mapOff, i));
}

bool runItemHandler(SwapVerifyState* state, const SectionKind& kind, const MapItem& entry, uint32_t* endOut) {
    switch (kind.handler) {
        case SectionHandler::Header: return itemPassHeaderEntry(state, entry.offset, entry.size, endOut);
        case SectionHandler::MapList: return itemPassMapListEntry(state, entry.offset, entry.size, endOut);
        case SectionHandler::Index:
            return walkIndexSection(state, entry.offset, entry.size, state->header.*kind.headerOff,
                                    state->header.*kind.headerSize, kind.itemCheck, endOut);
        case SectionHandler::Data:
            return walkDataSubsection(state, entry.offset, entry.size, kind.itemCheck, kind.align, endOut,
                                      kind.code);
    }
    return false;
}

struct MemoRelease {
    void operator()(LinkMemo* memo) const { linkMemoRelease(memo); }
};

// The link walks of every section with a link check, in map order.
bool linkSections(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup kindOf) {
    const uint32_t count = mapEntryCount(state, mapOff);
    for (uint32_t i = 0; i < count; i++) {
        const MapItem entry = mapEntryAt(state, mapOff, i);
        const SectionKind* kind = kindOf(entry.type);
        if (kind == nullptr || kind->linkCheck == nullptr) continue;
        bool passed;
        if (entry.type == kDexTypeClassDefItem) {
            // The bitmap lives for this one walk only.
            const uint64_t words = classBitmapWords(state->header.typeIdsSize);
            MallocPtr<uint32_t> bits(
                static_cast<uint32_t*>(std::calloc(static_cast<size_t>(words), sizeof(uint32_t))));
            if (!bits) {
                LOGE("Unable to allocate class bitmap (%u type ids)\n", state->header.typeIdsSize);
                passed = false;
            } else {
                state->classSeenBits = bits.get();
                passed = walkSectionItems(state, entry.offset, entry.size, kind->linkCheck, kind->linkAlign,
                                          nullptr, -1);
                state->classSeenBits = nullptr;
            }
        } else {
            passed = walkSectionItems(state, entry.offset, entry.size, kind->linkCheck, kind->linkAlign,
                                      nullptr, -1);
        }
        if (!passed) {
            LOGE("Cross-item verify of section type %04x failed\n", static_cast<unsigned>(entry.type));
            return false;
        }
    }
    return true;
}

// The item pass over the map at mapOff, each section handled by its entry of `kindOf`.
bool runItemPass(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup kindOf) {
    const uint32_t count = mapEntryCount(state, mapOff);
    // End of the last section handled; sections may abut but not overlap.
    uint32_t lastOffset = 0;
    for (uint32_t i = 0; i < count; i++) {
        const MapItem entry = mapEntryAt(state, mapOff, i);
        if (lastOffset < entry.offset) {
            if (!imageRangeOk(state, lastOffset, entry.offset, "lastOffset..sectionOffset")) {
                return false;
            }
            const uint8_t* p = state->imageBegin;
            for (uint64_t off = lastOffset; off < entry.offset; off++) {
                if (p[off] != 0) {
                    LOGE("Non-zero padding 0x%02x before section start @ %x\n", static_cast<unsigned>(p[off]),
                         static_cast<uint32_t>(off));
                    return false;
                }
            }
        } else if (lastOffset > entry.offset) {
            LOGE("Section overlap or out-of-order map: %x, %x\n", lastOffset, entry.offset);
            return false;
        }
        const SectionKind* kind = kindOf(entry.type);
        // The pre-check has refused every code outside the table.
        if (kind == nullptr || !runItemHandler(state, *kind, entry, &lastOffset)) {
            LOGE("Swap of section type %04x failed\n", static_cast<unsigned>(entry.type));
            return false;
        }
    }
    return true;
}

// The link pass over the map at mapOff, each section walked with the link check of its entry of `kindOf`.
bool runLinkPass(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup kindOf) {
    // What the checks find valid, kept for the whole pass so that a text or a
    // list that many ids share is tested once. Without memory the pass runs
    // without it: every test is then run each time, with the same lines.
    std::unique_ptr<LinkMemo, MemoRelease> memo(linkMemoCreate());
    state->linkMemo = memo.get();
    const bool passed = linkSections(state, mapOff, kindOf);
    state->linkMemo = nullptr;
    return passed;
}

}  // namespace

uint64_t classBitmapWords(uint32_t typeIdsSize) {
    const uint64_t words = (static_cast<uint64_t>(typeIdsSize) + 31) / 32;
    return words == 0 ? 1 : words;
}

bool itemPass(SwapVerifyState* state, uint32_t mapOff) { return runItemPass(state, mapOff, sectionKindOf); }

bool linkPass(SwapVerifyState* state, uint32_t mapOff) { return runLinkPass(state, mapOff, sectionKindOf); }

bool itemPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup) {
    return runItemPass(state, mapOff, lookup);
}

bool linkPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup) {
    return runLinkPass(state, mapOff, lookup);
}

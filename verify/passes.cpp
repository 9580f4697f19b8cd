#include "verify/passes.h"

#include <cstdlib>
#include <memory>

#include "core/le_bytes.h"
#include "platform/korvane_log.h"
#include "verify/link_checks_memo.h"
#include "verify/section_walk.h"

namespace {

constexpr uint32_t kMapItemSize = 12;

// Every section code the map list may hold, in code order.
const SectionKind kSectionKinds[] = {
    {kDexTypeHeaderItem, SectionHandler::Header, nullptr, 1, nullptr, 1},
    {kDexTypeStringIdItem, SectionHandler::Index, itemCheckStringId, 4, linkCheckStringId, 4},
    {kDexTypeTypeIdItem, SectionHandler::Index, itemCheckTypeId, 4, linkCheckTypeId, 4},
    {kDexTypeProtoIdItem, SectionHandler::Index, itemCheckProtoId, 4, linkCheckProtoId, 4},
    {kDexTypeFieldIdItem, SectionHandler::Index, itemCheckFieldId, 4, linkCheckFieldId, 4},
    {kDexTypeMethodIdItem, SectionHandler::Index, itemCheckMethodId, 4, linkCheckMethodId, 4},
    {kDexTypeClassDefItem, SectionHandler::Index, itemCheckClassDef, 4, linkCheckClassDef, 4},
    {kDexTypeMapList, SectionHandler::MapList, nullptr, 1, nullptr, 1},
    {kDexTypeTypeList, SectionHandler::Data, itemCheckTypeList, 4, nullptr, 4},
    {kDexTypeAnnotationSetRefList, SectionHandler::Data, itemCheckAnnotationSetRefList, 4,
     linkCheckAnnotationSetRefList, 4},
    {kDexTypeAnnotationSetItem, SectionHandler::Data, itemCheckAnnotationSet, 4, linkCheckAnnotationSet, 4},
    {kDexTypeClassDataItem, SectionHandler::Data, itemCheckClassData, 1, linkCheckClassData, 1},
    {kDexTypeCodeItem, SectionHandler::Data, itemCheckCode, 4, nullptr, 4},
    {kDexTypeStringDataItem, SectionHandler::Data, itemCheckStringData, 1, nullptr, 4},
    {kDexTypeDebugInfoItem, SectionHandler::Data, itemCheckDebugInfo, 1, nullptr, 4},
    {kDexTypeAnnotationItem, SectionHandler::Data, itemCheckAnnotation, 1, nullptr, 4},
    {kDexTypeEncodedArrayItem, SectionHandler::Data, itemCheckEncodedArrayItem, 1, nullptr, 4},
    {kDexTypeAnnotationsDirectoryItem, SectionHandler::Data, itemCheckAnnotationsDirectory, 4,
     linkCheckAnnotationsDirectory, 4},
};

struct MapEntry {
    uint16_t type;
    uint32_t count;
    uint32_t offset;
};

// The map pre-check has range-tested the size word and every entry.
uint32_t mapEntryCount(const SwapVerifyState* state, uint32_t mapOff) {
    return readU32LE(state->imageBegin + mapOff);
}

MapEntry mapEntryAt(const SwapVerifyState* state, uint32_t mapOff, uint32_t i) {
    const uint8_t* entry =
        state->imageBegin + static_cast<uint64_t>(mapOff) + 4 + static_cast<uint64_t>(kMapItemSize) * i;
    return MapEntry{readU16LE(entry), readU32LE(entry + 4), readU32LE(entry + 8)};
}

// The header's offset and size of an index section.
void indexSectionOfHeader(const HeaderItem& h, uint16_t code, uint32_t* off, uint32_t* size) {
    switch (code) {
        case kDexTypeStringIdItem:
            *off = h.stringIdsOff;
            *size = h.stringIdsSize;
            return;
        case kDexTypeTypeIdItem:
            *off = h.typeIdsOff;
            *size = h.typeIdsSize;
            return;
        case kDexTypeProtoIdItem:
            *off = h.protoIdsOff;
            *size = h.protoIdsSize;
            return;
        case kDexTypeFieldIdItem:
            *off = h.fieldIdsOff;
            *size = h.fieldIdsSize;
            return;
        case kDexTypeMethodIdItem:
            *off = h.methodIdsOff;
            *size = h.methodIdsSize;
            return;
        default:
            *off = h.classDefsOff;
            *size = h.classDefsSize;
            return;
    }
}

bool runItemHandler(SwapVerifyState* state, const SectionKind& kind, const MapEntry& entry,
                    uint32_t* endOut) {
    switch (kind.handler) {
        case SectionHandler::Header: return itemPassHeaderEntry(state, entry.offset, entry.count, endOut);
        case SectionHandler::MapList: return itemPassMapListEntry(state, entry.offset, entry.count, endOut);
        case SectionHandler::Index: {
            uint32_t hdrOff = 0;
            uint32_t hdrSize = 0;
            indexSectionOfHeader(state->header, kind.code, &hdrOff, &hdrSize);
            return walkIndexSection(state, entry.offset, entry.count, hdrOff, hdrSize, kind.itemCheck,
                                    endOut);
        }
        case SectionHandler::Data:
            return walkDataSubsection(state, entry.offset, entry.count, kind.itemCheck, kind.align, endOut,
                                      kind.code);
    }
    return false;
}

struct FreeDeleter {
    void operator()(uint32_t* p) const { std::free(p); }
};

struct MemoRelease {
    void operator()(LinkMemo* memo) const { linkMemoRelease(memo); }
};

// The link walks of every section with a link check, in map order.
bool linkSections(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup) {
    const uint32_t count = mapEntryCount(state, mapOff);
    for (uint32_t i = 0; i < count; i++) {
        const MapEntry entry = mapEntryAt(state, mapOff, i);
        const SectionKind* kind = lookup(entry.type);
        if (kind == nullptr || kind->linkCheck == nullptr) continue;
        bool passed;
        if (entry.type == kDexTypeClassDefItem) {
            // The bitmap lives for this one walk only.
            const uint64_t words = classBitmapWords(state->header.typeIdsSize);
            std::unique_ptr<uint32_t, FreeDeleter> bits(
                static_cast<uint32_t*>(std::calloc(static_cast<size_t>(words), sizeof(uint32_t))));
            if (!bits) {
                LOGE("Unable to allocate class bitmap (%u type ids)\n", state->header.typeIdsSize);
                passed = false;
            } else {
                state->classSeenBits = bits.get();
                passed = walkSectionItems(state, entry.offset, entry.count, kind->linkCheck, kind->linkAlign,
                                          nullptr, -1);
                state->classSeenBits = nullptr;
            }
        } else {
            passed = walkSectionItems(state, entry.offset, entry.count, kind->linkCheck, kind->linkAlign,
                                      nullptr, -1);
        }
        if (!passed) {
            LOGE("Cross-item verify of section type %04x failed\n", static_cast<unsigned>(entry.type));
            return false;
        }
    }
    return true;
}

}  // namespace

const SectionKind* sectionKindOf(uint16_t code) {
    for (const SectionKind& kind : kSectionKinds) {
        if (kind.code == code) return &kind;
    }
    return nullptr;
}

uint64_t classBitmapWords(uint32_t typeIdsSize) {
    const uint64_t words = (static_cast<uint64_t>(typeIdsSize) + 31) / 32;
    return words == 0 ? 1 : words;
}

bool itemPass(SwapVerifyState* state, uint32_t mapOff) { return itemPassUsing(state, mapOff, sectionKindOf); }

bool linkPass(SwapVerifyState* state, uint32_t mapOff) { return linkPassUsing(state, mapOff, sectionKindOf); }

bool itemPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup) {
    const uint32_t count = mapEntryCount(state, mapOff);
    // End of the last section handled; sections may abut but not overlap.
    uint32_t lastOffset = 0;
    for (uint32_t i = 0; i < count; i++) {
        const MapEntry entry = mapEntryAt(state, mapOff, i);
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
        const SectionKind* kind = lookup(entry.type);
        // The pre-check has refused every code outside the table.
        if (kind == nullptr || !runItemHandler(state, *kind, entry, &lastOffset)) {
            LOGE("Swap of section type %04x failed\n", static_cast<unsigned>(entry.type));
            return false;
        }
    }
    return true;
}

bool linkPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup) {
    // What the checks find valid, kept for the whole pass so that a text or a
    // list that many ids share is tested once. Without memory the pass runs
    // without it: every test is then run each time, with the same lines.
    std::unique_ptr<LinkMemo, MemoRelease> memo(linkMemoCreate());
    state->linkMemo = memo.get();
    const bool passed = linkSections(state, mapOff, lookup);
    state->linkMemo = nullptr;
    return passed;
}

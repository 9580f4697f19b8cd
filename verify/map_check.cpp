#include "verify/map_check.h"

#include <cinttypes>
#include <initializer_list>

#include "core/le_bytes.h"
#include "platform/korvane_log.h"
#include "verify/data_map.h"
#include "verify/map_item.h"
#include "verify/section_kinds.h"

namespace {

// The first section the map must hold but does not: the header and the map
// list always, then an index section when the header gives it an offset or
// a size. Null when none is missing.
const SectionKind* missingSection(const HeaderItem& h, uint32_t seen) {
    for (uint16_t code : {kDexTypeHeaderItem, kDexTypeMapList}) {
        const SectionKind* kind = sectionKindOf(code);
        if ((seen & kind->bit) == 0) return kind;
    }
    for (const SectionKind& kind : kSectionKinds) {
        if (kind.handler != SectionHandler::Index || (seen & kind.bit) != 0) continue;
        if (h.*kind.headerOff != 0 || h.*kind.headerSize != 0) return &kind;
    }
    return nullptr;
}

}  // namespace

uint32_t sectionTypeBit(uint16_t code) {
    const SectionKind* kind = sectionKindOf(code);
    if (kind != nullptr) return kind->bit;
    LOGE("Unknown map item type %04x\n", static_cast<unsigned>(code));
    return 0;
}

bool vetMapList(SwapVerifyState* state, uint32_t mapOff) {
    const HeaderItem& h = state->header;
    const uint8_t* base = state->imageBegin;

    // The size word must be inside the image before it is read.
    if (!imageRangeOk(state, mapOff, static_cast<uint64_t>(mapOff) + kMapListHeadSize, "map")) return false;
    const uint32_t size = readU32LE(base + mapOff);
    if (size > kMaxMapItems) return false;
    if (!imageRangeOk(state, mapItemOffset(mapOff, 0), mapItemOffset(mapOff, size), "item")) return false;

    uint32_t seen = 0;
    // The running total of data items is 64-bit: a 32-bit one could wrap to a
    // small value and size the data map far below what the item pass appends.
    uint64_t dataItemCount = 0;
    uint32_t previousOffset = 0;
    for (uint32_t i = 0; i < size; i++) {
        const MapItem entry = decodeMapItem(base + mapItemOffset(mapOff, i));

        if (i > 0 && entry.offset <= previousOffset) {
            LOGE("Out-of-order map item: 0x%x then 0x%x\n", previousOffset, entry.offset);
            return false;
        }
        if (entry.offset >= h.fileSize) {
            LOGE("Map item after end of file: %x, size 0x%x\n", entry.offset, h.fileSize);
            return false;
        }
        // Counted before the code is recognised: an unknown code above the
        // index sections counts too.
        if (entry.type > kDexTypeClassDefItem) {
            dataItemCount += entry.size;
            if (dataItemCount > h.dataSize) {
                if (dataItemCount > UINT32_MAX) {
                    // Only reachable because the total no longer wraps: print it whole.
                    LOGE("Unrealistically many items in the data section: at least %" PRIu64 "\n",
                         dataItemCount);
                } else {
                    LOGE("Unrealistically many items in the data section: at least %d\n",
                         static_cast<int>(static_cast<uint32_t>(dataItemCount)));
                }
                return false;
            }
        }
        const uint32_t bit = sectionTypeBit(entry.type);
        if (bit == 0) return false;
        if ((seen & bit) != 0) {
            LOGE("Duplicate map section of type 0x%x\n", static_cast<unsigned>(entry.type));
            return false;
        }
        seen |= bit;
        previousOffset = entry.offset;
    }

    if (const SectionKind* missing = missingSection(h, seen)) {
        LOGE("Map is missing %s entry\n", missing->name);
        return false;
    }

    // The total is at most dataSize here, so it fits in 32 bits.
    const uint32_t capacity = static_cast<uint32_t>(dataItemCount);
    state->dataMap = dataMapCreate(capacity);
    if (state->dataMap == nullptr) {
        LOGE("Unable to allocate data map (size 0x%x)\n", capacity);
        return false;
    }
    return true;
}

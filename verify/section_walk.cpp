#include "verify/section_walk.h"

#include "core/le_bytes.h"
#include "platform/korvane_log.h"
#include "verify/data_map.h"
#include "verify/map_item.h"

namespace {

// Offset of the first non-zero byte in [from, to), or `to` when all are zero.
// The caller has range-tested [from, to).
uint64_t firstNonZero(const SwapVerifyState* state, uint64_t from, uint64_t to) {
    const uint8_t* p = state->imageBegin;
    for (uint64_t off = from; off < to; off++) {
        if (p[off] != 0) return off;
    }
    return to;
}

}  // namespace

bool walkSectionItems(SwapVerifyState* state, uint32_t off, uint32_t count, ItemCallback callback,
                      uint32_t align, uint32_t* endOut, int mapType) {
    state->lastItem = nullptr;
    // All positions are 64-bit offsets from imageBegin: rounding up or adding
    // an item's length can never wrap to the start of the image.
    uint64_t current = off;
    const uint64_t mask = static_cast<uint64_t>(align) - 1;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t aligned = (current + mask) & ~mask;
        if (aligned > current || aligned > state->imageLength) {
            if (!imageRangeOk(state, current, aligned, "offset..newOffset")) return false;
            const uint64_t bad = firstNonZero(state, current, aligned);
            if (bad != aligned) {
                LOGE("Non-zero padding 0x%02x @ %x\n", static_cast<unsigned>(state->imageBegin[bad]),
                     static_cast<uint32_t>(bad));
                return false;
            }
        }
        const uint8_t* item = state->imageBegin + aligned;
        const uint8_t* result = callback(state, item);
        if (result == nullptr) {
            LOGE("Trouble with item %d @ offset 0x%x\n", static_cast<int>(i), static_cast<uint32_t>(aligned));
            return false;
        }
        // The returned end is compared as an address value: a callback may hand
        // back an end past the image (an item that runs off it), which is then
        // refused here without the pointer ever being used. An end at or before
        // the item's start would move the walk backwards and is refused too.
        const uint64_t end = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(result) -
                                                   reinterpret_cast<uintptr_t>(state->imageBegin));
        if (end > state->imageLength || end <= aligned) {
            LOGE("Item %d @ offset 0x%x ends out of bounds\n", static_cast<int>(i),
                 static_cast<uint32_t>(aligned));
            return false;
        }
        if (mapType >= 0 &&
            !dataMapAppend(state->dataMap, static_cast<uint32_t>(aligned), static_cast<uint16_t>(mapType))) {
            // Only a map list whose counts do not match its sections gets here:
            // the map was sized from those counts.
            LOGE("Data map full at item %d @ offset 0x%x (capacity %u)\n", static_cast<int>(i),
                 static_cast<uint32_t>(aligned), state->dataMap->capacity);
            return false;
        }
        state->lastItem = item;
        current = end;
    }
    if (endOut != nullptr) *endOut = static_cast<uint32_t>(current);
    return true;
}

bool walkIndexSection(SwapVerifyState* state, uint32_t mapOff, uint32_t mapCount, uint32_t hdrOff,
                      uint32_t hdrSize, ItemCallback callback, uint32_t* endOut) {
    if (mapOff != hdrOff) {
        LOGE("Bogus offset for section: got 0x%x; expected 0x%x\n", mapOff, hdrOff);
        return false;
    }
    if (mapCount != hdrSize) {
        LOGE("Bogus size for section: got 0x%x; expected 0x%x\n", mapCount, hdrSize);
        return false;
    }
    // The tables are read at the header's offset everywhere else; verifying
    // them from a rounded-up offset would check other bytes than those used.
    if ((mapOff & 3) != 0) {
        LOGE("Misaligned index section: 0x%x\n", mapOff);
        return false;
    }
    return walkSectionItems(state, mapOff, mapCount, callback, 4, endOut, -1);
}

bool walkDataSubsection(SwapVerifyState* state, uint32_t off, uint32_t count, ItemCallback callback,
                        uint32_t align, uint32_t* endOut, int mapType) {
    const uint64_t dataOff = state->header.dataOff;
    const uint64_t dataEnd = dataOff + state->header.dataSize;
    if (off < dataOff || off >= dataEnd) {
        LOGE("Bogus offset for data subsection: 0x%x\n", off);
        return false;
    }
    uint32_t end = off;
    if (!walkSectionItems(state, off, count, callback, align, &end, mapType)) return false;
    if (end > dataEnd) {
        LOGE("Out-of-bounds end of data subsection: 0x%x\n", end);
        return false;
    }
    *endOut = end;
    return true;
}

bool itemPassHeaderEntry(SwapVerifyState* state, uint32_t off, uint32_t count, uint32_t* endOut) {
    if (count != 1) {
        LOGE("Multiple header items\n");
        return false;
    }
    if (off != 0) {
        LOGE("Header at 0x%x; not at start of file\n", off);
        return false;
    }
    *endOut = state->header.headerSize;
    return true;
}

bool itemPassMapListEntry(SwapVerifyState* state, uint32_t off, uint32_t count, uint32_t* endOut) {
    if (count != 1) {
        LOGE("Multiple map list items");
        return false;
    }
    const uint32_t mapOff = state->header.mapOff;
    if (off != mapOff) {
        LOGE("Map not at header-defined offset: 0x%x, expected 0x%x\n", off, mapOff);
        return false;
    }
    // The pre-check has range-tested the size word and every entry; the test
    // is repeated so that the handler stands on its own.
    if (!imageRangeOk(state, off, static_cast<uint64_t>(off) + kMapListHeadSize, "map")) return false;
    const uint32_t entries = readU32LE(state->imageBegin + off);
    *endOut = static_cast<uint32_t>(mapItemOffset(off, entries));
    return true;
}

#include "verify/map_check.h"

#include <cinttypes>

#include "core/le_bytes.h"
#include "platform/korvane_log.h"
#include "verify/data_map.h"

namespace {

constexpr uint32_t kMapItemSize = 12;
// Largest entry count for which 12 * size fits in 32 bits.
constexpr uint32_t kMaxMapEntries = 0x15555555;

constexpr uint32_t kBitHeader = 0x1;
constexpr uint32_t kBitMapList = 0x80;

}  // namespace

uint32_t sectionTypeBit(uint16_t code) {
    switch (code) {
        case kDexTypeHeaderItem: return 0x1;
        case kDexTypeStringIdItem: return 0x2;
        case kDexTypeTypeIdItem: return 0x4;
        case kDexTypeProtoIdItem: return 0x8;
        case kDexTypeFieldIdItem: return 0x10;
        case kDexTypeMethodIdItem: return 0x20;
        case kDexTypeClassDefItem: return 0x40;
        case kDexTypeMapList: return 0x80;
        case kDexTypeTypeList: return 0x100;
        case kDexTypeAnnotationSetRefList: return 0x200;
        case kDexTypeAnnotationSetItem: return 0x400;
        case kDexTypeClassDataItem: return 0x800;
        case kDexTypeCodeItem: return 0x1000;
        case kDexTypeStringDataItem: return 0x2000;
        case kDexTypeDebugInfoItem: return 0x4000;
        case kDexTypeAnnotationItem: return 0x8000;
        case kDexTypeEncodedArrayItem: return 0x10000;
        case kDexTypeAnnotationsDirectoryItem: return 0x20000;
        default: LOGE("Unknown map item type %04x\n", static_cast<unsigned>(code)); return 0;
    }
}

bool vetMapList(SwapVerifyState* state, uint32_t mapOff) {
    const HeaderItem& h = state->header;
    const uint8_t* base = state->imageBegin;

    // The size word must be inside the image before it is read.
    if (!imageRangeOk(state, mapOff, static_cast<uint64_t>(mapOff) + 4, "map")) return false;
    const uint32_t size = readU32LE(base + mapOff);
    if (size > kMaxMapEntries) return false;
    const uint64_t entriesOff = static_cast<uint64_t>(mapOff) + 4;
    if (!imageRangeOk(state, entriesOff, entriesOff + static_cast<uint64_t>(kMapItemSize) * size, "item")) {
        return false;
    }

    uint32_t seen = 0;
    // The running total of data items is 64-bit: a 32-bit one could wrap to a
    // small value and size the data map far below what the item pass appends.
    uint64_t dataItemCount = 0;
    uint32_t previousOffset = 0;
    for (uint32_t i = 0; i < size; i++) {
        const uint8_t* entry = base + entriesOff + static_cast<uint64_t>(kMapItemSize) * i;
        const uint16_t type = readU16LE(entry);
        const uint32_t count = readU32LE(entry + 4);
        const uint32_t offset = readU32LE(entry + 8);

        if (i > 0 && offset <= previousOffset) {
            LOGE("Out-of-order map item: 0x%x then 0x%x\n", previousOffset, offset);
            return false;
        }
        if (offset >= h.fileSize) {
            LOGE("Map item after end of file: %x, size 0x%x\n", offset, h.fileSize);
            return false;
        }
        if (type > kDexTypeClassDefItem) {
            dataItemCount += count;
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
        const uint32_t bit = sectionTypeBit(type);
        if (bit == 0) return false;
        if ((seen & bit) != 0) {
            LOGE("Duplicate map section of type 0x%x\n", static_cast<unsigned>(type));
            return false;
        }
        seen |= bit;
        previousOffset = offset;
    }

    if ((seen & kBitHeader) == 0) {
        LOGE("Map is missing header entry\n");
        return false;
    }
    if ((seen & kBitMapList) == 0) {
        LOGE("Map is missing map_list entry\n");
        return false;
    }
    const struct {
        uint32_t bit;
        uint32_t off;
        uint32_t size;
        const char* name;
    } indexSections[] = {
        {0x2, h.stringIdsOff, h.stringIdsSize, "string_ids"},
        {0x4, h.typeIdsOff, h.typeIdsSize, "type_ids"},
        {0x8, h.protoIdsOff, h.protoIdsSize, "proto_ids"},
        {0x10, h.fieldIdsOff, h.fieldIdsSize, "field_ids"},
        {0x20, h.methodIdsOff, h.methodIdsSize, "method_ids"},
        {0x40, h.classDefsOff, h.classDefsSize, "class_defs"},
    };
    for (const auto& section : indexSections) {
        if ((seen & section.bit) == 0 && (section.off != 0 || section.size != 0)) {
            LOGE("Map is missing %s entry\n", section.name);
            return false;
        }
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

// The map list: a u32 entry count, then that many 12-byte map_item records
// (type u16, a reserved u16 that is never read, size u32, offset u32), and
// the section codes a record's type holds.
#pragma once

#include <cstdint>

// Section codes of map_item.type.
enum MapItemType : uint16_t {
    kDexTypeHeaderItem = 0x0000,
    kDexTypeStringIdItem = 0x0001,
    kDexTypeTypeIdItem = 0x0002,
    kDexTypeProtoIdItem = 0x0003,
    kDexTypeFieldIdItem = 0x0004,
    kDexTypeMethodIdItem = 0x0005,
    kDexTypeClassDefItem = 0x0006,
    kDexTypeMapList = 0x1000,
    kDexTypeTypeList = 0x1001,
    kDexTypeAnnotationSetRefList = 0x1002,
    kDexTypeAnnotationSetItem = 0x1003,
    kDexTypeClassDataItem = 0x2000,
    kDexTypeCodeItem = 0x2001,
    kDexTypeStringDataItem = 0x2002,
    kDexTypeDebugInfoItem = 0x2003,
    kDexTypeAnnotationItem = 0x2004,
    kDexTypeEncodedArrayItem = 0x2005,
    kDexTypeAnnotationsDirectoryItem = 0x2006,
};

// The entry count that heads the list.
constexpr uint32_t kMapListHeadSize = 4;
constexpr uint32_t kMapItemSize = 12;
// Largest entry count for which 12 * size fits in 32 bits.
constexpr uint32_t kMaxMapItems = 0x15555555;

struct MapItem {
    uint16_t type;
    uint32_t size;    // number of items in the section
    uint32_t offset;  // the section's first byte, from the image start
};

// Decodes the record at `p`; the caller guarantees its 12 bytes are readable.
MapItem decodeMapItem(const uint8_t* p);

// Image offset of entry `i` of the map list at image offset `mapOff`; for
// i = the entry count, the offset just past the list.
inline uint64_t mapItemOffset(uint32_t mapOff, uint64_t i) {
    return static_cast<uint64_t>(mapOff) + kMapListHeadSize + kMapItemSize * i;
}

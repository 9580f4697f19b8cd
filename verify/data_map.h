// The data map: for every data-section item that the item pass accepted, its
// offset in the image and its section code, in ascending offset order. The
// link pass asks it whether an offset field points exactly at an item of the
// expected type.
#pragma once

#include <cstdint>

struct DataMap {
    uint32_t used;      // entries recorded so far
    uint32_t capacity;  // room, fixed at creation
    uint32_t* offsets;  // `capacity` slots; the first `used` strictly ascending
    uint16_t* types;    // section code of the item at offsets[i]
    // Bucket index over the recorded offsets, built by dataMapSeal once the
    // item pass is over (null before): the entries whose offset >> bucketShift
    // is b are bucketStarts[b] .. bucketStarts[b + 1] - 1. It only makes
    // lookups faster; the answers are those of the plain search.
    uint32_t* bucketStarts;
    uint32_t bucketCount;
    uint32_t bucketShift;
};

// The size rule alone: true when a map of this capacity may be created.
[[nodiscard]] bool dataMapCapacityOk(uint32_t capacity);

// A map with room for `capacity` entries (0 allowed), or null when the
// capacity breaks the size rule or memory runs out. Logs nothing.
[[nodiscard]] DataMap* dataMapCreate(uint32_t capacity);

// dataMapAppend for every case but the common one.
[[nodiscard]] bool dataMapAppendSlow(DataMap* map, uint32_t off, uint16_t type);

// Records (off, type) when the map is empty or off is above the last offset;
// otherwise logs "Out-of-order data map offset: 0x%x then 0x%x\n" and drops
// the pair (still true). Returns false, storing nothing, only when the map is
// full; the caller fails its walk then.
[[nodiscard]] inline bool dataMapAppend(DataMap* map, uint32_t off, uint16_t type) {
    // The common case: above the last offset, with room, and no index to drop.
    if (map->used != 0 && map->used < map->capacity && off > map->offsets[map->used - 1] &&
        map->bucketStarts == nullptr) {
        map->offsets[map->used] = off;
        map->types[map->used] = type;
        map->used++;
        return true;
    }
    return dataMapAppendSlow(map, off, type);
}

// Builds the bucket index over the entries recorded so far (about one bucket
// per entry). Without memory for it the map stays as it is, and lookups use
// the binary search over all entries. A later append drops the index.
void dataMapSeal(DataMap* map);

// The type recorded at exactly `off`, or -1: a binary search over the
// entries of the offset's bucket once the map is sealed, else over all.
[[nodiscard]] int dataMapLookup(const DataMap* map, uint32_t off);

// The line of dataMapExpect for an entry `found` (-1: none) that is not the
// expected one; false.
[[nodiscard]] bool dataMapRefuse(uint32_t off, uint16_t expectedType, int found);

// True when an item of `expectedType` starts exactly at `off`; otherwise logs
// "No data map entry found @ 0x%x; expected %x\n" or
// "Unexpected data map entry @ 0x%x: expected %x, found %x\n" and returns false.
[[nodiscard]] inline bool dataMapExpect(const DataMap* map, uint32_t off, uint16_t expectedType) {
    const int found = dataMapLookup(map, off);
    if (found == static_cast<int>(expectedType)) return true;
    return dataMapRefuse(off, expectedType, found);
}

// Frees the map and its index (null allowed).
void dataMapRelease(DataMap* map);

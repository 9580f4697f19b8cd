#include "verify/data_map.h"

#include <cstddef>
#include <cstdlib>

#include "platform/korvane_log.h"

bool dataMapCapacityOk(uint32_t capacity) {
    // 6 bytes per entry; the block size is computed in size_t below, so this
    // rule only bounds how large a map an image may ask for.
    return capacity <= 0x2AAAAAAAu && 6ull * capacity <= 0xFFFFFFEFull;
}

DataMap* dataMapCreate(uint32_t capacity) {
    if (!dataMapCapacityOk(capacity)) return nullptr;
    // One block: the record, then the offsets, then the types. The record's
    // size is a multiple of 4 (and of the pointer size), so the offsets are
    // aligned; the types follow 4-byte entries, so they are aligned too.
    const size_t head = sizeof(DataMap);
    const size_t bytes = head + static_cast<size_t>(capacity) * sizeof(uint32_t) +
                         static_cast<size_t>(capacity) * sizeof(uint16_t);
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    DataMap* map = static_cast<DataMap*>(block);
    map->used = 0;
    map->capacity = capacity;
    map->offsets = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(block) + head);
    map->types = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(block) + head +
                                             static_cast<size_t>(capacity) * sizeof(uint32_t));
    return map;
}

bool dataMapAppend(DataMap* map, uint32_t off, uint16_t type) {
    if (map->used != 0) {
        const uint32_t last = map->offsets[map->used - 1];
        if (off <= last) {
            LOGE("Out-of-order data map offset: 0x%x then 0x%x\n", last, off);
            return true;
        }
    }
    if (map->used >= map->capacity) return false;
    map->offsets[map->used] = off;
    map->types[map->used] = type;
    map->used++;
    return true;
}

int dataMapLookup(const DataMap* map, uint32_t off) {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(map->used) - 1;
    while (high >= low) {
        const int64_t mid = (low + high) / 2;
        const uint32_t here = map->offsets[mid];
        if (off < here) {
            high = mid - 1;
        } else if (off > here) {
            low = mid + 1;
        } else {
            return map->types[mid];
        }
    }
    return -1;
}

bool dataMapExpect(const DataMap* map, uint32_t off, uint16_t expectedType) {
    const int found = dataMapLookup(map, off);
    if (found == static_cast<int>(expectedType)) return true;
    if (found < 0) {
        LOGE("No data map entry found @ 0x%x; expected %x\n", off,
             static_cast<unsigned>(expectedType));
    } else {
        LOGE("Unexpected data map entry @ 0x%x: expected %x, found %x\n", off,
             static_cast<unsigned>(expectedType), static_cast<unsigned>(found));
    }
    return false;
}

void dataMapRelease(DataMap* map) {
    std::free(map);
}

#include "verify/data_map.h"

#include <cstddef>
#include <cstdlib>

#include "platform/korvane_log.h"

namespace {

void dropIndex(DataMap* map) {
    std::free(map->bucketStarts);
    map->bucketStarts = nullptr;
    map->bucketCount = 0;
    map->bucketShift = 0;
}

}  // namespace

bool dataMapCapacityOk(uint32_t capacity) {
    // 6 bytes per entry; the block size is computed in size_t below, so this
    // rule only bounds how large a map an image may ask for.
    return capacity <= 0x2AAAAAAAu && 6ull * capacity <= 0xFFFFFFEFull;
}

static_assert(sizeof(DataMap) % sizeof(void*) == 0, "the offsets follow the record aligned");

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
    map->bucketStarts = nullptr;
    map->bucketCount = 0;
    map->bucketShift = 0;
    map->offsets = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(block) + head);
    map->types = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(block) + head +
                                             static_cast<size_t>(capacity) * sizeof(uint32_t));
    return map;
}

bool dataMapAppendSlow(DataMap* map, uint32_t off, uint16_t type) {
    if (map->used != 0) {
        const uint32_t last = map->offsets[map->used - 1];
        if (off <= last) {
            LOGE("Out-of-order data map offset: 0x%x then 0x%x\n", last, off);
            return true;
        }
    }
    if (map->used >= map->capacity) return false;
    if (map->bucketStarts != nullptr) dropIndex(map);
    map->offsets[map->used] = off;
    map->types[map->used] = type;
    map->used++;
    return true;
}

void dataMapSeal(DataMap* map) {
    dropIndex(map);
    if (map->used == 0) return;
    // The smallest bucket width (a power of two) that gives no more buckets
    // than entries: at most 2 * used + 1 words, about one entry per bucket
    // where the items are evenly sized.
    const uint32_t last = map->offsets[map->used - 1];
    uint32_t shift = 0;
    while (shift < 32 && (static_cast<uint64_t>(last) >> shift) + 1 > map->used) shift++;
    const uint64_t count = (static_cast<uint64_t>(last) >> shift) + 1;
    uint32_t* starts = static_cast<uint32_t*>(std::malloc((count + 1) * sizeof(uint32_t)));
    if (starts == nullptr) return;
    uint32_t i = 0;
    for (uint64_t b = 0; b < count; b++) {
        while (i < map->used && (static_cast<uint64_t>(map->offsets[i]) >> shift) < b) i++;
        starts[b] = i;
    }
    starts[count] = map->used;
    map->bucketStarts = starts;
    map->bucketCount = static_cast<uint32_t>(count);
    map->bucketShift = shift;
}

int dataMapLookup(const DataMap* map, uint32_t off) {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(map->used) - 1;
    if (map->bucketStarts != nullptr) {
        const uint64_t bucket = static_cast<uint64_t>(off) >> map->bucketShift;
        if (bucket >= map->bucketCount) return -1;  // beyond the last recorded offset
        low = map->bucketStarts[bucket];
        high = static_cast<int64_t>(map->bucketStarts[bucket + 1]) - 1;
    }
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

bool dataMapRefuse(uint32_t off, uint16_t expectedType, int found) {
    if (found < 0) {
        LOGE("No data map entry found @ 0x%x; expected %x\n", off, static_cast<unsigned>(expectedType));
    } else {
        LOGE("Unexpected data map entry @ 0x%x: expected %x, found %x\n", off,
             static_cast<unsigned>(expectedType), static_cast<unsigned>(found));
    }
    return false;
}

void dataMapRelease(DataMap* map) {
    if (map == nullptr) return;
    std::free(map->bucketStarts);
    std::free(map);
}

#include "verify/link_checks_memo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Open addressing with linear probing over u64 slots, 0 marking an empty one.
// Kept at most half full, so a probe always ends on an empty slot.
struct MemoTable {
    uint64_t* slots;
    uint64_t capacity;  // a power of two, or 0 before the first insertion
    uint64_t used;
    bool frozen;  // growth failed: no more insertions, lookups still answer
};

constexpr uint64_t kFirstCapacity = 64;
// Far beyond any image (ids are at least 4 bytes each and an image is below
// 4 GiB); a table would never get there, but the doubling stays bounded.
constexpr uint64_t kMaxCapacity = uint64_t{1} << 34;

// Item facts: the offset in the low 32 bits, the facts above. Pairs: first
// offset high, second low; the whole slot is the key.
constexpr uint64_t kOffsetMask = 0xFFFFFFFFull;
constexpr uint64_t kWholeSlot = ~uint64_t{0};

constexpr uint32_t kTypeBitmapWords = 0x10000 / 32;

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// Index of the slot holding `key` (compared under `mask`), or of the empty
// slot where it would go; capacity is not 0.
uint64_t probe(const MemoTable& table, uint64_t seed, uint64_t key, uint64_t mask) {
    const uint64_t last = table.capacity - 1;
    for (uint64_t i = mix(key ^ seed) & last;; i = (i + 1) & last) {
        const uint64_t slot = table.slots[i];
        if (slot == 0 || (slot & mask) == key) return i;
    }
}

// Makes room for one more slot; false (and the table frozen) without memory.
bool reserveOne(MemoTable& table, uint64_t seed, uint64_t mask) {
    if (table.frozen) return false;
    if (table.used + 1 <= table.capacity / 2) return true;
    const uint64_t capacity = table.capacity == 0 ? kFirstCapacity : table.capacity * 2;
    if (capacity > kMaxCapacity || capacity > SIZE_MAX / sizeof(uint64_t)) {
        table.frozen = true;
        return false;
    }
    uint64_t* slots = static_cast<uint64_t*>(std::calloc(static_cast<size_t>(capacity), sizeof(uint64_t)));
    if (slots == nullptr) {
        table.frozen = true;
        return false;
    }
    MemoTable grown{slots, capacity, table.used, false};
    for (uint64_t i = 0; i < table.capacity; i++) {
        const uint64_t slot = table.slots[i];
        if (slot != 0) grown.slots[probe(grown, seed, slot & mask, mask)] = slot;
    }
    std::free(table.slots);
    table = grown;
    return true;
}

// Finds `key`, or inserts it with the slot value `value` (which holds the
// key under `mask`); returns the slot, or null when it is absent and cannot be
// added.
uint64_t* findOrInsert(MemoTable& table, uint64_t seed, uint64_t key, uint64_t mask, uint64_t value) {
    if (table.capacity != 0) {
        const uint64_t i = probe(table, seed, key, mask);
        if (table.slots[i] != 0) return &table.slots[i];
    }
    if (!reserveOne(table, seed, mask)) return nullptr;
    const uint64_t i = probe(table, seed, key, mask);
    table.slots[i] = value;
    table.used++;
    return &table.slots[i];
}

bool contains(const MemoTable& table, uint64_t seed, uint64_t key, uint64_t mask, uint64_t* slot) {
    if (table.capacity == 0) return false;
    const uint64_t found = table.slots[probe(table, seed, key, mask)];
    if (found == 0) return false;
    *slot = found;
    return true;
}

uint64_t pairKey(uint32_t first, uint32_t second) { return (static_cast<uint64_t>(first) << 32) | second; }

}  // namespace

struct LinkMemo {
    // Varies with where the memo was allocated, so that an image cannot be
    // laid out to make the tables' probe sequences long.
    uint64_t seed;
    MemoTable items;
    MemoTable shortyPairs;
    MemoTable orderPairs;
    uint32_t* typeBits;  // allocated on first use
    bool typeBitsFailed;
    uint64_t work;
};

LinkMemo* linkMemoCreate() {
    LinkMemo* memo = static_cast<LinkMemo*>(std::calloc(1, sizeof(LinkMemo)));
    if (memo == nullptr) return nullptr;
    memo->seed = mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(memo)) ^ 0x9e3779b97f4a7c15ull);
    return memo;
}

void linkMemoRelease(LinkMemo* memo) {
    if (memo == nullptr) return;
    std::free(memo->items.slots);
    std::free(memo->shortyPairs.slots);
    std::free(memo->orderPairs.slots);
    std::free(memo->typeBits);
    std::free(memo);
}

uint8_t linkMemoItemFacts(const LinkMemo* memo, uint32_t itemOff) {
    if (memo == nullptr || itemOff == 0) return 0;
    uint64_t slot = 0;
    if (!contains(memo->items, memo->seed, itemOff, kOffsetMask, &slot)) return 0;
    return static_cast<uint8_t>(slot >> 32);
}

void linkMemoAddItemFacts(LinkMemo* memo, uint32_t itemOff, uint8_t facts) {
    if (memo == nullptr || itemOff == 0 || facts == 0) return;
    const uint64_t value = (static_cast<uint64_t>(facts) << 32) | itemOff;
    uint64_t* slot = findOrInsert(memo->items, memo->seed, itemOff, kOffsetMask, value);
    if (slot != nullptr) *slot |= value;
}

bool linkMemoHasPair(const LinkMemo* memo, LinkPairKind kind, uint32_t first, uint32_t second) {
    const uint64_t key = pairKey(first, second);
    if (memo == nullptr || key == 0) return false;
    const MemoTable& table =
        kind == LinkPairKind::ShortyFitsParameters ? memo->shortyPairs : memo->orderPairs;
    uint64_t slot = 0;
    return contains(table, memo->seed, key, kWholeSlot, &slot);
}

void linkMemoAddPair(LinkMemo* memo, LinkPairKind kind, uint32_t first, uint32_t second) {
    const uint64_t key = pairKey(first, second);
    if (memo == nullptr || key == 0) return;
    MemoTable& table = kind == LinkPairKind::ShortyFitsParameters ? memo->shortyPairs : memo->orderPairs;
    findOrInsert(table, memo->seed, key, kWholeSlot, key);
}

uint32_t* linkMemoTypeBitmap(LinkMemo* memo) {
    if (memo == nullptr || memo->typeBitsFailed) return nullptr;
    if (memo->typeBits == nullptr) {
        memo->typeBits = static_cast<uint32_t*>(std::calloc(kTypeBitmapWords, sizeof(uint32_t)));
        if (memo->typeBits == nullptr) memo->typeBitsFailed = true;
    }
    return memo->typeBits;
}

void linkMemoCountWork(LinkMemo* memo, uint64_t units) {
    if (memo != nullptr) memo->work += units;
}

uint64_t linkMemoWork(const LinkMemo* memo) { return memo == nullptr ? 0 : memo->work; }

// The data map: ordered appends, exact-offset lookups, the two expect lines,
// the size rule and the capacity guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/capture_log.h"
#include "verify/data_map.h"

namespace {

// Exercises a fixed-capacity map from start offsets to item types, held through a smart pointer
// that hands it back to dataMapRelease. A typical test creates a map, appends offsets in rising
// order and looks them up; a lookup gives the type, or -1 where no entry starts. Sealing builds an
// index over the entries present at that moment and an append discards it, so several tests ask
// the same questions with and without the index and expect equal answers.
struct MapDeleter {
    void operator()(DataMap* map) const { dataMapRelease(map); }
};
using MapPtr = std::unique_ptr<DataMap, MapDeleter>;

constexpr auto error = logError;

TEST(DataMap, EmptyMapFindsNothing) {
    MapPtr map(dataMapCreate(0));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->used, 0u);
    EXPECT_EQ(map->capacity, 0u);
    CapturedLog log;
    for (uint32_t off : {0u, 0x70u, 0xFFFFFFFFu}) EXPECT_EQ(dataMapLookup(map.get(), off), -1);
    // A failed lookup logs nothing, while a failed expect logs one line, with the types in hex but
    // without a 0x prefix.
    EXPECT_FALSE(dataMapExpect(map.get(), 0x70, 0x1001));
    EXPECT_EQ(log.lines(), std::vector<LogLine>{error("No data map entry found @ 0x70; expected 1001\n")});
}

TEST(DataMap, LookupsMatchOnlyExactStartOffsets) {
    MapPtr map(dataMapCreate(3));
    ASSERT_NE(map, nullptr);
    CapturedLog log;
    ASSERT_TRUE(dataMapAppend(map.get(), 0x70, 0x1001));
    ASSERT_TRUE(dataMapAppend(map.get(), 0x80, 0x2002));
    // Offsets compare as unsigned: read as signed, 0x80000000 would fall below 0x80 and be dropped
    // as out of order.
    ASSERT_TRUE(dataMapAppend(map.get(), 0x80000000, 0x2001));
    EXPECT_TRUE(log.lines().empty());

    const struct {
        uint32_t off;
        int type;
    } rows[] = {
        {0x70, 0x1001},
        {0x74, -1},  // inside the first item
        {0x80, 0x2002},
        {0x7F, -1},
        {0x81, -1},
        {0x80000000, 0x2001},  // top bit set: sorted after the
                               // others
        {0x6F, -1},
        {0xFFFFFFFF, -1},
        {0, -1},
        {0x80000001, -1},
        {0x7FFFFFFF, -1},
    };
    // The same answers from the plain search and from the sealed index.
    for (bool sealed : {false, true}) {
        // The plain pass has to come first, because sealing lasts until the next append and
        // nothing here undoes it.
        if (sealed) dataMapSeal(map.get());
        EXPECT_EQ(map->bucketStarts != nullptr, sealed);
        for (const auto& row : rows) {
            EXPECT_EQ(dataMapLookup(map.get(), row.off), row.type) << std::hex << row.off << sealed;
        }
    }
    EXPECT_TRUE(dataMapExpect(map.get(), 0x80, 0x2002));
    EXPECT_TRUE(log.lines().empty());
}

TEST(DataMap, OutOfOrderAppendsAreLoggedAndDropped) {
    MapPtr map(dataMapCreate(4));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(dataMapAppend(map.get(), 0x70, 0x1001));
    ASSERT_TRUE(dataMapAppend(map.get(), 0x80, 0x2002));
    CapturedLog log;
    // Dropping an entry still returns true; false is kept for a full map, so a caller can't tell
    // from the result that the entry was stored.
    EXPECT_TRUE(dataMapAppend(map.get(), 0x80, 0x2005));  // equal to the last
    EXPECT_TRUE(dataMapAppend(map.get(), 0x10, 0x2005));  // below it
    // Both lines name 0x80 as the previous offset, since a dropped entry doesn't become the new
    // last one.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{error("Out-of-order data map offset: 0x80 then 0x80\n"),
                                                 error("Out-of-order data map offset: 0x80 then 0x10\n")}));
    EXPECT_EQ(map->used, 2u);
    EXPECT_EQ(dataMapLookup(map.get(), 0x80), 0x2002);
    EXPECT_EQ(dataMapLookup(map.get(), 0x10), -1);
}

TEST(DataMap, ExpectNamesBothTypesOnAMismatch) {
    MapPtr map(dataMapCreate(1));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(dataMapAppend(map.get(), 0x1234, 0x2005));
    CapturedLog log;
    // 0x1234 starts an item of another type, so the line names both types; 0x1238 starts none, so
    // the second line has just the expected one.
    EXPECT_FALSE(dataMapExpect(map.get(), 0x1234, 0x2000));
    EXPECT_FALSE(dataMapExpect(map.get(), 0x1238, 0x2000));
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{error("Unexpected data map entry @ 0x1234: expected 2000, found 2005\n"),
                                    error("No data map entry found @ 0x1238; expected 2000\n")}));
}

TEST(DataMap, SizeRule) {
    // Tested on the predicate: creating the largest map would take about 4 GiB.
    EXPECT_TRUE(dataMapCapacityOk(0));
    // 0x2AAAAAA7 is the largest count accepted. At the 4 GiB given above, that is about 6 bytes an
    // entry.
    EXPECT_TRUE(dataMapCapacityOk(0x2AAAAAA7));
    EXPECT_FALSE(dataMapCapacityOk(0x2AAAAAA8));
    EXPECT_FALSE(dataMapCapacityOk(0x2AAAAAAA));
    EXPECT_FALSE(dataMapCapacityOk(0x2AAAAAAB));
    EXPECT_FALSE(dataMapCapacityOk(0xFFFFFFFF));
    CapturedLog log;
    // A refused capacity gives null and no log line, so reporting it is left to the caller.
    EXPECT_EQ(dataMapCreate(0x2AAAAAA8), nullptr);
    EXPECT_EQ(dataMapCreate(0xFFFFFFFF), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST(DataMap, AppendPastCapacityStoresNothing) {
    // Under AddressSanitizer a store past the block would fault here.
    MapPtr map(dataMapCreate(4));
    ASSERT_NE(map, nullptr);
    for (uint32_t i = 0; i < 4; i++) EXPECT_TRUE(dataMapAppend(map.get(), 0x100 + 4 * i, 0x1001));
    // 0x200 is above the last offset, 0x10C, so the order rule accepts it and the refusal can come
    // only from the full map.
    EXPECT_FALSE(dataMapAppend(map.get(), 0x200, 0x1001));
    EXPECT_EQ(map->used, 4u);
    EXPECT_EQ(dataMapLookup(map.get(), 0x10C), 0x1001);
    EXPECT_EQ(dataMapLookup(map.get(), 0x200), -1);
}

TEST(DataMap, ManyEntriesAllFound) {
    constexpr uint32_t kCount = 100000;
    MapPtr map(dataMapCreate(kCount));
    ASSERT_NE(map, nullptr);
    for (uint32_t i = 0; i < kCount; i++) {
        // A stride of 8 leaves gaps: entry 2 starts at 19, and 20 must miss. Types repeat every
        // seven entries, so an answer taken from a neighbouring entry shows up as a wrong type.
        ASSERT_TRUE(dataMapAppend(map.get(), 8 * i + 3, static_cast<uint16_t>(0x2000 + i % 7)));
    }
    for (bool sealed : {false, true}) {
        if (sealed) dataMapSeal(map.get());
        for (uint32_t i = 0; i < kCount; i++) {
            ASSERT_EQ(dataMapLookup(map.get(), 8 * i + 3), static_cast<int>(0x2000 + i % 7));
            ASSERT_EQ(dataMapLookup(map.get(), 8 * i + 4), -1);
        }
    }
}

TEST(DataMap, SealedLookupsAgreeWithTheEntries) {
    // Unevenly spaced offsets (clusters of small items between large ones),
    // looked up in a scattered order, hits and misses.
    constexpr uint32_t kCount = 1000;
    // The spare slot is for the append made after sealing, further down.
    MapPtr map(dataMapCreate(kCount + 1));
    ASSERT_NE(map, nullptr);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0, off = 0x70; i < kCount; i++) {
        offsets.push_back(off);
        ASSERT_TRUE(dataMapAppend(map.get(), off, static_cast<uint16_t>(0x2000 + i % 7)));
        // Forty steps of 1 to 3 are followed by ten of at least 740, so offsets begin 0x70, 0x71,
        // 0x73, 0x76 and later jump. An index that assumed even spacing would misplace them.
        off += (i % 50 < 40) ? 1 + i % 3 : 700 + i;
    }
    dataMapSeal(map.get());
    ASSERT_NE(map->bucketStarts, nullptr);
    // The index may not have more buckets than there are entries, which bounds its memory.
    EXPECT_LE(map->bucketCount, kCount);
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; n++) {
        seed = seed * 1103515245u + 12345u;
        // The shift drops the low bits, which repeat quickly in this kind of generator. The range
        // runs up to 99 past the last offset, so misses beyond the end are drawn too.
        const uint32_t off = (seed >> 4) % (offsets.back() + 100);
        // A binary search over the separate offsets vector gives the expected answer independently
        // of the map.
        auto it = std::lower_bound(offsets.begin(), offsets.end(), off);
        const int expected =
            it != offsets.end() && *it == off ? static_cast<int>(0x2000 + (it - offsets.begin()) % 7) : -1;
        ASSERT_EQ(dataMapLookup(map.get(), off), expected) << off;
    }
    // The draws above hit few of the 1000 entries in so wide a range, so every entry is also
    // looked up by itself.
    for (size_t i = 0; i < offsets.size(); i++) {
        ASSERT_EQ(dataMapLookup(map.get(), offsets[i]), static_cast<int>(0x2000 + i % 7));
    }
    EXPECT_EQ(dataMapLookup(map.get(), 0), -1);
    EXPECT_EQ(dataMapLookup(map.get(), 0xFFFFFFFF), -1);
    // An append drops the index; the new entry is found.
    ASSERT_TRUE(dataMapAppend(map.get(), 0xF0000000, 0x1003));
    // The index covers just the entries present when it was built, so it has to go before the new
    // one can be found.
    EXPECT_EQ(map->bucketStarts, nullptr);
    EXPECT_EQ(dataMapLookup(map.get(), 0xF0000000), 0x1003);
    dataMapSeal(map.get());
    EXPECT_EQ(dataMapLookup(map.get(), 0xF0000000), 0x1003);
    EXPECT_EQ(dataMapLookup(map.get(), offsets[500]), static_cast<int>(0x2000 + 500 % 7));
}

TEST(DataMap, SealingTinyMaps) {
    for (uint32_t off : {0u, 1u, 0x70u, 0xFFFFFFFFu}) {
        MapPtr map(dataMapCreate(1));
        ASSERT_NE(map, nullptr);
        // The map must stay usable after this call: the append that follows has to succeed.
        dataMapSeal(map.get());  // empty: nothing to index
        EXPECT_EQ(dataMapLookup(map.get(), off), -1);
        ASSERT_TRUE(dataMapAppend(map.get(), off, 0x2002));
        dataMapSeal(map.get());
        EXPECT_EQ(dataMapLookup(map.get(), off), 0x2002) << off;
        // Flipping the lowest bit gives a direct neighbour without wrapping around, such as
        // 0xFFFFFFFE for 0xFFFFFFFF.
        EXPECT_EQ(dataMapLookup(map.get(), off ^ 1), -1) << off;
    }
}

TEST(DataMap, PlainLookupsInAnyOrder) {
    constexpr uint32_t kCount = 1000;
    MapPtr map(dataMapCreate(kCount));
    ASSERT_NE(map, nullptr);
    for (uint32_t i = 0; i < kCount; i++) {
        ASSERT_TRUE(dataMapAppend(map.get(), 10 * i + 100, static_cast<uint16_t>(0x2000 + i % 7)));
    }
    uint32_t state = 12345;
    for (int n = 0; n < 20000; n++) {
        state = state * 1103515245u + 12345u;
        const uint32_t off = (state >> 8) % (10 * kCount + 200);
        // Testing off >= 100 first keeps the unsigned subtraction from wrapping. For 130 the index
        // is 3 and the type 0x2003; 10100 would be index 1000, one past the last entry.
        const bool present = off >= 100 && (off - 100) % 10 == 0 && (off - 100) / 10 < kCount;
        const int expected = present ? static_cast<int>(0x2000 + (off - 100) / 10 % 7) : -1;
        ASSERT_EQ(dataMapLookup(map.get(), off), expected) << off;
    }
    // The decrement sits in the condition so that the unsigned counter runs from 999 down to 0 and
    // stops. Descending order checks that a lookup doesn't depend on the one before it.
    for (uint32_t i = kCount; i-- > 0;) {
        ASSERT_EQ(dataMapLookup(map.get(), 10 * i + 100), static_cast<int>(0x2000 + i % 7));
        ASSERT_EQ(dataMapLookup(map.get(), 10 * i + 99), -1);
    }
    EXPECT_EQ(dataMapLookup(map.get(), 0), -1);
    EXPECT_EQ(dataMapLookup(map.get(), 0xFFFFFFFF), -1);
}

}  // namespace

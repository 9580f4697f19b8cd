#include "core/modified_utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bit_math.h"
#include "support/guard_page.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareModifiedUtf8, Table) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    } rows[] = {
        {"", "", 0},
        {"abc", "abc", 0},
        {"a", "ab", -1},
        {"ab", "a", 1},
        {"", "a", -1},
        {"a", "", 1},
        {"A", "a", -32},
        {"\xC3\xA9", "z", 0xE9 - 'z'},  // U+00E9 against 'z': 111
        {"z", "\xC3\xA9", 'z' - 0xE9},
        {"\xC0\x80", "", 1},  // C0 80 is the unit 0, not an end
        {"", "\xC0\x80", -1},
        {"a\xC0\x80", "a", 1},
        {"\xC0\x80", "\x01", -1},             // unit 0 against unit 1
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD", 0},  // U+4E2D
        {"ab\xE4\xB8\xAD", "ab\xE4\xB8\xAE", -1},
        // Units are compared, not bytes: the longer forms of a character equal
        // its short form, and C0 80 equals E0 80 80.
        {"A", "\xC1\x81", 0},
        {"A", "\xE0\x81\x81", 0},
        {"\xC0\x80", "\xE0\x80\x80", 0},
        {"\xC0\x80x", "\xC0\x80y", 'x' - 'y'},
        // U+1F600 against U+FFFF: its high surrogate D83D is the first unit.
        {"\xED\xA0\xBD\xED\xB8\x80", "\xEF\xBF\xBF", 0xD83D - 0xFFFF},
        {"\xEF\xBF\xBF", "", 1},
        {"\x01", "\xEF\xBF\xBF", 1 - 0xFFFF},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(compareModifiedUtf8(row.a, row.b), row.expected) << row.a << " vs " << row.b;
    }
}

TEST(CompareModifiedUtf8, OrderIsByUtf16UnitsSoSupplementarySortsBeforeHighBmp) {
    const char* supplementary = "\xED\xA0\xBD\xED\xB8\x80";  // U+1F600 as a surrogate pair
    const char* ffff = "\xEF\xBF\xBF";                       // U+FFFF
    const char* e000 = "\xEE\x80\x80";                       // U+E000
    EXPECT_LT(compareModifiedUtf8(supplementary, ffff), 0);
    EXPECT_LT(compareModifiedUtf8(supplementary, e000), 0);
    EXPECT_GT(compareModifiedUtf8(ffff, supplementary), 0);
    EXPECT_EQ(compareModifiedUtf8(ffff, e000), 0xFFFF - 0xE000);
    EXPECT_EQ(compareModifiedUtf8(supplementary, supplementary), 0);
}

// A unit cut short by the terminator, placed just before a guard page: the
// comparison ends without reading past it, and the result is the same on
// every call and antisymmetric.
TEST(CompareModifiedUtf8, MalformedTextsEndAtTheirTerminator) {
    const char* malformed[] = {"a\xE4", "a\xE4\xB8", "\xED\xA0\x80", "\xC3", "\xE4"};
    const char* others[] = {"a", "", "a\xE4\xB8\xAD", "\xED\xA0\x80\xED\xB0\x80", "b"};
    for (const char* bad : malformed) {
        GuardedBuffer buffer(reinterpret_cast<const uint8_t*>(bad), strlen(bad) + 1);
        ASSERT_TRUE(buffer.ok());
        const char* text = reinterpret_cast<const char*>(buffer.data());
        for (const char* other : others) {
            GuardedBuffer otherBuffer(reinterpret_cast<const uint8_t*>(other), strlen(other) + 1);
            ASSERT_TRUE(otherBuffer.ok());
            const char* o = reinterpret_cast<const char*>(otherBuffer.data());
            int forward = compareModifiedUtf8(text, o);
            EXPECT_EQ(forward, compareModifiedUtf8(text, o));
            EXPECT_EQ(sign(forward), -sign(compareModifiedUtf8(o, text))) << bad << " vs " << other;
        }
        EXPECT_EQ(compareModifiedUtf8(text, text), 0);
    }
}

TEST(DecodeModifiedUtf8Unit, StopsOnAZeroContinuation) {
    struct Row {
        const char* text;
        bool complete;
        uint16_t unit;
        size_t advance;
    } rows[] = {
        {"A", true, 'A', 1},
        {"\xC0\x80", true, 0, 2},
        {"\xC3\xA9", true, 0xE9, 2},
        {"\xEF\xBF\xBF", true, 0xFFFF, 3},
        {"\xC1\x81", true, 'A', 2},  // overlong forms decode to their unit
        // Only bits 0x80 and 0x20 of the lead byte choose the length, and the
        // top bits of continuation bytes are not looked at.
        {"\x80\x80", true, 0, 2},
        {"\x9F\xBF", true, 0x7FF, 2},
        {"\xBF\xBF\xBF", true, 0xFFFF, 3},
        {"\xC3\x29", true, 0xE9, 2},
        {"\xF4\x80\x80", true, 0x4000, 3},
        {"\xFF\xFF\xFF", true, 0xFFFF, 3},
        {"\xEF\x7F\x3F", true, 0xFFFF, 3},
        {"\xF0\x9F\x98\x80", true, 0x07D8, 3},  // a 4-byte UTF-8 lead is a 3-byte unit here
        {"", false, 0, 0},
        {"\xC3", false, 0x03, 1},
        {"\xE4\xB8", false, (0x4 << 6) | 0x38, 2},
    };
    for (const Row& row : rows) {
        const char* cursor = row.text;
        uint16_t unit = 0xABCD;
        EXPECT_EQ(decodeModifiedUtf8Unit(&cursor, &unit), row.complete) << row.text;
        EXPECT_EQ(unit, row.unit) << row.text;
        EXPECT_EQ(static_cast<size_t>(cursor - row.text), row.advance) << row.text;
    }
}

TEST(RoundUpPowerOfTwo, EdgeValues) {
    struct Row {
        uint32_t in, out;
    } rows[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 4},
        {5, 8},
        {7, 8},
        {8, 8},
        {9, 16},
        {0x10001, 0x20000},
        {0x80000000u, 0x80000000u},
        {0x80000001u, 0},
        {0xFFFFFFFFu, 0},
        {0x7FFFFFFFu, 0x80000000u},
        {0x40000001u, 0x80000000u},
        {0xC0000000u, 0},
        {87381, 131072},  // the zip name table of 65535 entries: 65535 * 4 / 3 + 1
    };
    for (const Row& row : rows) {
        EXPECT_EQ(roundUpPowerOfTwo(row.in), row.out) << std::hex << row.in;
    }
}

}  // namespace

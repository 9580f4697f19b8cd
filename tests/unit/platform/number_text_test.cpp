// The number writers print exactly what their printf conversions print, for
// the values their fast forms take and for the ones they hand on.
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The parameter is 64 bits wide, so the format must hold a 64-bit conversion such as PRIx64; a
// 32-bit argument widens here before it reaches snprintf.
std::string printed(const char* format, uint64_t v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The width fills the star in the format and is only a minimum: 0x1000 with width 2 still prints
// as "1000".
std::string printedWidth(const char* format, int width, uint64_t v) {
    char text[64];
    std::snprintf(text, sizeof text, format, width, v);
    return text;
}

std::string printedSigned(const char* format, int64_t v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::vector<uint64_t> sampleValues() {
    std::vector<uint64_t> values = {0,
                                    1,
                                    9,
                                    10,
                                    15,
                                    16,
                                    99,
                                    100,
                                    255,
                                    256,
                                    999,
                                    1000,
                                    0xfff,
                                    0x1000,
                                    0xffff,
                                    0x10000,
                                    0xffffff,
                                    0x1000000,
                                    0x7fffffff,
                                    0x80000000,
                                    0xffffffff,
                                    0x100000000ull,
                                    UINT64_MAX / 10,
                                    static_cast<uint64_t>(INT64_MAX),
                                    static_cast<uint64_t>(INT64_MIN),
                                    UINT64_MAX};
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // A shift of 0 to 63 bits spreads the values over all lengths; unshifted draws would nearly
    // all have 15 or 16 hex digits.
    for (int i = 0; i < 2000; ++i) values.push_back(random() >> (random() % 64));
    return values;
}

// Each writer against its conversion, over values of every length: the room
// of kNumberRoom bytes holds what any of them writes.
TEST(NumberText, EveryWriterPrintsWhatPrintfPrints) {
    const std::vector<uint64_t> values = sampleValues();
    char room[kNumberRoom];
    // A writer returns the end of what it wrote, so the comparison checks its length as well as
    // its characters.
    auto text = [&](char* end) { return std::string(room, end); };
    for (uint64_t v : values) {
        // Keeps the low 32 bits: 0x100000000 becomes 0 for the writers that take this value.
        const auto v32 = static_cast<uint32_t>(v);
        for (int digits : {1, 2, 3, 4, 6, 8, 16}) {
            const std::string expected = printedWidth("%0*" PRIx64, digits, v);
            EXPECT_EQ(text(putHex(room, v, digits)), expected) << v;
            EXPECT_EQ(text(putHexMin(room, v, digits)), expected) << v;
        }
        // Only the low byte is expected, so 0x1000 prints as "00". The four and six digit forms
        // below keep every digit instead: 0x10000 through putHex4 is "10000".
        EXPECT_EQ(text(putHexByte(room, v32)), printed("%02" PRIx64, v32 & 0xff)) << v;
        EXPECT_EQ(text(putHex4(room, v32)), printed("%04" PRIx64, v32)) << v;
        EXPECT_EQ(text(putHex6(room, v32)), printed("%06" PRIx64, v32)) << v;
        EXPECT_EQ(text(putUnsigned(room, v)), printed("%" PRIu64, v)) << v;
        // Three signed readings of one sample: all 64 bits, the low 32 sign-extended, and the low
        // 32 negated. 0xffffffff gives 4294967295, -1 and -4294967295; the negation is done in 64
        // bits, so it cannot overflow.
        for (int64_t s : {static_cast<int64_t>(v), static_cast<int64_t>(static_cast<int32_t>(v)),
                          -static_cast<int64_t>(v32)}) {
            const std::string expected = printedSigned("%" PRId64, s);
            EXPECT_EQ(text(putDecimal(room, s)), expected) << s;
            EXPECT_EQ(text(putDecimalFast(room, s)), expected) << s;
        }
    }
}

}  // namespace

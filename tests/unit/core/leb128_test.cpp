#include "core/leb128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/guard_page.h"

namespace {

// Selects the function under test. Checked and Within readers take a limit and a flag; Unchecked
// ones take just the cursor.
enum class Reader { UlebChecked, SlebChecked, UlebWithin, SlebWithin, UlebUnchecked, SlebUnchecked };

struct LebCase {
    const char* name;
    Reader reader;
    std::vector<uint8_t> bytes;
    bool expectOk;    // checked and bounded readers only
    // 64 bits wide so that an unsigned 0xFFFFFFFF and a signed -1 remain different values in the
    // same field.
    int64_t value;    // compared only when expectOk
    size_t consumed;  // bytes the cursor moves, compared only when expectOk or nonzero
};

// Each byte carries 7 bits, lowest group first. In SLEB128, bit 6 of the last byte is the sign:
// 0x80 0x3F gives 0x3F << 7 = 0x1F80, while 0x80 0x7F gives -128. A fifth byte supplies bits 28 to
// 31, so 0x07 there means 0x70000000 and nothing is left to extend. Bytes after the end of a
// number, such as the 0xAA in the first row, must stay unread.
const LebCase kCases[] = {
    {"uleb_one_byte", Reader::UlebChecked, {0x05, 0xAA}, true, 5, 1},
    {"uleb_two_bytes", Reader::UlebChecked, {0x80, 0x01}, true, 0x80, 2},
    {"uleb_five_bytes_top_nibble", Reader::UlebChecked, {0x80, 0x80, 0x80, 0x80, 0x0F}, true, 0xF0000000, 5},
    {"uleb_five_bytes_max", Reader::UlebChecked, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFF, 5},
    {"uleb_fifth_byte_too_big", Reader::UlebChecked, {0x80, 0x80, 0x80, 0x80, 0x10}, false, 0, 5},
    {"uleb_fifth_byte_continues", Reader::UlebChecked, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, false, 0, 5},
    {"uleb_unchecked_stops_after_five",
     Reader::UlebUnchecked,
     {0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x01},
     true,
     0xFFFFFFFF,
     5},
    {"sleb_minus_one", Reader::SlebChecked, {0x7F}, true, -1, 1},
    {"sleb_minus_64", Reader::SlebChecked, {0x40}, true, -64, 1},
    {"sleb_63", Reader::SlebChecked, {0x3F}, true, 63, 1},
    {"sleb_minus_128", Reader::SlebChecked, {0x80, 0x7F}, true, -128, 2},
    {"sleb_two_byte_positive", Reader::SlebChecked, {0x80, 0x3F}, true, 0x1F80, 2},
    {"sleb_three_byte_negative", Reader::SlebChecked, {0x80, 0x80, 0x40}, true, -0x100000, 3},
    {"sleb_three_byte_positive", Reader::SlebChecked, {0xFF, 0xFF, 0x3F}, true, 0xFFFFF, 3},
    {"sleb_four_byte_negative", Reader::SlebChecked, {0x80, 0x80, 0x80, 0x40}, true, -0x8000000, 4},
    {"sleb_four_byte_positive", Reader::SlebChecked, {0xFF, 0xFF, 0xFF, 0x3F}, true, 0x7FFFFFF, 4},
    {"sleb_five_bytes_minus_one", Reader::SlebChecked, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, -1, 5},
    {"sleb_five_bytes_not_extended",
     Reader::SlebChecked,
     {0x80, 0x80, 0x80, 0x80, 0x07},
     true,
     0x70000000,
     5},
    {"sleb_fifth_byte_too_big", Reader::SlebChecked, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false, 0, 5},
    {"sleb_unchecked_five_bytes", Reader::SlebUnchecked, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true, -1, 5},
    {"sleb_unchecked_one_byte", Reader::SlebUnchecked, {0x41}, true, -63, 1},
    // The bounded readers decode as the unchecked ones: a fifth byte above
    // 0x0f is taken (its high bits fall off), only the limit can refuse.
    {"uleb_within_fifth_byte_above_0f", Reader::UlebWithin, {0x80, 0x80, 0x80, 0x80, 0x10}, true, 0, 5},
    {"uleb_within_fifth_byte_continues",
     Reader::UlebWithin,
     {0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x01},
     true,
     0xFFFFFFFF,
     5},
    {"uleb_within_two_bytes", Reader::UlebWithin, {0x80, 0x01}, true, 0x80, 2},
    {"sleb_within_fifth_byte_7f", Reader::SlebWithin, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true, -1, 5},
    {"sleb_within_one_byte", Reader::SlebWithin, {0x41}, true, -63, 1},
};

class LebTable : public ::testing::TestWithParam<LebCase> {};

TEST_P(LebTable, DecodesValueFlagAndLength) {
    const LebCase& c = GetParam();
    const uint8_t* cur = c.bytes.data();
    // The unchecked readers do not touch the flag, so their rows have to expect true.
    bool ok = true;
    int64_t value = 0;
    switch (c.reader) {
        // A null limit turns the limit check off. Within this table a checked reader can therefore
        // refuse only because of the fifth byte, and a bounded one not at all.
        case Reader::UlebChecked: value = readUlebChecked(&cur, nullptr, &ok); break;
        case Reader::SlebChecked: value = readSlebChecked(&cur, nullptr, &ok); break;
        case Reader::UlebWithin: value = readUlebWithin(&cur, nullptr, &ok); break;
        case Reader::SlebWithin: value = readSlebWithin(&cur, nullptr, &ok); break;
        case Reader::UlebUnchecked: value = readUleb128(&cur); break;
        case Reader::SlebUnchecked: value = readSleb128(&cur); break;
    }
    EXPECT_EQ(ok, c.expectOk);
    // A refused read has no value to rely on, so its result is not compared.
    if (c.expectOk) {
        EXPECT_EQ(value, c.value);
    }
    // The cursor is compared for refused rows too: a bad fifth byte has been consumed, leaving the
    // cursor 5 bytes on.
    EXPECT_EQ(static_cast<size_t>(cur - c.bytes.data()), c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Leb128, LebTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LebCase>& testCase) {
                             return testCase.param.name;
                         });

// Every lead byte, through every reader: a byte below 0x80 is a whole value
// (sign bit 6 for SLEB128) whatever follows, a byte from 0x80 up continues
// into the next one. The flag is never set by a read.
TEST(Leb128, EveryLeadByteDecodesAsOneOrTwoBytes) {
    for (uint32_t lead = 0; lead < 0x100; ++lead) {
        // The second byte ends any two-byte number. The 0xFF behind it would change value and
        // length if a reader went one byte too far.
        const uint8_t bytes[] = {static_cast<uint8_t>(lead), 0x02, 0xFF};
        const bool single = lead < 0x80;
        // For lead 0x85 this is 5 | 0x100 = 0x105. Bit 6 of the second byte is clear, so the
        // signed value is the same.
        const uint32_t uvalue = single ? lead : (lead & 0x7F) | (0x02 << 7);
        const int32_t svalue =
            single ? (lead < 0x40 ? static_cast<int32_t>(lead) : static_cast<int32_t>(lead) - 0x80)
                   : static_cast<int32_t>(uvalue);
        const uint8_t* end = bytes + (single ? 1 : 2);
        // Starting with false as well shows that a good read does not turn the flag back on.
        for (bool flag : {true, false}) {
            // The cast gives both list elements one type, which the braced list needs. Setting the
            // limit to `end` shows that a number may use the last byte before it.
            for (const uint8_t* limit : {static_cast<const uint8_t*>(nullptr), end}) {
                const uint8_t* cur = bytes;
                bool ok = flag;
                EXPECT_EQ(readUlebChecked(&cur, limit, &ok), uvalue) << lead;
                EXPECT_EQ(cur, end) << lead;
                cur = bytes;
                EXPECT_EQ(readSlebChecked(&cur, limit, &ok), svalue) << lead;
                EXPECT_EQ(cur, end) << lead;
                cur = bytes;
                EXPECT_EQ(readUlebWithin(&cur, limit, &ok), uvalue) << lead;
                EXPECT_EQ(cur, end) << lead;
                cur = bytes;
                EXPECT_EQ(readSlebWithin(&cur, limit, &ok), svalue) << lead;
                EXPECT_EQ(cur, end) << lead;
                EXPECT_EQ(ok, flag) << lead;
                EXPECT_EQ(ulebRunFits(bytes, limit, 1), true) << lead;
            }
            const uint8_t* cur = bytes;
            EXPECT_EQ(readUleb128(&cur), uvalue) << lead;
            EXPECT_EQ(cur, end) << lead;
            cur = bytes;
            EXPECT_EQ(readSleb128(&cur), svalue) << lead;
            EXPECT_EQ(cur, end) << lead;
        }
        // A limit right after the lead byte: only a one-byte value fits.
        const uint8_t* cur = bytes;
        bool ok = true;
        // Only flag and cursor matter here. A continuing lead byte is consumed, and the cursor
        // then stays on the limit.
        readUlebChecked(&cur, bytes + 1, &ok);
        EXPECT_EQ(ok, single) << lead;
        EXPECT_EQ(cur, bytes + 1) << lead;
        EXPECT_EQ(ulebRunFits(bytes, bytes + 1, 1), single) << lead;
    }
}

// Because the flag is sticky, a caller can read several numbers in a row and test it once at the
// end. The values are still decoded and the cursor still moves while it is false.
TEST(Leb128, ClearedFlagStaysClearedAfterGoodRead) {
    const uint8_t bytes[] = {0x05, 0x7F};
    const uint8_t* cur = bytes;
    bool ok = false;
    EXPECT_EQ(readUlebChecked(&cur, bytes + 2, &ok), 5u);
    EXPECT_EQ(readSlebChecked(&cur, bytes + 2, &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cur, bytes + 2);
}

// Buffers whose last byte sits just before an inaccessible page: the limit is
// the guard page itself, so a read at the limit would fault.
struct GuardCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool expectOk;
    // In the failing rows this is the full buffer length: the continuation bytes are consumed and
    // the cursor rests on the limit.
    size_t cursorAt;  // expected cursor offset from the buffer start
};

// No row has a fifth byte above 0x0F. The checked readers would refuse one and the bounded ones
// would not, and a single expected result could no longer serve all four.
const GuardCase kGuardCases[] = {
    {"one_byte_just_before_limit", {0x7F}, true, 1},
    {"ends_just_before_limit", {0x81, 0x81, 0x01}, true, 3},
    {"continues_onto_limit", {0x81, 0x81, 0x81}, false, 3},
    {"single_continuation_byte", {0x80}, false, 1},
    // Five-byte values: the fifth byte is the last one read, never a sixth.
    {"five_bytes_end_just_before_limit", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 5},
    {"fifth_byte_would_be_at_limit", {0x80, 0x80, 0x80, 0x80}, false, 4},
};

class LebGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(LebGuard, NeverReadsAtTheLimit) {
    const GuardCase& c = GetParam();
    GuardedBuffer buf(c.bytes);
    ASSERT_TRUE(buf.ok());
    // One past the last byte, which is also the first address of the inaccessible page.
    const uint8_t* limit = buf.data() + buf.size();
    // The checked and the bounded readers share the limit rule.
    for (int reader = 0; reader < 4; ++reader) {
        const uint8_t* cur = buf.data();
        bool ok = true;
        switch (reader) {
            case 0: readUlebChecked(&cur, limit, &ok); break;
            case 1: readSlebChecked(&cur, limit, &ok); break;
            case 2: readUlebWithin(&cur, limit, &ok); break;
            default: readSlebWithin(&cur, limit, &ok); break;
        }
        EXPECT_EQ(ok, c.expectOk) << reader;
        EXPECT_EQ(cur, buf.data() + c.cursorAt) << reader;
    }
    // Asking for a run of one number must give the same answer as reading it.
    EXPECT_EQ(ulebRunFits(buf.data(), limit, 1), c.expectOk);
}

INSTANTIATE_TEST_SUITE_P(Leb128, LebGuard, ::testing::ValuesIn(kGuardCases),
                         [](const ::testing::TestParamInfo<GuardCase>& testCase) {
                             return testCase.param.name;
                         });

TEST(Leb128, CursorAtLimitFailsWithoutReading) {
    // The single byte only positions the limit. The cursor starts behind it, so nothing in the
    // buffer is ever read.
    GuardedBuffer buf(std::vector<uint8_t>{0x01});
    ASSERT_TRUE(buf.ok());
    const uint8_t* limit = buf.data() + buf.size();
    const uint8_t* cur = limit;
    bool ok = true;
    readUlebChecked(&cur, limit, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cur, limit);
    // The failed read above has cleared the flag. Without this reset the second check would pass
    // whatever the signed reader did.
    ok = true;
    readSlebChecked(&cur, limit, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cur, limit);
    // A run of no values needs no byte, even at the guard page.
    EXPECT_TRUE(ulebRunFits(limit, limit, 0));
    EXPECT_FALSE(ulebRunFits(limit, limit, 1));
}

TEST(Leb128, RunFitsCountsValuesAndLeavesCursor) {
    // Four bytes but three numbers: 0x01, then 0x80 0x01, then 0x7F. A count of bytes instead of
    // numbers would wrongly accept a run of 4.
    const uint8_t bytes[] = {0x01, 0x80, 0x01, 0x7F};
    const uint8_t* limit = bytes + sizeof bytes;
    EXPECT_TRUE(ulebRunFits(bytes, limit, 3));
    EXPECT_FALSE(ulebRunFits(bytes, limit, 4));
    EXPECT_FALSE(ulebRunFits(bytes, bytes + 2, 2));  // second value runs onto the limit
    // Without a limit the run is not bounded, so the count must not exceed what the buffer holds.
    EXPECT_TRUE(ulebRunFits(bytes, nullptr, 3));
}

}  // namespace

// The bounded cursor: reads stop at the limit without touching it, the first
// failure sticks, and LEB128 values keep the readers' contracts.
#include "core/byte_cursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/guard_page.h"

namespace {

TEST(ByteCursor, FixedWidthReadsStopAtTheLimitAndTheFailureSticks) {
    GuardedBuffer buf(std::vector<uint8_t>{0x01, 0x34, 0x12, 0x78, 0x56, 0x34});
    ASSERT_TRUE(buf.ok());
    ByteCursor c(buf.data(), buf.data() + buf.size());
    EXPECT_EQ(c.u8(), 0x01);
    EXPECT_EQ(c.u16(), 0x1234);
    EXPECT_EQ(c.remaining(), 3u);
    // A u32 needs a byte at the limit (the guard page): it fails unmoved.
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.position(), buf.data() + 3);
    // Every later read fails too, even one that would fit.
    EXPECT_EQ(c.u8(), 0u);
    EXPECT_EQ(c.uleb(), 0u);
    EXPECT_EQ(c.take(1), nullptr);
    EXPECT_EQ(c.position(), buf.data() + 3);
}

TEST(ByteCursor, TakeAndSkipHandOutOnlyWholeRuns) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    ByteCursor c(bytes, bytes + 4);
    EXPECT_EQ(c.take(3), bytes);
    EXPECT_TRUE(c.has(1));
    EXPECT_FALSE(c.has(2));
    EXPECT_TRUE(c.skip(1));
    EXPECT_TRUE(c.skip(0));
    EXPECT_FALSE(c.skip(1));
    EXPECT_FALSE(c.ok());
    // A huge count never wraps past the limit.
    ByteCursor d(bytes, bytes + 4);
    EXPECT_EQ(d.take(UINT64_MAX), nullptr);
}

TEST(ByteCursor, WithinNeverFormsAPointerPastTheRange) {
    const uint8_t bytes[] = {0x05, 0x06};
    ByteCursor at = ByteCursor::within(bytes, 2, 1);
    EXPECT_EQ(at.u8(), 0x06);
    EXPECT_TRUE(at.ok());
    ByteCursor end = ByteCursor::within(bytes, 2, 2);
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(end.remaining(), 0u);
    ByteCursor past = ByteCursor::within(bytes, 2, 0x100000000ull);
    EXPECT_FALSE(past.ok());
    EXPECT_EQ(past.position(), bytes + 2);
    EXPECT_EQ(past.u8(), 0u);
}

TEST(ByteCursor, LebValuesKeepTheReadersContracts) {
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool strict;  // the checked readers, else the bounded unchecked decoding
        bool ok;
        uint32_t value;
    };
    const Row rows[] = {
        {"one byte", {0x05}, true, true, 5},
        {"fifth byte above 0x0f, checked", {0x80, 0x80, 0x80, 0x80, 0x10}, true, false, 0},
        {"fifth byte above 0x0f, within", {0x80, 0x80, 0x80, 0x80, 0x10}, false, true, 0},
        {"runs onto the limit, checked", {0x80, 0x80}, true, false, 0},
        {"runs onto the limit, within", {0x80, 0x80}, false, false, 0},
    };
    for (const Row& row : rows) {
        GuardedBuffer buf(row.bytes);
        ASSERT_TRUE(buf.ok());
        ByteCursor c(buf.data(), buf.data() + buf.size());
        const uint32_t value = row.strict ? c.uleb() : c.ulebWithin();
        EXPECT_EQ(c.ok(), row.ok) << row.what;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.what;
        }
    }
    const uint8_t minusOne[] = {0x7f, 0xff, 0xff, 0xff, 0xff, 0x7f};
    ByteCursor s(minusOne, minusOne + sizeof minusOne);
    EXPECT_EQ(s.sleb(), -1);
    EXPECT_EQ(s.slebWithin(), -1);
    EXPECT_TRUE(s.ok());
}

}  // namespace

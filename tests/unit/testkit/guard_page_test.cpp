// The guard-page buffer: the data ends right before an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>

#include "support/guard_page.h"

namespace {

TEST(GuardedBuffer, BytesEndAtTheGuardPage) {
    // The lengths cover a single byte, part of a page, an exact page and a page plus three. With
    // page size P the last spans two pages, so its data start P - 3 bytes into the first.
    for (size_t length : {size_t{1}, size_t{113}, GuardedBuffer::pageSize(), GuardedBuffer::pageSize() + 3}) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        GuardedBuffer buf(bytes);
        ASSERT_TRUE(buf.ok());
        ASSERT_EQ(buf.size(), length);
        EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data(), length));
        // Page protection works on whole pages, so the end must fall on a page boundary; slack
        // there would let a short overrun go unnoticed.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.data() + length) % GuardedBuffer::pageSize(), 0u);
    }
}

TEST(GuardedBufferDeathTest, ReadPastTheEndFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> bytes(100, 0x5a);
    GuardedBuffer buf(bytes);
    ASSERT_TRUE(buf.ok());
    // Volatile keeps the compiler from dropping the read at p[100], whose value is not used.
    const volatile uint8_t* p = buf.data();
    EXPECT_EQ(p[99], 0x5a);
    EXPECT_DEATH(
        {
            uint8_t v = p[100];
            (void)v;
        },
        "");
}

TEST(GuardedBufferDeathTest, ReadOnlyRefusesWrites) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBuffer buf(std::vector<uint8_t>(10, 1));
    ASSERT_TRUE(buf.setReadOnly(true));
    volatile uint8_t* p = buf.data();
    EXPECT_EQ(p[0], 1);
    EXPECT_DEATH({ p[0] = 2; }, "");
    // The refused write ran in the death test's child process, so this process still holds 1 and
    // needs write access back before storing 3.
    ASSERT_TRUE(buf.setReadOnly(false));
    p[0] = 3;
    EXPECT_EQ(p[0], 3);
}

}  // namespace

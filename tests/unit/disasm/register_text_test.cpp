// Register operands print as "v%d" of the number taken as a signed 32-bit
// value, alone and after a space in a line.
#include "disasm/register_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/capture_output.h"

namespace {

std::string printed(const char* format, uint32_t r) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<int32_t>(r));
    return text;
}

TEST(RegisterText, RegistersPrintAsPrintfDoes) {
    const uint32_t registers[] = {0,     9,           10,         99,         100,       255,
                                  65535, 65535 + 254, 0x7fffffff, 0x80000000, 0xffffffff};
    std::string expected;
    for (uint32_t r : registers) {
        char room[kRegisterTextMax];
        EXPECT_EQ(std::string(room, putRegister(room, r)), printed("v%d", r));
        expected += printed(" v%d", r);
    }
    const std::string written = captureOutput([&] {
                                    LineWriter line;
                                    for (uint32_t r : registers) writeRegister(line, r);
                                }).out;
    EXPECT_EQ(written, expected);
}

}  // namespace

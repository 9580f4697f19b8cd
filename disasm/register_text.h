// The disassembler's register operand: "v%d" of the register number, printed
// as a signed 32-bit value. Written per operand, so inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line_writer.h"
#include "platform/number_text.h"

// Characters of the longest register text: 'v' and a 32-bit number.
constexpr size_t kRegisterTextMax = 1 + kDecimal32TextMax;

// "v%d" of register `r` at p; returns the new end.
[[gnu::always_inline]] inline char* putRegister(char* p, uint32_t r) {
    *p = 'v';
    return putDecimalFast(p + 1, static_cast<int32_t>(r));
}

// " v%d".
[[gnu::always_inline]] inline void writeRegister(LineWriter& line, uint32_t r) {
    char* p = line.room(1 + kRegisterTextMax);
    *p = ' ';
    line.advance(putRegister(p + 1, r));
}

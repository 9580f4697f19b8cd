// printf's "%f" text of a floating-point literal, as the disassembler prints
// the values of const and const-wide. The text is the C library's own.
#pragma once

#include <cfloat>
#include <cstddef>

// The longest text, that of the lowest double: the sign, the integer digits
// of about 1.8e308, the point and six decimals (317 characters).
constexpr size_t kLongestFloatLiteralText = 1 + (DBL_MAX_10_EXP + 1) + 1 + 6;
// Room for it and the terminator the C library writes after it.
constexpr size_t kFloatLiteralTextRoom = kLongestFloatLiteralText + 1;

// Writes the "%f" text of `v` at `p` (kFloatLiteralTextRoom bytes of room)
// and returns its end; nothing when the C library fails.
char* putFloatLiteralText(char* p, double v);

// printf's "%f" text of a floating-point literal. The text is the C
// library's own; the last few texts are kept by bit pattern, so that a value
// that comes back is copied instead of formatted again.
#pragma once

#include <cstddef>

// Room the longest text takes (about 1.8e308 has 317 characters) with the
// terminator the C library writes after it.
constexpr size_t kFixedTextRoom = 400;

// Writes the "%f" text of `v` at `p` (kFixedTextRoom bytes of room) and
// returns its end; nothing when the C library fails.
char* putFixedText(char* p, double v);

// Modified UTF-8 (MUTF-8) texts as stored in a DEX image: zero-terminated,
// characters above U+FFFF as surrogate pairs of 3-byte units, U+0000 as C0 80.
#pragma once

#include <cstdint>

// Decodes one UTF-16 unit at *cursor and moves the cursor past it. The lead
// byte alone decides the length (below 0x80: 1 byte; bit 0x20 clear: 2 bytes;
// else 3), and continuation bytes are taken without a test of their top bits.
// The cursor never steps over a zero byte: when the text ends inside the unit
// (or at its lead byte), the cursor is left on the zero, *unit holds the bits
// gathered so far, and the result is false.
[[nodiscard]] bool decodeModifiedUtf8Unit(const char** cursor, uint16_t* unit);

// Orders two zero-terminated MUTF-8 texts by their UTF-16 units: negative when
// a sorts first, 0 when equal, positive when a sorts after b. A proper prefix
// sorts first (-1 / 1); otherwise the result is the difference of the first
// units that differ. C0 80 is the unit 0 and does not end a text.
int compareModifiedUtf8(const char* a, const char* b);

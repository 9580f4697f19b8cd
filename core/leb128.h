// LEB128 readers. The checked readers stay inside a limit and report through
// an okay flag that they only ever clear; the unchecked readers trust the
// bytes and are used where the bytes have already been bounded.
#pragma once

#include <cstdint>

// Reads one ULEB128 (at most 5 bytes) and moves *cur past it. Clears *ok when
// the value needs a byte at or past `limit` (never reading it; the cursor is
// left on it) or when a fifth byte is above 0x0f. A null limit means none.
uint32_t readUlebChecked(const uint8_t** cur, const uint8_t* limit, bool* ok);
// The same for SLEB128, sign-extended from the last byte read.
int32_t readSlebChecked(const uint8_t** cur, const uint8_t* limit, bool* ok);

// The unchecked readers' decoding (at most 5 bytes, no test of the fifth
// byte) kept inside `limit`: a value that needs a byte at or past it clears
// *ok, as with the checked readers. For streams whose numbers are read as the
// unchecked readers read them but whose bytes are not trusted to end in time.
uint32_t readUlebWithin(const uint8_t** cur, const uint8_t* limit, bool* ok);
int32_t readSlebWithin(const uint8_t** cur, const uint8_t* limit, bool* ok);

// Unchecked forms: no limit, no test of the fifth byte.
uint32_t readUleb128(const uint8_t** cur);
int32_t readSleb128(const uint8_t** cur);

// True when `count` ULEB128 values in a row from `start` pass the checked
// reader with `limit`. Reads through a copy of `start`.
[[nodiscard]] bool ulebRunFits(const uint8_t* start, const uint8_t* limit, uint32_t count);

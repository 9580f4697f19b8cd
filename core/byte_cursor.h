// A bounded reader over a byte range: a position, a limit and a sticky
// failure flag. A read that would need a byte at or past the limit fails,
// reads nothing past it and leaves the flag set; every later read then fails
// too and returns 0, so a caller can read a whole record and test ok() once.
// Multi-byte values are little-endian; LEB128 values go through the readers
// of core/leb128.h, whose contracts they keep.
#pragma once

#include <cstdint>

#include "core/le_bytes.h"
#include "core/leb128.h"

class ByteCursor {
public:
    ByteCursor() = default;
    // Reads [position, limit); position must not lie past limit.
    ByteCursor(const uint8_t* position, const uint8_t* limit) : pos_(position), limit_(limit) {}

    // A cursor at `offset` into the `length` bytes from `base`. No pointer is
    // formed from an offset past the range: such a cursor starts failed, at
    // the range's end.
    static ByteCursor within(const uint8_t* base, uint64_t length, uint64_t offset) {
        const uint8_t* limit = base + length;
        if (offset > length) {
            ByteCursor failed(limit, limit);
            failed.fail();
            return failed;
        }
        return ByteCursor(base + offset, limit);
    }

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    const uint8_t* position() const { return pos_; }
    const uint8_t* limit() const { return limit_; }
    uint64_t remaining() const { return static_cast<uint64_t>(limit_ - pos_); }
    // True when the cursor has not failed and `count` more bytes are there.
    bool has(uint64_t count) const { return ok_ && count <= remaining(); }

    // The next `count` bytes, with the cursor moved past them; null (and the
    // cursor failed, unmoved) when they are not all there.
    const uint8_t* take(uint64_t count) {
        if (!has(count)) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = pos_;
        pos_ += count;
        return at;
    }
    bool skip(uint64_t count) { return take(count) != nullptr; }

    uint8_t u8() {
        const uint8_t* at = take(1);
        return at != nullptr ? at[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* at = take(2);
        return at != nullptr ? readU16LE(at) : 0;
    }
    uint32_t u32() {
        const uint8_t* at = take(4);
        return at != nullptr ? readU32LE(at) : 0;
    }

    // The checked readers: at most five bytes, a fifth byte above 0x0f fails.
    // A one-byte value is taken here; longer ones (and a failed cursor) go
    // to the readers of leb128.h out of line.
    uint32_t uleb() { return oneByteValueAhead() ? *pos_++ : ulebLonger(); }
    int32_t sleb() { return oneByteValueAhead() ? signedByte(*pos_++) : slebLonger(); }
    // The unchecked readers' decoding (the fifth byte taken whole), still
    // bounded by the limit.
    uint32_t ulebWithin() { return oneByteValueAhead() ? *pos_++ : ulebWithinLonger(); }
    int32_t slebWithin() { return oneByteValueAhead() ? signedByte(*pos_++) : slebWithinLonger(); }

private:
    bool oneByteValueAhead() const { return ok_ && pos_ < limit_ && *pos_ < 0x80; }
    // A one-byte SLEB128 value: bit 6 is the sign.
    static int32_t signedByte(uint8_t b) {
        return b < 0x40 ? static_cast<int32_t>(b) : static_cast<int32_t>(b) - 0x80;
    }
    uint32_t ulebLonger();
    int32_t slebLonger();
    uint32_t ulebWithinLonger();
    int32_t slebWithinLonger();

    const uint8_t* pos_ = nullptr;
    const uint8_t* limit_ = nullptr;
    // Cleared by the first failed read, never set again; the LEB128 readers
    // clear it themselves.
    bool ok_ = true;
};

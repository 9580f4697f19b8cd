// LEB128 readers. The checked readers stay inside a limit and report through
// an okay flag that they only ever clear; the unchecked readers trust the
// bytes and are used where the bytes have already been bounded.
//
// Most values in an image take one byte: each reader decodes those first. A
// longer value is decoded without any bound test when at least five bytes
// (the longest value) lie before the limit, or when there is no limit; only a
// value close to the limit goes to the careful decoder in leb128.cpp.
#pragma once

#include <cstdint>

namespace leb_detail {

constexpr int kMaxLebBytes = 5;

// The careful decoder for a value close to the limit (non-null): it never
// reads at or past `limit` and clears *ok when the value would need such a
// byte; with `kStrictFifth`, a fifth byte above 0x0f clears *ok too. *ok is
// only ever cleared. Returns the raw value and the number of bytes taken in
// *used. Instantiated in leb128.cpp.
template <bool kStrictFifth>
uint32_t decodeNearLimit(const uint8_t** cur, const uint8_t* limit, bool* ok, int* used);

// Decodes one value at p with no bound: at most five bytes, of which the
// fifth is taken whole (only its low four bits fit). Returns the byte count.
inline int decodeUnbounded(const uint8_t* p, uint32_t* value) {
    uint32_t b = p[0];
    uint32_t v = b & 0x7f;
    if (b < 0x80) {
        *value = v;
        return 1;
    }
    b = p[1];
    v |= (b & 0x7f) << 7;
    if (b < 0x80) {
        *value = v;
        return 2;
    }
    b = p[2];
    v |= (b & 0x7f) << 14;
    if (b < 0x80) {
        *value = v;
        return 3;
    }
    b = p[3];
    v |= (b & 0x7f) << 21;
    if (b < 0x80) {
        *value = v;
        return 4;
    }
    *value = v | (static_cast<uint32_t>(p[4]) << 28);
    return kMaxLebBytes;
}

// A value of more than one byte, or one at the limit (null: none). With
// `kBounded`, no byte at or past the limit is read, and a value that would
// need one clears *ok; with `kStrictFifth`, a fifth byte above 0x0f clears
// *ok too. Returns the raw value and the number of bytes taken in *used.
template <bool kBounded, bool kStrictFifth>
inline uint32_t decodeLonger(const uint8_t** cur, const uint8_t* limit, bool* ok, int* used) {
    const uint8_t* p = *cur;
    // Five bytes before the limit hold any value: no byte needs a test.
    if (kBounded && limit != nullptr && !(p < limit && limit - p >= kMaxLebBytes)) {
        return decodeNearLimit<kStrictFifth>(cur, limit, ok, used);
    }
    uint32_t value = 0;
    const int n = decodeUnbounded(p, &value);
    if (kStrictFifth && n == kMaxLebBytes && p[4] > 0x0f) *ok = false;
    *cur = p + n;
    *used = n;
    return value;
}

// The raw value of `used` bytes sign-extended from its last byte's bit 6; a
// five-byte value is not extended.
inline int32_t signExtend(uint32_t value, int used) {
    if (used <= 0 || used >= kMaxLebBytes) return static_cast<int32_t>(value);
    const int bits = 7 * used;  // sign bit is bit (bits - 1)
    const uint32_t signBit = 1u << (bits - 1);
    const uint32_t mask = (1u << bits) - 1;
    value &= mask;
    if (value & signBit) value |= ~mask;
    // Two's-complement reinterpretation without implementation-defined casts.
    return value <= 0x7fffffffu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

// True when the byte at p lies before the limit (null: none) and is a whole
// value on its own.
inline bool oneByteValueAt(const uint8_t* p, const uint8_t* limit) {
    return (limit == nullptr || p < limit) && *p < 0x80;
}

template <bool kBounded, bool kStrictFifth>
inline uint32_t readRaw(const uint8_t** cur, const uint8_t* limit, bool* ok, int* used) {
    const uint8_t* p = *cur;
    if (kBounded ? oneByteValueAt(p, limit) : *p < 0x80) {
        *cur = p + 1;
        *used = 1;
        return *p;
    }
    return decodeLonger<kBounded, kStrictFifth>(cur, limit, ok, used);
}

}  // namespace leb_detail

// Reads one ULEB128 (at most 5 bytes) and moves *cur past it. Clears *ok when
// the value needs a byte at or past `limit` (never reading it; the cursor is
// left on it) or when a fifth byte is above 0x0f. A null limit means none.
inline uint32_t readUlebChecked(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    return leb_detail::readRaw<true, true>(cur, limit, ok, &used);
}
// The same for SLEB128, sign-extended from the last byte read.
inline int32_t readSlebChecked(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    const uint32_t raw = leb_detail::readRaw<true, true>(cur, limit, ok, &used);
    return leb_detail::signExtend(raw, used);
}

// The unchecked readers' decoding (at most 5 bytes, no test of the fifth
// byte) kept inside `limit`: a value that needs a byte at or past it clears
// *ok, as with the checked readers. For streams whose numbers are read as the
// unchecked readers read them but whose bytes are not trusted to end in time.
inline uint32_t readUlebWithin(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    return leb_detail::readRaw<true, false>(cur, limit, ok, &used);
}
inline int32_t readSlebWithin(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    const uint32_t raw = leb_detail::readRaw<true, false>(cur, limit, ok, &used);
    return leb_detail::signExtend(raw, used);
}

// Unchecked forms: no limit, no test of the fifth byte.
inline uint32_t readUleb128(const uint8_t** cur) {
    int used = 0;
    return leb_detail::readRaw<false, false>(cur, nullptr, nullptr, &used);
}
inline int32_t readSleb128(const uint8_t** cur) {
    int used = 0;
    const uint32_t raw = leb_detail::readRaw<false, false>(cur, nullptr, nullptr, &used);
    return leb_detail::signExtend(raw, used);
}

// True when `count` ULEB128 values in a row from `start` pass the checked
// reader with `limit`. Reads through a copy of `start`. When the run's longest
// form (five bytes a value) ends before the limit, no value can reach it, and
// the values are read with no limit to test.
[[nodiscard]] inline bool ulebRunFits(const uint8_t* start, const uint8_t* limit, uint32_t count) {
    const bool roomForRun =
        limit == nullptr ||
        (start < limit && static_cast<uint64_t>(limit - start) >= uint64_t{leb_detail::kMaxLebBytes} * count);
    const uint8_t* p = start;
    bool ok = true;
    if (roomForRun) {
        for (uint32_t i = 0; ok && i < count; ++i) readUlebChecked(&p, nullptr, &ok);
    } else {
        for (uint32_t i = 0; ok && i < count; ++i) readUlebChecked(&p, limit, &ok);
    }
    return ok;
}

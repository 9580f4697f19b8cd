// The number writers: each writes the digits of a number into room the caller
// holds and returns the new end, printing exactly what the printf conversion
// named in its comment prints. They are called per instruction and per line,
// so they live here inline, with their digit tables built when compiling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Two characters per value: "00" to "ff" for the 256 byte values in hex, or
// "00" to "99" for the 100 values below 100 in decimal.
template <unsigned kValues>
struct DigitPairTable {
    char text[2 * kValues];
};
template <unsigned kValues, unsigned kBase>
constexpr DigitPairTable<kValues> makeDigitPairTable() {
    constexpr char kDigits[] = "0123456789abcdef";
    DigitPairTable<kValues> table{};
    for (unsigned i = 0; i < kValues; ++i) {
        table.text[2 * i] = kDigits[i / kBase];
        table.text[2 * i + 1] = kDigits[i % kBase];
    }
    return table;
}
inline constexpr DigitPairTable<256> kHexPairs = makeDigitPairTable<256, 16>();
inline constexpr DigitPairTable<100> kDecimalPairs = makeDigitPairTable<100, 10>();

// The hex digit of a value below 16: the second character of its pair.
inline char hexDigit(uint64_t nibble) { return kHexPairs.text[2 * nibble + 1]; }

// Characters of the longest texts: "%llx" of 64 bits, "%x" of 32 bits,
// "%lld" of INT64_MIN (as long as "%llu" of UINT64_MAX) and "%d" of INT32_MIN.
constexpr size_t kHex64TextMax = 16;
constexpr size_t kHex32TextMax = 8;
constexpr size_t kDecimal64TextMax = sizeof("-9223372036854775808") - 1;
constexpr size_t kDecimal32TextMax = sizeof("-2147483648") - 1;
static_assert(sizeof("18446744073709551615") - 1 <= kDecimal64TextMax, "the longest unsigned text");

// Room a number can take: any of the texts above.
constexpr size_t kNumberRoom = 24;
static_assert(kNumberRoom >= kHex64TextMax && kNumberRoom >= kDecimal64TextMax, "room of every number");

// "%0Nx" / "%0Nllx" with N = minDigits (1 for "%x"); at most 16 digits.
inline char* putHex(char* p, uint64_t v, int minDigits) {
    int digits = 1;
    for (uint64_t rest = v >> 4; rest != 0; rest >>= 4) ++digits;
    if (digits < minDigits) digits = minDigits;
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = hexDigit(v & 0xf);
        v >>= 4;
    }
    return p + digits;
}

// "%02x" of the low byte of `byte`.
inline char* putHexByte(char* p, uint32_t byte) {
    std::memcpy(p, kHexPairs.text + 2 * (byte & 0xff), 2);
    return p + 2;
}
// "%04x" of a 32-bit value.
inline char* putHex4(char* p, uint32_t v) {
    if (v > 0xffff) return putHex(p, v, 4);
    return putHexByte(putHexByte(p, v >> 8), v);
}
// "%06x" of a 32-bit value.
inline char* putHex6(char* p, uint32_t v) {
    if (v > 0xffffff) return putHex(p, v, 6);
    return putHexByte(putHexByte(putHexByte(p, v >> 16), v >> 8), v);
}
// "%0Nx" / "%0Nllx" with N = minDigits (1 for plain "%x"), as putHex, but
// the widths the disassembler prints most take their digits a pair at a time.
inline char* putHexMin(char* p, uint64_t v, int minDigits) {
    if (v <= 0xff && minDigits <= 2) {
        if (v < 0x10 && minDigits == 1) {
            *p = hexDigit(v);
            return p + 1;
        }
        return putHexByte(p, static_cast<uint32_t>(v));
    }
    if (v <= 0xffff && minDigits <= 4 && (v > 0xfff || minDigits == 4))
        return putHex4(p, static_cast<uint32_t>(v));
    if (v <= 0xffffffff && minDigits == 8) {
        return putHex4(putHex4(p, static_cast<uint32_t>(v >> 16)), static_cast<uint32_t>(v & 0xffff));
    }
    return putHex(p, v, minDigits);
}

// "%llu".
inline char* putUnsigned(char* p, uint64_t v) {
    char tmp[kDecimal64TextMax];
    char* t = tmp + sizeof tmp;
    while (v >= 100) {
        const unsigned pair = static_cast<unsigned>(v % 100) * 2;
        v /= 100;
        *--t = kDecimalPairs.text[pair + 1];
        *--t = kDecimalPairs.text[pair];
    }
    if (v >= 10) {
        const unsigned pair = static_cast<unsigned>(v) * 2;
        *--t = kDecimalPairs.text[pair + 1];
        *--t = kDecimalPairs.text[pair];
    } else {
        *--t = static_cast<char>('0' + v);
    }
    const size_t n = static_cast<size_t>(tmp + sizeof tmp - t);
    std::memcpy(p, t, n);
    return p + n;
}
// "%d" / "%lld".
inline char* putDecimal(char* p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        return putUnsigned(p, 0 - static_cast<uint64_t>(v));
    }
    return putUnsigned(p, static_cast<uint64_t>(v));
}
// "%d" / "%lld", as putDecimal, but the values below 100 (the small counts
// and indexes the reports print most) take their digits straight from the
// pair table; forced inline, so that only the rare long number costs a call.
[[gnu::always_inline]] inline char* putDecimalFast(char* p, int64_t v) {
    if (v >= 0 && v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (v >= 10 && v < 100) {
        std::memcpy(p, kDecimalPairs.text + 2 * v, 2);
        return p + 2;
    }
    return putDecimal(p, v);
}

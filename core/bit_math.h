// Small bit tricks on unsigned values.
#pragma once

#include <cstdint>

// The smallest power of two not below x, in 32 bits: exact powers come back
// unchanged, 0 gives 0 (x - 1 wraps and the final add wraps back), and any
// value above 0x80000000 gives 0.
constexpr uint32_t roundUpPowerOfTwo(uint32_t x) {
    x -= 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

// Index of the lowest set bit of a non-zero value (0 for bit 0).
inline uint32_t lowestSetBit(uint64_t x) { return static_cast<uint32_t>(__builtin_ctzll(x)); }

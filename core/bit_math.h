// Small bit tricks on unsigned 32-bit values.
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

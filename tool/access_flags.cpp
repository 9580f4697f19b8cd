#include "tool/access_flags.h"

#include <cstdlib>
#include <cstring>

#include "core/bit_math.h"

namespace {

// The length of every entry of the name table, measured when compiling.
static_assert(longestAccessFlagName() <= UINT8_MAX, "every length fits a byte");
struct NameLengths {
    uint8_t of[kAccessFlagTargetCount][kAccessFlagNamedBits];
};

constexpr NameLengths measureNames() {
    NameLengths lengths{};
    for (uint32_t row = 0; row < kAccessFlagTargetCount; ++row) {
        for (uint32_t bit = 0; bit < kAccessFlagNamedBits; ++bit) {
            lengths.of[row][bit] = static_cast<uint8_t>(accessFlagNameLength(accessFlagNameTable[row][bit]));
        }
    }
    return lengths;
}

constexpr NameLengths kNameLengths = measureNames();

uint32_t countBits(uint32_t v) {
    uint32_t n = 0;
    // Each step clears the lowest set bit: 0x12 becomes 0x10, then 0, which counts 2.
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

char* putAccessFlagNames(char* out, uint32_t flags, AccessFlagTarget target) {
    // An out-of-range target reads the class row instead of running past the table.
    const uint32_t row = target < kAccessFlagTargetCount ? target : TargetClass;
    char* const start = out;
    // The set bits among 0..17, lowest first.
    for (uint32_t bits = flags & ((1u << kAccessFlagNamedBits) - 1); bits != 0; bits &= bits - 1) {
        const uint32_t bit = lowestSetBit(bits);
        if (out != start) *out++ = ' ';
        const size_t length = kNameLengths.of[row][bit];
        std::memcpy(out, accessFlagNameTable[row][bit], length);
        out += length;
    }
    return out;
}

char* accessFlagNames(uint32_t flags, AccessFlagTarget target) {
    char* result = static_cast<char*>(std::malloc(kAccessFlagNameRoom * countBits(flags) + 1));
    if (result == nullptr) return nullptr;
    *putAccessFlagNames(result, flags, target) = '\0';
    return result;
}

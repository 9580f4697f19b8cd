/*
 * Turns a flag word into space-separated names by walking its set bits from the lowest up and
 * copying from a table with one row per target. Name lengths are measured at compile time, so no
 * string is scanned at run time. accessFlagNames sizes a heap block, lets putAccessFlagNames fill
 * it and adds the terminator.
 */
#include "tool/access_flags.h"

#include <cstdlib>
#include <cstring>

#include "core/bit_math.h"

constexpr const char* const accessFlagNameTable[kAccessFlagTargetCount][kAccessFlagNamedBits] = {
    // TargetClass
    {"PUBLIC", "PRIVATE", "PROTECTED", "STATIC", "FINAL", "?", "?", "?", "?", "INTERFACE", "ABSTRACT", "?",
     "SYNTHETIC", "ANNOTATION", "ENUM", "?", "VERIFIED", "OPTIMIZED"},
    // TargetMethod
    {"PUBLIC", "PRIVATE", "PROTECTED", "STATIC", "FINAL", "SYNCHRONIZED", "BRIDGE", "VARARGS", "NATIVE", "?",
     "ABSTRACT", "STRICT", "SYNTHETIC", "?", "?", "MIRANDA", "CONSTRUCTOR", "DECLARED_SYNCHRONIZED"},
    // TargetField
    {"PUBLIC", "PRIVATE", "PROTECTED", "STATIC", "FINAL", "?", "VOLATILE", "TRANSIENT", "?", "?", "?", "?",
     "SYNTHETIC", "?", "ENUM", "?", "?", "?"},
};

namespace {

// The longest name, "DECLARED_SYNCHRONIZED", plus one separator.
constexpr size_t kBytesPerFlag = 22;
// The header spells the 22 out as a literal, so this stops the build when the two drift apart;
// both sides are 396 now.
static_assert(kAccessFlagTextRoom == kBytesPerFlag * kAccessFlagNamedBits, "room of every named bit");

constexpr uint8_t nameLength(const char* name) {
    uint8_t n = 0;
    while (name[n] != '\0') ++n;
    return n;
}

// The length of every entry of the name table, measured when compiling.
struct NameLengths {
    uint8_t of[kAccessFlagTargetCount][kAccessFlagNamedBits];
};

constexpr NameLengths measureNames() {
    NameLengths lengths{};
    for (uint32_t row = 0; row < kAccessFlagTargetCount; ++row) {
        for (uint32_t bit = 0; bit < kAccessFlagNamedBits; ++bit) {
            lengths.of[row][bit] = nameLength(accessFlagNameTable[row][bit]);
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
    // Bits above 17 are counted too, which only makes the block larger. Flags 0x11 take 2 * 22 + 1
    // = 45 bytes for "PUBLIC FINAL"; flags 0 take one byte and give an empty string, not null.
    char* result = static_cast<char*>(std::malloc(kBytesPerFlag * countBits(flags) + 1));
    if (result == nullptr) return nullptr;
    *putAccessFlagNames(result, flags, target) = '\0';
    return result;
}

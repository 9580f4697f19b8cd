// Names of access-flag bits for the plain class listing.
#pragma once

#include <cstddef>
#include <cstdint>

// Which kind of item a flag word belongs to; selects the row of the name table.
enum AccessFlagTarget : uint32_t {
    TargetClass = 0,
    TargetMethod = 1,
    TargetField = 2,
};

constexpr uint32_t kAccessFlagTargetCount = 3;
// Flag bits 0 to 17 have names; higher bits never produce text.
constexpr uint32_t kAccessFlagNamedBits = 18;

// Per target and bit: the flag's name, "?" where the bit has none for that kind.
inline constexpr const char* const accessFlagNameTable[kAccessFlagTargetCount][kAccessFlagNamedBits] = {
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

// The length of a name, measured when compiling.
constexpr size_t accessFlagNameLength(const char* name) {
    size_t n = 0;
    while (name[n] != '\0') ++n;
    return n;
}
constexpr size_t longestAccessFlagName() {
    size_t longest = 0;
    for (const auto& row : accessFlagNameTable) {
        for (const char* name : row) {
            if (accessFlagNameLength(name) > longest) longest = accessFlagNameLength(name);
        }
    }
    return longest;
}
// Room a flag's name takes with its separator.
constexpr size_t kAccessFlagNameRoom = longestAccessFlagName() + 1;

// The names of the set bits 0..17 in bit order, separated by single spaces.
// A new heap string the caller frees, or null when memory runs out.
[[nodiscard]] char* accessFlagNames(uint32_t flags, AccessFlagTarget target);

// Room the longest text takes: every named bit set, each with a separator.
constexpr size_t kAccessFlagTextRoom = kAccessFlagNameRoom * kAccessFlagNamedBits;
// Writes the same text (without a terminator) at `out`, which has
// kAccessFlagTextRoom bytes, and returns its end.
char* putAccessFlagNames(char* out, uint32_t flags, AccessFlagTarget target);

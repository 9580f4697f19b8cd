#include "tool/access_flags.h"

#include <cstdlib>
#include <cstring>

const char* const accessFlagNameTable[kAccessFlagTargetCount][kAccessFlagNamedBits] = {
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

uint32_t countBits(uint32_t v) {
    uint32_t n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

char* accessFlagNames(uint32_t flags, AccessFlagTarget target) {
    char* result = static_cast<char*>(std::malloc(kBytesPerFlag * countBits(flags) + 1));
    if (result == nullptr) return nullptr;
    char* out = result;
    uint32_t row = target < kAccessFlagTargetCount ? target : TargetClass;
    for (uint32_t bit = 0; bit < kAccessFlagNamedBits; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (out != result) *out++ = ' ';
        const char* name = accessFlagNameTable[row][bit];
        size_t len = std::strlen(name);
        std::memcpy(out, name, len);
        out += len;
    }
    *out = '\0';
    return result;
}

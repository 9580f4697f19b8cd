/*
 * Checks how a word of access flags becomes text for a class, a method or a field. One table of
 * flags, target and expected text feeds two tests: the first takes a heap string from
 * accessFlagNames, the second lets putAccessFlagNames write into a caller's buffer. Both must give
 * the same text.
 */
#include "tool/access_flags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/dex_format.h"

namespace {

// Takes over the string and frees it. A null result turns into a visible text, so the comparison
// fails instead of crashing.
std::string take(char* s) {
    if (s == nullptr) return "<null>";
    std::string out(s);
    std::free(s);
    return out;
}

struct FlagCase {
    uint32_t flags;
    AccessFlagTarget target;
    const char* expected;
};

// Bits 0 to 17 give one word each, lowest bit first, with "?" where the target has no name for the
// bit; higher bits give nothing. So 0x10001 on a method reads bit 0 as PUBLIC and bit 16 as
// CONSTRUCTOR.
const FlagCase kCases[] = {
    {0x10001, TargetMethod, "PUBLIC CONSTRUCTOR"},
    {0x11, TargetClass, "PUBLIC FINAL"},
    {0x20, TargetField, "?"},
    {0x9, TargetField, "PUBLIC STATIC"},
    {0, TargetClass, ""},
    {0, TargetMethod, ""},
    {0, TargetField, ""},
    {0xFFFC0000, TargetClass, ""},
    {0xFFFC0000, TargetMethod, ""},
    {0xFFFC0000, TargetField, ""},
    {0x40, TargetMethod, "BRIDGE"},
    {0x40, TargetField, "VOLATILE"},
    {0x40, TargetClass, "?"},
    {ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT | ACC_ANNOTATION, TargetClass,
     "PUBLIC INTERFACE ABSTRACT ANNOTATION"},
    {0x4000 | 0x10000 | 0x20000, TargetClass, "ENUM VERIFIED OPTIMIZED"},
    {0x200 | 0x2000 | 0x4000, TargetMethod, "? ? ?"},
    {0x80 | 0x4000 | 0x1000, TargetField, "TRANSIENT SYNTHETIC ENUM"},
    {0x20001 | 0x80000000, TargetMethod, "PUBLIC DECLARED_SYNCHRONIZED"},
    {0x3FFFF, TargetMethod,
     "PUBLIC PRIVATE PROTECTED STATIC FINAL SYNCHRONIZED BRIDGE VARARGS NATIVE ? ABSTRACT STRICT SYNTHETIC ? "
     "? "
     "MIRANDA CONSTRUCTOR DECLARED_SYNCHRONIZED"},
    {0x3FFFF, TargetClass,
     "PUBLIC PRIVATE PROTECTED STATIC FINAL ? ? ? ? INTERFACE ABSTRACT ? SYNTHETIC ANNOTATION ENUM ? "
     "VERIFIED OPTIMIZED"},
    {0x3FFFF, TargetField,
     "PUBLIC PRIVATE PROTECTED STATIC FINAL ? VOLATILE TRANSIENT ? ? ? ? SYNTHETIC ? ENUM ? ? ?"},
    // Every bit set: the high bits take buffer space but no text.
    {0xFFFFFFFF, TargetField,
     "PUBLIC PRIVATE PROTECTED STATIC FINAL ? VOLATILE TRANSIENT ? ? ? ? SYNTHETIC ? ENUM ? ? ?"},
};

TEST(AccessFlags, NamesPerTarget) {
    for (const FlagCase& c : kCases) {
        EXPECT_EQ(take(accessFlagNames(c.flags, c.target)), c.expected)
            << std::hex << "flags 0x" << c.flags << " target " << c.target;
    }
}

// The text written into room of kAccessFlagTextRoom bytes, which a guard
// byte follows: the same text, and never more than the room.
TEST(AccessFlags, NamesPutIntoTheirRoom) {
    for (const FlagCase& c : kCases) {
        char room[kAccessFlagTextRoom + 1];
        room[kAccessFlagTextRoom] = '#';
        char* end = putAccessFlagNames(room, c.flags, c.target);
        // The text is bounded by the returned end pointer, so no terminating zero is needed.
        EXPECT_EQ(std::string(room, end), c.expected)
            << std::hex << "flags 0x" << c.flags << " target " << c.target;
        EXPECT_LE(static_cast<size_t>(end - room), kAccessFlagTextRoom);
        // The guard byte reveals a write beyond the room even when the returned end looks right.
        EXPECT_EQ(room[kAccessFlagTextRoom], '#');
    }
}

}  // namespace

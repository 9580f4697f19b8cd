// Tests of member names and type descriptors, on zero-terminated modified
// UTF-8 texts. Pure predicates: they log nothing and leave the message to the
// caller.
#pragma once

#include <cstdint>

// ASCII characters allowed in member names and in the class-name segments of
// descriptors: bit n of word w stands for the character 32 * w + n. The set is
// exactly "$", "-", 0-9, A-Z, "_" and a-z.
extern const uint32_t nameCharBitmap[4];

// True when the ASCII byte c (below 0x80) is a name character.
inline bool isAsciiNameChar(unsigned char c) {
    return c < 0x80 && (nameCharBitmap[c >> 5] & (1u << (c & 0x1F))) != 0;
}

// Decodes the character at *cursor (a lead byte of 0x80 or more), moves the
// cursor past it (past both units of a surrogate pair) and tells whether it may
// stand in a name: U+00A1-U+1FFF, U+2010-U+2027, U+2030-U+D7FF,
// U+E000-U+FFEF and every surrogate pair. A text that ends inside the
// character is refused, with the cursor left on its terminator.
[[nodiscard]] bool checkNonAsciiNameChar(const char** cursor);

// A valid field or method name: one or more name characters, or "<", zero or
// more name characters and a final ">".
[[nodiscard]] bool checkMemberName(const char* text);

// True for the letters of the primitive value types (BCDFIJSZ: byte, char,
// double, float, int, long, short, boolean), as descriptors and shorties
// write them; 'V' (void) is not among them.
inline bool isPrimitiveTypeLetter(char c) {
    switch (c) {
        case 'B':
        case 'C':
        case 'D':
        case 'F':
        case 'I':
        case 'J':
        case 'S':
        case 'Z': return true;
        default: return false;
    }
}

// A valid type descriptor: up to 255 "[" and then a primitive letter
// (BCDFIJSZ), or "V" alone, or "L", "/"-separated non-empty segments of name
// characters and a final ";".
[[nodiscard]] bool checkTypeDescriptor(const char* text);
// A valid descriptor of a class or an array type (starts with "L" or "[").
[[nodiscard]] bool checkReferenceTypeDescriptor(const char* text);
// A valid descriptor of a class type (starts with "L").
[[nodiscard]] bool checkClassTypeDescriptor(const char* text);
// A valid descriptor of anything but void.
[[nodiscard]] bool checkValueTypeDescriptor(const char* text);

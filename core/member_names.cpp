#include "core/member_names.h"

#include "core/modified_utf8.h"

const uint32_t nameCharBitmap[4] = {
    0x00000000,  // 0x00-0x1F: control characters
    0x03FF2010,  // "$", "-", 0-9
    0x87FFFFFE,  // A-Z, "_"
    0x07FFFFFE,  // a-z
};

bool checkNonAsciiNameChar(const char** cursor) {
    uint16_t unit = 0;
    if (!decodeModifiedUtf8Unit(cursor, &unit)) {
        return false;
    }
    switch (unit >> 8) {
        case 0x00:
            // U+0000-U+00A0, including 2-byte encodings of ASCII characters.
            return unit > 0x00A0;
        case 0x20:
            // U+2000-U+200F (spaces, joiners, marks) and U+2028-U+202F
            // (separators, embeddings) are refused.
            return !(unit <= 0x200F || (unit >= 0x2028 && unit <= 0x202F));
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB: {
            // A high surrogate must be followed by a low one. A terminator right
            // after it refuses the name without being decoded.
            if (**cursor == '\0') {
                return false;
            }
            uint16_t low = 0;
            if (!decodeModifiedUtf8Unit(cursor, &low)) {
                return false;
            }
            return low >= 0xDC00 && low <= 0xDFFF;
        }
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            // A low surrogate without a high one before it.
            return false;
        case 0xFF: return unit <= 0xFFEF;
        default:
            // 0x01-0x1F, 0x21-0xD7 and 0xE0-0xFE.
            return true;
    }
}

bool checkMemberName(const char* text) {
    const char* p = text;
    if (*p == '\0') {
        return false;
    }
    bool angleForm = false;
    if (*p == '<') {
        angleForm = true;
        ++p;
    }
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Name characters first: neither the terminator nor ">" is one.
        if (isAsciiNameChar(c)) {
            ++p;
            continue;
        }
        if (c == '\0') {
            return !angleForm;
        }
        if (c == '>') {
            return angleForm && p[1] == '\0';
        }
        // Any other ASCII character is not a name character.
        if (c < 0x80 || !checkNonAsciiNameChar(&p)) {
            return false;
        }
    }
}

namespace {

// Checks the class name after the "L" of a descriptor: non-empty segments
// separated by "/", then ";" as the last character.
bool checkClassNameAfterL(const char* p) {
    bool segmentEmpty = true;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Name characters first: neither the terminator, ";" nor "/" is one.
        if (isAsciiNameChar(c)) {
            ++p;
            segmentEmpty = false;
            continue;
        }
        if (c == '\0') {
            return false;
        }
        if (c == ';') {
            return !segmentEmpty && p[1] == '\0';
        }
        if (c == '/') {
            if (segmentEmpty) {
                return false;
            }
            segmentEmpty = true;
            ++p;
            continue;
        }
        // Any other ASCII character is not a name character.
        if (c < 0x80 || !checkNonAsciiNameChar(&p)) {
            return false;
        }
        segmentEmpty = false;
    }
}

}  // namespace

bool checkTypeDescriptor(const char* text) {
    const char* p = text;
    int arrayDims = 0;
    while (*p == '[') {
        if (++arrayDims > 255) {
            return false;
        }
        ++p;
    }
    if (isPrimitiveTypeLetter(*p)) return p[1] == '\0';
    switch (*p) {
        case 'V': return arrayDims == 0 && p[1] == '\0';
        case 'L': return checkClassNameAfterL(p + 1);
        default: return false;
    }
}

bool checkReferenceTypeDescriptor(const char* text) {
    return checkTypeDescriptor(text) && (text[0] == 'L' || text[0] == '[');
}

bool checkClassTypeDescriptor(const char* text) { return checkTypeDescriptor(text) && text[0] == 'L'; }

bool checkValueTypeDescriptor(const char* text) { return checkTypeDescriptor(text) && text[0] != 'V'; }

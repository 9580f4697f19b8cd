/*
 * Turns raw record bytes into structs whose fields are filled by position, so the order of each
 * braced list must follow the struct's declaration.
 */
#include "core/dex_format.h"

#include <cstring>

#include "core/le_bytes.h"

ProtoIdItem decodeProtoId(const uint8_t* p) { return {readU32LE(p), readU32LE(p + 4), readU32LE(p + 8)}; }

FieldIdItem decodeFieldId(const uint8_t* p) { return {readU16LE(p), readU16LE(p + 2), readU32LE(p + 4)}; }

MethodIdItem decodeMethodId(const uint8_t* p) { return {readU16LE(p), readU16LE(p + 2), readU32LE(p + 4)}; }

ClassDefItem decodeClassDef(const uint8_t* p) {
    return {readU32LE(p),      readU32LE(p + 4),  readU32LE(p + 8),  readU32LE(p + 12),
            readU32LE(p + 16), readU32LE(p + 20), readU32LE(p + 24), readU32LE(p + 28)};
}

CodeItemHeader decodeCodeItemHeader(const uint8_t* p) {
    // Four 16-bit fields at 0 to 6, then two 32-bit ones at 8 and 12, fill the 16-byte header
    // exactly.
    return {readU16LE(p),     readU16LE(p + 2), readU16LE(p + 4),
            readU16LE(p + 6), readU32LE(p + 8), readU32LE(p + 12)};
}

TryItem decodeTryItem(const uint8_t* p) { return {readU32LE(p), readU16LE(p + 4), readU16LE(p + 6)}; }

#include "core/dex_format.h"

#include <cstring>

#include "core/le_bytes.h"

HeaderItem decodeHeader(const uint8_t* p) {
    HeaderItem h;
    std::memcpy(h.magic, p, 8);
    h.checksum = readU32LE(p + 8);
    std::memcpy(h.signature, p + 12, 20);
    uint32_t* words[] = {&h.fileSize,     &h.headerSize,    &h.endianTag,    &h.linkSize,    &h.linkOff,
                         &h.mapOff,       &h.stringIdsSize, &h.stringIdsOff, &h.typeIdsSize, &h.typeIdsOff,
                         &h.protoIdsSize, &h.protoIdsOff,   &h.fieldIdsSize, &h.fieldIdsOff, &h.methodIdsSize,
                         &h.methodIdsOff, &h.classDefsSize, &h.classDefsOff, &h.dataSize,    &h.dataOff};
    const uint8_t* field = p + 32;
    for (uint32_t* word : words) {
        *word = readU32LE(field);
        field += 4;
    }
    return h;
}

OptimizedHeader decodeOptimizedHeader(const uint8_t* p) {
    OptimizedHeader h;
    std::memcpy(h.magic, p, 8);
    h.dexOffset = readU32LE(p + 8);
    h.dexLength = readU32LE(p + 12);
    h.depsOffset = readU32LE(p + 16);
    h.depsLength = readU32LE(p + 20);
    h.optOffset = readU32LE(p + 24);
    h.optLength = readU32LE(p + 28);
    h.flags = readU32LE(p + 32);
    h.checksum = readU32LE(p + 36);
    return h;
}

ProtoIdItem decodeProtoId(const uint8_t* p) { return {readU32LE(p), readU32LE(p + 4), readU32LE(p + 8)}; }

FieldIdItem decodeFieldId(const uint8_t* p) { return {readU16LE(p), readU16LE(p + 2), readU32LE(p + 4)}; }

MethodIdItem decodeMethodId(const uint8_t* p) { return {readU16LE(p), readU16LE(p + 2), readU32LE(p + 4)}; }

ClassDefItem decodeClassDef(const uint8_t* p) {
    return {readU32LE(p),      readU32LE(p + 4),  readU32LE(p + 8),  readU32LE(p + 12),
            readU32LE(p + 16), readU32LE(p + 20), readU32LE(p + 24), readU32LE(p + 28)};
}

CodeItemHeader decodeCodeItemHeader(const uint8_t* p) {
    return {readU16LE(p),     readU16LE(p + 2), readU16LE(p + 4),
            readU16LE(p + 6), readU32LE(p + 8), readU32LE(p + 12)};
}

TryItem decodeTryItem(const uint8_t* p) { return {readU32LE(p), readU16LE(p + 4), readU16LE(p + 6)}; }

#include "tool/register_maps.h"

#include <cstdio>
#include <cstdlib>

#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/opt_chunks.h"

namespace {

bool remaining(const PoolCursor& cursor, uint64_t count) {
    return count <= static_cast<uint64_t>(cursor.limit - cursor.at);
}

bool takeU8(PoolCursor* cursor, uint8_t* out) {
    if (!remaining(*cursor, 1)) return false;
    *out = *cursor->at++;
    return true;
}

bool takeU16(PoolCursor* cursor, uint16_t* out) {
    if (!remaining(*cursor, 2)) return false;
    *out = readU16LE(cursor->at);
    cursor->at += 2;
    return true;
}

// The compressed length: up to five bytes, seven bits from each of the first
// four and the fifth byte whole, shifted left by 28.
bool takeMapLength(PoolCursor* cursor, uint32_t* out, uint32_t* bytesUsed) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        uint8_t byte;
        if (!takeU8(cursor, &byte)) return false;
        if (i == 4) {
            value |= static_cast<uint32_t>(byte) << 28;
        } else {
            value |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0) {
                *out = value;
                *bytesUsed = i + 1;
                return true;
            }
        }
    }
    *out = value;
    *bytesUsed = 5;
    return true;
}

const char* orUnknown(const char* text) { return text != nullptr ? text : "???"; }

const char* classDescriptor(const DexImage* image, uint32_t classIndex) {
    ClassDefItem classDef;
    if (!classDefAt(image, classIndex, &classDef)) return nullptr;
    return typeDescriptor(image, classDef.classIdx);
}

const char* methodName(const DexImage* image, uint32_t methodIdx) {
    MethodIdItem method;
    if (!methodIdAt(image, methodIdx, &method)) return nullptr;
    return stringText(image, method.nameIdx);
}

// Entries of a byte- or word-addressed map: address, then w bytes of bits.
bool reportAddressedMap(PoolCursor* cursor, bool wordAddress) {
    uint8_t width;
    uint16_t count;
    if (!takeU8(cursor, &width) || !takeU16(cursor, &count)) return false;
    for (uint32_t entry = 0; entry < count; ++entry) {
        uint32_t address;
        if (wordAddress) {
            uint16_t word;
            if (!takeU16(cursor, &word)) return false;
            address = word;
        } else {
            uint8_t byte;
            if (!takeU8(cursor, &byte)) return false;
            address = byte;
        }
        if (!remaining(*cursor, width)) return false;
        std::printf("        %4x:", address);
        for (uint32_t i = 0; i < width; ++i) std::printf(" %02x", static_cast<unsigned>(cursor->at[i]));
        std::putchar('\n');
        cursor->at += width;
    }
    return true;
}

// Reports the class block at classOffset for class definition classIndex.
void reportClassMaps(const DexImage* image, uint32_t classIndex, PoolCursor cursor) {
    ClassDefItem classDef;
    ClassDataRecord* record =
        classDefAt(image, classIndex, &classDef) ? loadImageClassData(image, classDef.classDataOff) : nullptr;
    if (record == nullptr) {
        std::fprintf(stderr, "Trouble reading class data\n");
        return;
    }
    uint16_t stored;
    if (takeU16(&cursor, &stored) && remaining(cursor, 2)) {
        cursor.at += 2;
        const MemberCounts& counts = record->counts;
        if (stored != static_cast<uint64_t>(counts.directMethodsSize) + counts.virtualMethodsSize) {
            std::printf("NOTE: method count discrepancy (%d != %d + %d)\n", static_cast<int>(stored),
                        static_cast<int32_t>(counts.directMethodsSize),
                        static_cast<int32_t>(counts.virtualMethodsSize));
        }
        bool readable = true;
        std::printf("    direct methods: %d\n", static_cast<int32_t>(counts.directMethodsSize));
        for (uint32_t j = 0; readable && j < counts.directMethodsSize; ++j) {
            readable = reportMethodRegisterMap(image, &record->directMethodList[j], j, &cursor);
        }
        if (readable) {
            std::printf("    virtual methods: %d\n", static_cast<int32_t>(counts.virtualMethodsSize));
            for (uint32_t j = 0; readable && j < counts.virtualMethodsSize; ++j) {
                readable = reportMethodRegisterMap(image, &record->virtualMethodList[j], j, &cursor);
            }
        }
    }
    std::free(record);
}

}  // namespace

bool reportCompressedRegisterMap(PoolCursor* cursor) {
    const uint8_t* mapStart = cursor->at - 1;  // the format byte
    uint8_t width;
    uint16_t count;
    uint32_t length, lengthBytes;
    if (!takeU8(cursor, &width) || !takeU16(cursor, &count) ||
        !takeMapLength(cursor, &length, &lengthBytes)) {
        return false;
    }
    if (!remaining(*cursor, length)) return false;
    // Empty compressed data has no first byte to look at: one address byte.
    uint64_t addressWidth = (length > 0 && (cursor->at[0] & 0x80) != 0) ? 2 : 1;
    uint64_t expanded = static_cast<uint64_t>(count) * (addressWidth + width);
    uint64_t stored = static_cast<uint64_t>(cursor->at - mapStart) + length;
    std::printf("        (differential compression %d -> %d [%d -> %d])\n",
                static_cast<int32_t>(expanded + 4), static_cast<int32_t>(stored),
                static_cast<int32_t>(expanded), static_cast<int32_t>(length));
    cursor->at += length;
    return true;
}

bool reportMethodRegisterMap(const DexImage* image, const MethodEntry* method, uint32_t index,
                             PoolCursor* cursor) {
    std::printf("      #%d: 0x%08x %s\n", static_cast<int32_t>(index),
                static_cast<uint32_t>(cursor->at - image->pOptimizedHeader),
                orUnknown(methodName(image, method->methodIdx)));
    uint8_t format;
    if (!takeU8(cursor, &format)) return false;
    switch (format) {
        case MapKindNone: std::puts("        (no map)"); return true;
        case MapKindByteAddress: return reportAddressedMap(cursor, false);
        case MapKindWordAddress: return reportAddressedMap(cursor, true);
        case MapKindDifferential: return reportCompressedRegisterMap(cursor);
        default: std::printf("        (unknown format %d!)\n", static_cast<int>(format)); return true;
    }
}

void reportRegisterMapPool(const DexImage* image) {
    if (image->pRegisterMapChunk == nullptr || image->pOptimizedHeader == nullptr) {
        std::puts("No register maps found");
        return;
    }
    const uint8_t* pool = image->pRegisterMapChunk;
    // The chunk scan accepted the chunk head just before the data, and its
    // data lies inside the file.
    uint32_t poolSize = readU32LE(pool - kOptChunkHeaderSize + 4);
    PoolCursor header{pool, pool + poolSize};
    uint32_t poolOffset = static_cast<uint32_t>(pool - image->pOptimizedHeader);
    std::printf("RMAP begins at offset 0x%07x\n", poolOffset);
    if (!remaining(header, 4)) return;
    uint32_t classCount = readU32LE(pool);
    std::printf("Maps for %d classes\n", static_cast<int32_t>(classCount));
    // Entry i belongs to class definition i: there are no more entries than
    // class definitions.
    for (uint32_t i = 0; i < classCount && i < image->header.classDefsSize; ++i) {
        uint64_t entryOffset = 4 + static_cast<uint64_t>(i) * 4;
        if (entryOffset + 4 > poolSize) return;
        uint32_t classOffset = readU32LE(pool + entryOffset);
        std::printf("%4d: +%d (0x%08x) %s\n", static_cast<int32_t>(i), static_cast<int32_t>(classOffset),
                    poolOffset + classOffset, orUnknown(classDescriptor(image, i)));
        if (classOffset == 0) continue;
        if (classOffset >= poolSize) continue;
        reportClassMaps(image, i, PoolCursor{pool + classOffset, pool + poolSize});
    }
}

#include "tool/register_maps.h"

#include <cstdio>

#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "core/opt_chunks.h"
#include "tool/unknown_text.h"

namespace {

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
[[nodiscard]] bool reportAddressedMap(ByteCursor* cursor, bool wordAddress) {
    uint8_t width = cursor->u8();
    uint16_t count = cursor->u16();
    if (!cursor->ok()) return false;
    for (uint32_t entry = 0; entry < count; ++entry) {
        uint32_t address = wordAddress ? cursor->u16() : cursor->u8();
        const uint8_t* bits = cursor->take(width);
        if (bits == nullptr) return false;
        std::printf("        %4x:", address);
        for (uint32_t i = 0; i < width; ++i) std::printf(" %02x", static_cast<unsigned>(bits[i]));
        std::putchar('\n');
    }
    return true;
}

// The maps of class definition classIndex, from its class block at the cursor.
void reportClassMaps(const DexImage* image, uint32_t classIndex, ByteCursor cursor) {
    ClassDefItem classDef;
    MallocPtr<ClassDataRecord> record(classDefAt(image, classIndex, &classDef)
                                          ? loadImageClassData(image, classDef.classDataOff)
                                          : nullptr);
    if (record == nullptr) {
        std::fprintf(stderr, "Trouble reading class data\n");
        return;
    }
    uint16_t stored = cursor.u16();
    cursor.skip(2);
    if (!cursor.ok()) return;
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
    if (!readable) return;
    std::printf("    virtual methods: %d\n", static_cast<int32_t>(counts.virtualMethodsSize));
    for (uint32_t j = 0; readable && j < counts.virtualMethodsSize; ++j) {
        readable = reportMethodRegisterMap(image, &record->virtualMethodList[j], j, &cursor);
    }
}

}  // namespace

bool reportCompressedRegisterMap(ByteCursor* cursor) {
    const uint8_t* mapStart = cursor->position() - 1;  // the format byte
    uint8_t width = cursor->u8();
    uint16_t count = cursor->u16();
    // Up to five bytes: seven bits from each of the first four, the fifth
    // byte whole, shifted left by 28.
    uint32_t length = cursor->ulebWithin();
    const uint8_t* data = cursor->take(length);
    if (data == nullptr) return false;
    // Empty compressed data has no first byte to look at: one address byte.
    uint64_t addressWidth = (length > 0 && (data[0] & 0x80) != 0) ? 2 : 1;
    uint64_t expanded = static_cast<uint64_t>(count) * (addressWidth + width);
    uint64_t stored = static_cast<uint64_t>(data - mapStart) + length;
    std::printf("        (differential compression %d -> %d [%d -> %d])\n",
                static_cast<int32_t>(expanded + 4), static_cast<int32_t>(stored),
                static_cast<int32_t>(expanded), static_cast<int32_t>(length));
    return true;
}

bool reportMethodRegisterMap(const DexImage* image, const MethodEntry* method, uint32_t index,
                             ByteCursor* cursor) {
    std::printf("      #%d: 0x%08x %s\n", static_cast<int32_t>(index),
                static_cast<uint32_t>(cursor->position() - image->pOptimizedHeader),
                orUnknown(methodName(image, method->methodIdx)));
    uint8_t format = cursor->u8();
    if (!cursor->ok()) return false;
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
    uint32_t poolOffset = static_cast<uint32_t>(pool - image->pOptimizedHeader);
    std::printf("RMAP begins at offset 0x%07x\n", poolOffset);
    // The pool header: the class count, then one class offset per entry.
    ByteCursor header(pool, pool + poolSize);
    uint32_t classCount = header.u32();
    if (!header.ok()) return;
    std::printf("Maps for %d classes\n", static_cast<int32_t>(classCount));
    // Entry i belongs to class definition i: there are no more entries than
    // class definitions.
    for (uint32_t i = 0; i < classCount && i < image->header.classDefsSize; ++i) {
        uint32_t classOffset = header.u32();
        if (!header.ok()) return;
        std::printf("%4d: +%d (0x%08x) %s\n", static_cast<int32_t>(i), static_cast<int32_t>(classOffset),
                    poolOffset + classOffset, orUnknown(classDescriptor(image, i)));
        // A class block must start inside the chunk.
        if (classOffset == 0 || classOffset >= poolSize) continue;
        reportClassMaps(image, i, ByteCursor::within(pool, poolSize, classOffset));
    }
}

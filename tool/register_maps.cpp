#include "tool/register_maps.h"

#include <cstdio>
#include <cstring>

#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "core/opt_chunks.h"
#include "core/unknown_text.h"
#include "platform/line_writer.h"
#include "platform/number_text.h"
#include "platform/report_output.h"

namespace {

TextSpan classDescriptor(const DexImage* image, uint32_t classIndex) {
    ClassDefItem classDef;
    if (!classDefAt(image, classIndex, &classDef)) return {nullptr, 0};
    return typeDescriptorSpan(image, classDef.classIdx);
}

TextSpan methodName(const DexImage* image, uint32_t methodIdx) {
    MethodIdItem method;
    if (!methodIdAt(image, methodIdx, &method)) return {nullptr, 0};
    return stringSpan(image, method.nameIdx);
}

// "%4x" / "%4d": a number right-aligned in four columns.
void writeRightAligned(LineWriter& w, const char* digits, const char* digitsEnd) {
    const auto n = static_cast<size_t>(digitsEnd - digits);
    for (size_t i = n; i < 4; ++i) w.put(' ');
    w.text(digits, n);
}

// "        %4x:" then " %02x" per byte of register bits, then the newline.
void writeMapEntry(uint32_t address, const uint8_t* bits, uint8_t width) {
    LineWriter w;
    char digits[kNumberRoom];
    w.lit("        ");
    writeRightAligned(w, digits, putHex(digits, address, 1));
    w.put(':');
    for (uint32_t i = 0; i < width; ++i) {
        w.put(' ');
        w.hex(bits[i], 2);
    }
    w.put('\n');
}

// "<label>%d\n".
template <size_t N>
void writeCountLine(const char (&label)[N], int32_t value) {
    out::lit(label);
    out::dec(value);
    out::newline();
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
        writeMapEntry(address, bits, width);
    }
    return true;
}

// "%4d: +%d (0x%08x) %s\n".
void writeClassLine(uint32_t classIndex, uint32_t classOffset, uint32_t fileOffset, TextSpan descriptor) {
    LineWriter w;
    char digits[kNumberRoom];
    writeRightAligned(w, digits, putDecimal(digits, static_cast<int32_t>(classIndex)));
    w.lit(": +");
    w.dec(static_cast<int32_t>(classOffset));
    w.lit(" (0x");
    w.hex(fileOffset, 8);
    w.lit(") ");
    textOrUnknown(w, descriptor);
    w.put('\n');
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
        out::printf("NOTE: method count discrepancy (%d != %d + %d)\n", static_cast<int>(stored),
                    static_cast<int32_t>(counts.directMethodsSize),
                    static_cast<int32_t>(counts.virtualMethodsSize));
    }
    bool readable = true;
    writeCountLine("    direct methods: ", static_cast<int32_t>(counts.directMethodsSize));
    for (uint32_t j = 0; readable && j < counts.directMethodsSize; ++j) {
        readable = reportMethodRegisterMap(image, &record->directMethodList[j], j, &cursor);
    }
    if (!readable) return;
    writeCountLine("    virtual methods: ", static_cast<int32_t>(counts.virtualMethodsSize));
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
    LineWriter w;
    w.lit("        (differential compression ");
    w.dec(static_cast<int32_t>(expanded + 4));
    w.lit(" -> ");
    w.dec(static_cast<int32_t>(stored));
    w.lit(" [");
    w.dec(static_cast<int32_t>(expanded));
    w.lit(" -> ");
    w.dec(static_cast<int32_t>(length));
    w.lit("])\n");
    return true;
}

bool reportMethodRegisterMap(const DexImage* image, const MethodEntry* method, uint32_t index,
                             ByteCursor* cursor) {
    {
        LineWriter w;
        w.lit("      #");
        w.dec(static_cast<int32_t>(index));
        w.lit(": 0x");
        w.hex(static_cast<uint32_t>(cursor->position() - image->pOptimizedHeader), 8);
        w.put(' ');
        textOrUnknown(w, methodName(image, method->methodIdx));
        w.put('\n');
    }
    uint8_t format = cursor->u8();
    if (!cursor->ok()) return false;
    switch (format) {
        case MapKindNone: out::lit("        (no map)\n"); return true;
        case MapKindByteAddress: return reportAddressedMap(cursor, false);
        case MapKindWordAddress: return reportAddressedMap(cursor, true);
        case MapKindDifferential: return reportCompressedRegisterMap(cursor);
        default:
            out::lit("        (unknown format ");
            out::dec(format);
            out::lit("!)\n");
            return true;
    }
}

void reportRegisterMapPool(const DexImage* image) {
    if (image->pRegisterMapChunk == nullptr || image->pOptimizedHeader == nullptr) {
        out::lit("No register maps found\n");
        return;
    }
    const uint8_t* pool = image->pRegisterMapChunk;
    // The chunk scan accepted the chunk head just before the data, and its
    // data lies inside the file.
    uint32_t poolSize = readU32LE(pool - kOptChunkHeaderSize + 4);
    uint32_t poolOffset = static_cast<uint32_t>(pool - image->pOptimizedHeader);
    out::printf("RMAP begins at offset 0x%07x\n", poolOffset);
    // The pool header: the class count, then one class offset per entry.
    ByteCursor header(pool, pool + poolSize);
    uint32_t classCount = header.u32();
    if (!header.ok()) return;
    out::printf("Maps for %d classes\n", static_cast<int32_t>(classCount));
    // Entry i belongs to class definition i: there are no more entries than
    // class definitions.
    for (uint32_t i = 0; i < classCount && i < image->header.classDefsSize && !out::failed(); ++i) {
        uint32_t classOffset = header.u32();
        if (!header.ok()) return;
        writeClassLine(i, classOffset, poolOffset + classOffset, classDescriptor(image, i));
        // A class block must start inside the chunk.
        if (classOffset == 0 || classOffset >= poolSize) continue;
        reportClassMaps(image, i, ByteCursor::within(pool, poolSize, classOffset));
    }
}

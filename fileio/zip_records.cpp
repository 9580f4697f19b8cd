/*
 * Turns the fixed bytes of each zip record into a plain struct, one little-endian read per field.
 * Signatures are copied out without being compared, so that test is left to the caller.
 */
#include "fileio/zip_records.h"

#include "core/le_bytes.h"

// The last field read ends at 16 + 4 = 20 of 22 bytes; the closing comment length is not decoded,
// hence <= here.
static_assert(ZipEndField::kDirOffset + 4 <= kZipEndRecordSize, "end record fields lie in its fixed part");
// This field closes the record, 42 + 4 = 46, so changing either constant alone stops the build.
static_assert(ZipCentralField::kLocalHeaderOffset + 4 == kZipCentralRecordSize,
              "central record fields lie in its fixed part");
static_assert(ZipLocalField::kExtraLength + 2 == kZipLocalHeaderSize,
              "local header fields lie in its fixed part");

ZipEndRecord decodeZipEndRecord(const uint8_t* fixed) {
    namespace F = ZipEndField;
    ZipEndRecord r;
    r.signature = readU32LE(fixed + F::kSignature);
    r.entryCount = readU16LE(fixed + F::kEntryCount);
    r.dirSize = readU32LE(fixed + F::kDirSize);
    r.dirOffset = readU32LE(fixed + F::kDirOffset);
    return r;
}

ZipCentralRecord decodeZipCentralRecord(const uint8_t* fixed) {
    namespace F = ZipCentralField;
    ZipCentralRecord r;
    r.signature = readU32LE(fixed + F::kSignature);
    r.method = readU16LE(fixed + F::kMethod);
    r.modTime = readU32LE(fixed + F::kModTime);
    r.crc32 = readU32LE(fixed + F::kCrc32);
    r.compressedSize = readU32LE(fixed + F::kCompressedSize);
    r.uncompressedSize = readU32LE(fixed + F::kUncompressedSize);
    r.nameLength = readU16LE(fixed + F::kNameLength);
    r.extraLength = readU16LE(fixed + F::kExtraLength);
    r.commentLength = readU16LE(fixed + F::kCommentLength);
    r.localHeaderOffset = readU32LE(fixed + F::kLocalHeaderOffset);
    return r;
}

ZipLocalHeader decodeZipLocalHeader(const uint8_t* fixed) {
    namespace F = ZipLocalField;
    ZipLocalHeader r;
    r.signature = readU32LE(fixed + F::kSignature);
    r.nameLength = readU16LE(fixed + F::kNameLength);
    // Read here because a local extra field can differ in length from the central record's.
    r.extraLength = readU16LE(fixed + F::kExtraLength);
    return r;
}

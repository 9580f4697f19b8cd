// The three zip records the reader reads: the end-of-central-directory
// record, the central-directory record and the local file header. Their
// sizes, signatures and field offsets live here and nowhere else; the fixed
// part of each is decoded by value from little-endian bytes.
#pragma once

#include <cstdint>

// Sizes of the fixed parts of the records.
constexpr uint32_t kZipEndRecordSize = 22;
constexpr uint32_t kZipCentralRecordSize = 46;
constexpr uint32_t kZipLocalHeaderSize = 30;
// An end record plus the longest comment it can carry.
constexpr uint32_t kZipMaxTailSearch = kZipEndRecordSize + 65535;

constexpr uint32_t kZipEndRecordSignature = 0x06054b50;
constexpr uint32_t kZipCentralRecordSignature = 0x02014b50;
constexpr uint32_t kZipLocalHeaderSignature = 0x04034b50;

// Byte offsets of the end record's fields that are read.
namespace ZipEndField {
constexpr uint32_t kSignature = 0;
constexpr uint32_t kEntryCount = 8;  // records on this disk
constexpr uint32_t kDirSize = 12;
constexpr uint32_t kDirOffset = 16;
}  // namespace ZipEndField

// Byte offsets of the central record's fields that are read; the name
// follows the fixed part, then the extra field and the comment.
namespace ZipCentralField {
constexpr uint32_t kSignature = 0;
constexpr uint32_t kMethod = 10;
constexpr uint32_t kModTime = 12;  // DOS time in the low half, date in the high half
constexpr uint32_t kCrc32 = 16;
constexpr uint32_t kCompressedSize = 20;
constexpr uint32_t kUncompressedSize = 24;
constexpr uint32_t kNameLength = 28;
constexpr uint32_t kExtraLength = 30;
constexpr uint32_t kCommentLength = 32;
constexpr uint32_t kLocalHeaderOffset = 42;
}  // namespace ZipCentralField

// Byte offsets of the local header's fields that are read; the name and the
// extra field follow the fixed part, then the entry's data.
namespace ZipLocalField {
constexpr uint32_t kSignature = 0;
constexpr uint32_t kNameLength = 26;
constexpr uint32_t kExtraLength = 28;
}  // namespace ZipLocalField

struct ZipEndRecord {
    uint32_t signature;
    uint16_t entryCount;
    uint32_t dirSize;
    uint32_t dirOffset;
};

struct ZipCentralRecord {
    uint32_t signature;
    uint16_t method;
    uint32_t modTime;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
    uint16_t commentLength;
    uint32_t localHeaderOffset;
};

struct ZipLocalHeader {
    uint32_t signature;
    uint16_t nameLength;
    uint16_t extraLength;
};

// Decoders; the caller guarantees that the record's fixed bytes are readable.
ZipEndRecord decodeZipEndRecord(const uint8_t* fixed);
ZipCentralRecord decodeZipCentralRecord(const uint8_t* fixed);
ZipLocalHeader decodeZipLocalHeader(const uint8_t* fixed);

// Bytes that follow a central record's fixed part: name, extra field, comment.
inline uint64_t zipCentralTailLength(const ZipCentralRecord& record) {
    return static_cast<uint64_t>(record.nameLength) + record.extraLength + record.commentLength;
}

// File offset of an entry's first data byte, placed by the local header's own
// lengths after the header at localOffset. 64-bit, so it never wraps.
inline int64_t zipLocalDataOffset(int64_t localOffset, const ZipLocalHeader& header) {
    return localOffset + kZipLocalHeaderSize + header.nameLength + header.extraLength;
}

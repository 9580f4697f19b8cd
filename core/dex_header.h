// The two file headers: the DEX header_item (112 bytes) and the optimized
// file's header (40 bytes). Their field offsets, magic and version texts and
// fixed constants live here and nowhere else; the records are decoded by
// value from little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kHeaderSize = 112;
constexpr uint32_t kOptHeaderSize = 40;

// Byte offsets of the header_item fields.
namespace HeaderField {
constexpr uint32_t kMagic = 0x00;  // 4-byte magic, then the 4-byte version
constexpr uint32_t kVersion = 0x04;
constexpr uint32_t kChecksum = 0x08;
constexpr uint32_t kSignature = 0x0C;  // 20 bytes
constexpr uint32_t kFileSize = 0x20;
constexpr uint32_t kHeaderSize = 0x24;
constexpr uint32_t kEndianTag = 0x28;
constexpr uint32_t kLinkSize = 0x2C;
constexpr uint32_t kLinkOff = 0x30;
constexpr uint32_t kMapOff = 0x34;
constexpr uint32_t kStringIdsSize = 0x38;
constexpr uint32_t kStringIdsOff = 0x3C;
constexpr uint32_t kTypeIdsSize = 0x40;
constexpr uint32_t kTypeIdsOff = 0x44;
constexpr uint32_t kProtoIdsSize = 0x48;
constexpr uint32_t kProtoIdsOff = 0x4C;
constexpr uint32_t kFieldIdsSize = 0x50;
constexpr uint32_t kFieldIdsOff = 0x54;
constexpr uint32_t kMethodIdsSize = 0x58;
constexpr uint32_t kMethodIdsOff = 0x5C;
constexpr uint32_t kClassDefsSize = 0x60;
constexpr uint32_t kClassDefsOff = 0x64;
constexpr uint32_t kDataSize = 0x68;
constexpr uint32_t kDataOff = 0x6C;
}  // namespace HeaderField

// Byte offsets of the optimized header's fields.
namespace OptHeaderField {
constexpr uint32_t kMagic = 0x00;
constexpr uint32_t kVersion = 0x04;
constexpr uint32_t kDexOffset = 0x08;
constexpr uint32_t kDexLength = 0x0C;
constexpr uint32_t kDepsOffset = 0x10;
constexpr uint32_t kDepsLength = 0x14;
constexpr uint32_t kOptOffset = 0x18;
constexpr uint32_t kOptLength = 0x1C;
constexpr uint32_t kFlags = 0x20;
constexpr uint32_t kChecksum = 0x24;
}  // namespace OptHeaderField

// Magic and version texts, four bytes each (the versions end in a zero byte).
constexpr uint32_t kMagicSize = 4;
inline constexpr char kDexMagic[] = "dex\n";
inline constexpr char kOptMagic[] = "dey\n";
inline constexpr char kDexVersion[] = "035";
inline constexpr char kOptVersion[] = "036";

// True when the four bytes at `bytes` are the first four of `text` (one of
// the texts above; a version's zero byte is its fourth).
template <size_t N>
inline bool hasMagicBytes(const uint8_t* bytes, const char (&text)[N]) {
    static_assert(N >= kMagicSize, "a magic or version text has four bytes");
    return std::memcmp(bytes, text, kMagicSize) == 0;
}

// The endian tag of a little-endian image.
constexpr uint32_t kEndianConstant = 0x12345678;
// The Adler-32 checksum covers the image from just after the checksum field.
constexpr uint32_t kChecksumStart = HeaderField::kSignature;
constexpr uint32_t kSignatureSize = 20;

// header_item, all 112 bytes.
struct HeaderItem {
    uint8_t magic[8];
    uint32_t checksum;
    uint8_t signature[kSignatureSize];
    uint32_t fileSize;
    uint32_t headerSize;
    uint32_t endianTag;
    uint32_t linkSize;
    uint32_t linkOff;
    uint32_t mapOff;
    uint32_t stringIdsSize;
    uint32_t stringIdsOff;
    uint32_t typeIdsSize;
    uint32_t typeIdsOff;
    uint32_t protoIdsSize;
    uint32_t protoIdsOff;
    uint32_t fieldIdsSize;
    uint32_t fieldIdsOff;
    uint32_t methodIdsSize;
    uint32_t methodIdsOff;
    uint32_t classDefsSize;
    uint32_t classDefsOff;
    uint32_t dataSize;
    uint32_t dataOff;
};

// The 40-byte header of an optimized file.
struct OptimizedHeader {
    uint8_t magic[8];
    uint32_t dexOffset;
    uint32_t dexLength;
    uint32_t depsOffset;
    uint32_t depsLength;
    uint32_t optOffset;
    uint32_t optLength;
    uint32_t flags;
    uint32_t checksum;
};

// Decoders; the caller guarantees the header's bytes are readable.
HeaderItem decodeHeader(const uint8_t* p);
OptimizedHeader decodeOptimizedHeader(const uint8_t* p);

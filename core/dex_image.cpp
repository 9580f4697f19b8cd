#include "core/dex_image.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "core/le_bytes.h"
#include "core/opt_chunks.h"
#include "platform/korvane_log.h"

namespace {

// An offset equal to imageLength still gives a pointer, one past the last byte. A non-null result
// therefore says nothing about how many entries can be read.
const uint8_t* sectionPointer(const DexImage* image, uint32_t offset) {
    return offset <= image->imageLength ? image->pBase + offset : nullptr;
}

void logMagicBytes(const char* format, const uint8_t* bytes) {
    __korvane_log_print(LogError, QUORLEX_LOG_TAG, format, static_cast<unsigned>(bytes[0]),
                        static_cast<unsigned>(bytes[1]), static_cast<unsigned>(bytes[2]),
                        static_cast<unsigned>(bytes[3]));
}

uint32_t adlerOf(const uint8_t* bytes, uint64_t length) {
    uLong sum = adler32(0L, Z_NULL, 0);
    while (length > 0) {
        // zlib takes the length as a uInt, so a long range is summed in steps of at most 1 GiB:
        // 0x90000000 bytes go as 0x40000000, 0x40000000 and 0x10000000.
        uInt step = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        sum = adler32(sum, bytes, step);
        bytes += step;
        length -= step;
    }
    return static_cast<uint32_t>(sum);
}

// The embedded image of an optimized file must lie inside the file and hold
// at least a header. Returns false after logging why.
bool locateEmbeddedImage(const OptimizedHeader& opt, uint32_t fileLength) {
    // The offset is tested first so that the subtraction cannot wrap. With a 1000-byte file and
    // dexOffset 40, a dexLength of 960 fits and 961 is refused.
    if (opt.dexOffset > fileLength || opt.dexLength > fileLength - opt.dexOffset) {
        LOGE("File truncated? stored len=%d, rem len=%d\n", static_cast<int32_t>(opt.dexLength),
             static_cast<int32_t>(fileLength - opt.dexOffset));
        return false;
    }
    if (opt.dexLength < kHeaderSize) {
        LOGE("too short to be a valid .dex\n");
        return false;
    }
    return true;
}

// The image checksum to hold against the stored one: the stored value itself
// when the caller has verified a plain image's bytes, else the bytes' sum.
uint32_t imageChecksumToTest(const DexImage* image, uint32_t flags) {
    const bool verifiedByCaller =
        (flags & ParseImageChecksumVerified) != 0 && image->pOptimizedHeader == nullptr;
    return verifiedByCaller ? image->header.checksum : imageChecksum(image->pHeader);
}

bool checksumsAcceptable(const DexImage* image, uint32_t fileLength, uint32_t flags) {
    const HeaderItem& header = image->header;
    bool keepGoing = (flags & ParseKeepGoing) != 0;
    // The checksum covers bytes 12..fileSize, which must lie inside the image.
    if (header.fileSize < kChecksumStart || header.fileSize > image->imageLength) {
        LOGE("ERROR: stored file size (%d) != expected (%d)\n", static_cast<int32_t>(header.fileSize),
             static_cast<int32_t>(image->imageLength));
        return false;
    }
    uint32_t computed = imageChecksumToTest(image, flags);
    if (computed != header.checksum) {
        LOGE("ERROR: bad checksum (%08x vs %08x)\n", computed, header.checksum);
        if (!keepGoing) return false;
    }
    if (image->pOptimizedHeader != nullptr) {
        OptimizedHeader opt = decodeOptimizedHeader(image->pOptimizedHeader);
        uint64_t rangeEnd = static_cast<uint64_t>(opt.optOffset) + opt.optLength;
        if (opt.depsOffset > rangeEnd || rangeEnd > fileLength) {
            LOGE("ERROR: opt checksum range 0x%x..0x%llx lies outside the file (length %u)\n", opt.depsOffset,
                 static_cast<unsigned long long>(rangeEnd), fileLength);
            return false;
        }
        computed = optSectionChecksum(image->pOptimizedHeader);
        if (computed != opt.checksum) {
            LOGE("ERROR: bad opt checksum (%08x vs %08x)\n", computed, opt.checksum);
            if (!keepGoing) return false;
        }
    }
    return true;
}

// Usable as soon as the view is allocated, since calloc leaves the memo slots null and
// releaseImage skips those.
DexImage* failParse(DexImage* image) {
    releaseImage(image);
    return nullptr;
}

}  // namespace

void bindImageSections(DexImage* image, const uint8_t* base) {
    image->pBase = base;
    image->pHeader = base;
    image->header = decodeHeader(base);
    const HeaderItem& h = image->header;
    image->pStringIdTable = sectionPointer(image, h.stringIdsOff);
    image->pTypeIdTable = sectionPointer(image, h.typeIdsOff);
    image->pFieldIdTable = sectionPointer(image, h.fieldIdsOff);
    image->pMethodIdTable = sectionPointer(image, h.methodIdsOff);
    image->pProtoIdTable = sectionPointer(image, h.protoIdsOff);
    image->pClassDefTable = sectionPointer(image, h.classDefsOff);
    image->pLinkArea = sectionPointer(image, readU32LE(base + HeaderField::kLinkOff));
}

uint32_t tableEntriesInside(const DexImage* image, uint32_t tableOff, uint32_t count, uint32_t entrySize) {
    if (tableOff > image->imageLength) return 0;
    const uint64_t inside = (static_cast<uint64_t>(image->imageLength) - tableOff) / entrySize;
    return count < inside ? count : static_cast<uint32_t>(inside);
}

uint32_t imageChecksum(const uint8_t* header) {
    uint32_t fileSize = readU32LE(header + HeaderField::kFileSize);
    return adlerOf(header + kChecksumStart, fileSize - kChecksumStart);
}

uint32_t optSectionChecksum(const uint8_t* optHeader) {
    OptimizedHeader opt = decodeOptimizedHeader(optHeader);
    uint64_t rangeEnd = static_cast<uint64_t>(opt.optOffset) + opt.optLength;
    return adlerOf(optHeader + opt.depsOffset, rangeEnd - opt.depsOffset);
}

bool scanOptChunks(const uint8_t* fileStart, uint32_t fileLength, DexImage* image) {
    OptimizedHeader opt = decodeOptimizedHeader(image->pOptimizedHeader);
    // All positions are file offsets in 64 bits, so no step can wrap.
    const uint64_t start = opt.optOffset;
    const uint64_t end = fileLength;
    if (start >= end || start % 8 != 0) {
        LOGE("Bogus opt data start pointer\n");
        return false;
    }
    if ((end - start) % 4 != 0) {
        LOGE("Unaligned opt data area end\n");
        return false;
    }
    // The length is a non-zero multiple of 4 by now, so this turns away an area of just 4 bytes.
    if (end - start < 8) {
        LOGE("Undersized opt data area (%u)\n", static_cast<uint32_t>(end - start));
        return false;
    }
    uint64_t chunk = start;
    // chunk is 8-aligned and the area's length a multiple of 4, so a chunk
    // below end always has its whole type word inside the file.
    while (readU32LE(fileStart + chunk) != kChunkAEND) {
        uint32_t type = readU32LE(fileStart + chunk);
        uint64_t dataStart = chunk + kOptChunkHeaderSize;
        // The size word is read only after this test, so a chunk whose type word is the last in
        // the file is refused before its size is touched.
        if (dataStart < start || dataStart >= end || dataStart % 8 != 0) {
            LOGE("Bogus opt data content pointer at offset %u\n", static_cast<uint32_t>(chunk));
            return false;
        }
        uint32_t size = readU32LE(fileStart + chunk + 4);
        uint64_t next = nextOptChunkOffset(chunk, size);
        // next must grow, so the loop ends, and must stay below end, so an area without an AEND
        // chunk fails instead of running off the file.
        if (next <= chunk || next >= end || next % 8 != 0) {
            LOGE("Opt data area problem for chunk of size %u at offset %u\n", size,
                 static_cast<uint32_t>(chunk));
            return false;
        }
        if (type == kChunkCLKP) {
            // The pointer skips the chunk header, and the size is not kept. A second chunk of the
            // same type replaces the first.
            image->pClassLookupChunk = fileStart + dataStart;
        } else if (type == kChunkRMAP) {
            image->pRegisterMapChunk = fileStart + dataStart;
        } else {
            // Printed from the high byte down, the order in which 0x434C4B50 reads CLKP. An
            // unknown chunk is skipped, not an error.
            LOGI("Unknown chunk 0x%08x (%c%c%c%c), size=%d in opt data area\n", type,
                 static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                 static_cast<char>(type), static_cast<int32_t>(size));
        }
        chunk = next;
    }
    return true;
}

DexImage* parseImage(const uint8_t* data, uint32_t length, uint32_t flags) {
    // 112 bytes also cover the 40-byte optimized header, so either header can be read after this
    // one test.
    if (length < kHeaderSize) {
        LOGE("too short to be a valid .dex\n");
        return nullptr;
    }
    DexImage* image = static_cast<DexImage*>(std::calloc(1, sizeof(DexImage)));
    if (image == nullptr) return nullptr;
    image->memoOwner = image;
    const uint32_t fileLength = length;
    if (hasMagicBytes(data + OptHeaderField::kMagic, kOptMagic)) {
        if (!hasMagicBytes(data + OptHeaderField::kVersion, kOptVersion)) {
            logMagicBytes("bad opt version (0x%02x %02x %02x %02x)\n", data + OptHeaderField::kVersion);
            return failParse(image);
        }
        image->pOptimizedHeader = data;
        // Chunk offsets count from the file start, so the scan runs before data and length are
        // moved to the embedded image.
        if (!scanOptChunks(data, length, image)) return failParse(image);
        OptimizedHeader opt = decodeOptimizedHeader(data);
        if (!locateEmbeddedImage(opt, length)) return failParse(image);
        data += opt.dexOffset;
        length = opt.dexLength;
    }
    // Set before binding, because sectionPointer compares each offset with it. The header's 112
    // bytes are there for an embedded image too, since locateEmbeddedImage refuses a shorter one.
    image->imageLength = length;
    bindImageSections(image, data);
    if (!hasMagicBytes(data + HeaderField::kMagic, kDexMagic)) {
        logMagicBytes("bad magic number (0x%02x %02x %02x %02x)\n", data + HeaderField::kMagic);
        return failParse(image);
    }
    if (!hasMagicBytes(data + HeaderField::kVersion, kDexVersion)) {
        logMagicBytes("bad dex version (0x%02x %02x %02x %02x)\n", data + HeaderField::kVersion);
        return failParse(image);
    }
    if ((flags & ParseVerifyChecksums) != 0 && !checksumsAcceptable(image, fileLength, flags)) {
        return failParse(image);
    }
    // Checksum verification lets a smaller fileSize pass: with 1000 bytes and a stored 900 it sums
    // up to 900, and the mismatch is decided here.
    if (image->header.fileSize != length) {
        LOGE("ERROR: stored file size (%d) != expected (%d)\n", static_cast<int32_t>(image->header.fileSize),
             static_cast<int32_t>(length));
        if ((flags & ParseKeepGoing) == 0) return failParse(image);
    }
    if (image->header.classDefsSize == 0) {
        LOGE("ERROR: DEX file has no classes in it, failing\n");
        return failParse(image);
    }
    return image;
}

void releaseImage(DexImage* image) {
    if (image == nullptr) return;
    // The memos go first, as their slots are stored in the view. The mapped bytes are left alone.
    for (ImageMemo& memo : image->memos) {
        if (memo.data != nullptr) memo.release(memo.data);
    }
    std::free(image);
}

namespace {

// The slot whose key is `key`: with an owner's key the slot it claimed, with
// null a free one; null when there is none.
ImageMemo* claimedMemoSlot(const DexImage* image, const ImageMemoKey* key) {
    for (ImageMemo& memo : image->memos) {
        if (memo.key == key) return &memo;
    }
    return nullptr;
}

// The slot of `key`, claimed now when it has none and one is free; null when
// the image keeps no memos or every slot is taken.
ImageMemo* memoSlotFor(const DexImage* image, const ImageMemoKey* key) {
    if (!ownsImageMemos(image)) return nullptr;
    ImageMemo* memo = claimedMemoSlot(image, key);
    if (memo != nullptr) return memo;
    memo = claimedMemoSlot(image, nullptr);
    if (memo != nullptr) memo->key = key;
    return memo;
}

}  // namespace

bool imageMemoMayBeMade(const DexImage* image, const ImageMemoKey* key) {
    if (!ownsImageMemos(image)) return false;
    const ImageMemo* memo = claimedMemoSlot(image, key);
    if (memo == nullptr) return claimedMemoSlot(image, nullptr) != nullptr;
    return memo->data == nullptr && !memo->unavailable;
}

bool attachImageMemo(const DexImage* image, const ImageMemoKey* key, void* data,
                     void (*release)(void* data)) {
    ImageMemo* memo = memoSlotFor(image, key);
    if (memo == nullptr || memo->data != nullptr) return false;
    *memo = {key, data, release, false};
    return true;
}

void markImageMemoUnavailable(const DexImage* image, const ImageMemoKey* key) {
    ImageMemo* memo = memoSlotFor(image, key);
    if (memo != nullptr) memo->unavailable = true;
}

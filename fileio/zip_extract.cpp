#include "fileio/zip_extract.h"

#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/malloc_ptr.h"
#include "fileio/retrying_read.h"
#include "platform/korvane_log.h"

namespace {

// The slot index of a handle, logging the refusal of an invalid one.
long checkedSlotIndex(const ZipReader* reader, ZipEntry entry) {
    long index = zipEntrySlotIndex(reader, entry);
    if (index < 0) {
        LOGW("Zip: invalid ZipEntry %p (%ld)\n", entry,
             static_cast<long>(reinterpret_cast<intptr_t>(entry) - kZipEntryHandleBase));
    }
    return index;
}

// The largest entry worth extracting: the mapping step refuses larger files.
constexpr uint32_t kZipMaxExtractedLength = 0x7fffffff;

// The zlib version text the inflater asks for; any zlib 1.x accepts it.
const char kInflateVersion[] = "1.2.5";

// Feeds compLen bytes from inFd through the initialised stream zs and writes
// its output to outFd, in pieces of the two kZipCopyChunk-byte buffers.
// 0 when the stream ended with exactly uncompLen bytes, else -1.
int runInflate(z_stream* zs, int inFd, int outFd, uint8_t* input, uint8_t* output, uint32_t uncompLen,
               uint32_t compLen) {
    uint32_t compRemaining = compLen;
    for (;;) {
        if (zs->avail_in == 0) {
            size_t piece = compRemaining < kZipCopyChunk ? compRemaining : kZipCopyChunk;
            // Once every compressed byte is in, the read asks for nothing and
            // succeeds; inflate then reports a stream that is cut short.
            ssize_t got = piece == 0 ? 0 : readRetryingEintr(inFd, input, piece);
            if (got != static_cast<ssize_t>(piece)) {
                LOGW("Zip: inflate read failed (%d vs %zd)\n", static_cast<int>(got),
                     static_cast<ssize_t>(piece));
                return -1;
            }
            compRemaining -= static_cast<uint32_t>(piece);
            zs->next_in = input;
            zs->avail_in = static_cast<uInt>(piece);
        }

        int zerr = inflate(zs, Z_NO_FLUSH);
        if (zerr != Z_OK && zerr != Z_STREAM_END) {
            LOGW("Zip: inflate zerr=%d (nIn=%p aIn=%u nOut=%p aOut=%u)\n", zerr,
                 static_cast<void*>(zs->next_in), static_cast<unsigned>(zs->avail_in),
                 static_cast<void*>(zs->next_out), static_cast<unsigned>(zs->avail_out));
            return -1;
        }
        // Output beyond the declared size is never written: the entry fails
        // as soon as it is seen, so a small archive cannot fill the disk.
        if (zs->total_out > uncompLen) {
            LOGW("Zip: size mismatch on inflated file (%ld vs %zd)\n", static_cast<long>(zs->total_out),
                 static_cast<ssize_t>(uncompLen));
            return -1;
        }
        if (zs->avail_out == 0 || (zerr == Z_STREAM_END && zs->avail_out < kZipCopyChunk)) {
            size_t pending = static_cast<size_t>(zs->next_out - output);
            if (writeAllWithRetry(outFd, output, pending, "Zip inflate") != 0) {
                return -1;
            }
            zs->next_out = output;
            zs->avail_out = kZipCopyChunk;
        }
        if (zerr == Z_STREAM_END) {
            if (zs->total_out != uncompLen) {
                LOGW("Zip: size mismatch on inflated file (%ld vs %zd)\n", static_cast<long>(zs->total_out),
                     static_cast<ssize_t>(uncompLen));
                return -1;
            }
            return 0;
        }
    }
}

}  // namespace

int describeZipEntry(const ZipReader* reader, ZipEntry entry, int* method, uint32_t* uncompLen,
                     uint32_t* compLen, int64_t* dataOffset, uint32_t* modTime, uint32_t* crc32) {
    long index = checkedSlotIndex(reader, entry);
    if (index < 0) {
        return -1;
    }
    const ZipCentralRecord record = decodeZipCentralRecord(zipCentralRecordOfSlot(reader, index));
    const uint32_t compressed = record.compressedSize;
    const uint32_t uncompressed = record.uncompressedSize;
    if (method != nullptr) *method = record.method;
    if (modTime != nullptr) *modTime = record.modTime;
    if (crc32 != nullptr) *crc32 = record.crc32;
    if (compLen != nullptr) *compLen = compressed;
    if (uncompLen != nullptr) *uncompLen = uncompressed;
    if (dataOffset == nullptr) {
        return 0;
    }

    // Every sum below is formed in 64 bits, so no offset or size near 2^32
    // can wrap past a check.
    const int64_t dirOffset = reader->centralDirOffset;
    const int64_t localOffset = record.localHeaderOffset;
    if (localOffset + kZipLocalHeaderSize >= dirOffset) {
        LOGW("Zip: bad local hdr offset in zip\n");
        return -1;
    }
    if (::lseek(reader->fd, static_cast<off_t>(localOffset), SEEK_SET) != static_cast<off_t>(localOffset)) {
        LOGW("Zip: failed seeking to lfh at offset %ld\n", static_cast<long>(localOffset));
        return -1;
    }
    uint8_t headerBytes[kZipLocalHeaderSize];
    if (readRetryingEintr(reader->fd, headerBytes, sizeof headerBytes) !=
        static_cast<ssize_t>(sizeof headerBytes)) {
        LOGW("Zip: failed reading lfh from offset %ld\n", static_cast<long>(localOffset));
        return -1;
    }
    const ZipLocalHeader header = decodeZipLocalHeader(headerBytes);
    if (header.signature != kZipLocalHeaderSignature) {
        LOGW("Zip: didn't find signature at start of lfh, offset=%ld\n", static_cast<long>(localOffset));
        return -1;
    }
    const int64_t data = zipLocalDataOffset(localOffset, header);
    if (data >= dirOffset) {
        LOGW("Zip: bad data offset %ld in zip\n", static_cast<long>(data));
        return -1;
    }
    if (data + compressed > dirOffset) {
        LOGW("Zip: bad compressed length in zip (%ld + %zd > %ld)\n", static_cast<long>(data),
             static_cast<ssize_t>(compressed), static_cast<long>(dirOffset));
        return -1;
    }
    if (record.method == 0 && data + uncompressed > dirOffset) {
        LOGW("Zip: bad uncompressed length in zip (%ld + %zd > %ld)\n", static_cast<long>(data),
             static_cast<ssize_t>(uncompressed), static_cast<long>(dirOffset));
        return -1;
    }
    *dataOffset = data;
    return 0;
}

int extractZipEntry(const ZipReader* reader, ZipEntry entry, int outFd) {
    if (checkedSlotIndex(reader, entry) < 0) {
        LOGW("Zip: extract can't find entry %p\n", entry);
        return -1;
    }
    int method = 0;
    uint32_t uncompLen = 0;
    uint32_t compLen = 0;
    int64_t dataOffset = 0;
    if (describeZipEntry(reader, entry, &method, &uncompLen, &compLen, &dataOffset, nullptr, nullptr) != 0) {
        return -1;
    }
    // Nothing of 2 GiB or more can be mapped afterwards: refuse it before a
    // small archive can fill the disk with a huge declared size.
    if (uncompLen > kZipMaxExtractedLength) {
        LOGW("Zip: entry too large to extract (%u bytes)\n", uncompLen);
        return -1;
    }
    if (::lseek(reader->fd, static_cast<off_t>(dataOffset), SEEK_SET) != static_cast<off_t>(dataOffset)) {
        LOGW("Zip: lseek to data at %ld failed\n", static_cast<long>(dataOffset));
        return -1;
    }
    int result = method == 0 ? copyStoredEntryData(reader->fd, outFd, uncompLen)
                             : inflateEntryData(reader->fd, outFd, uncompLen, compLen);
    return result == 0 ? 0 : -1;
}

int copyStoredEntryData(int inFd, int outFd, uint32_t length) {
    uint8_t buffer[kZipCopyChunk];
    uint32_t remaining = length;
    while (remaining > 0) {
        size_t piece = remaining < kZipCopyChunk ? remaining : kZipCopyChunk;
        ssize_t got = readRetryingEintr(inFd, buffer, piece);
        if (got != static_cast<ssize_t>(piece)) {
            LOGW("Zip: copy read failed (%d vs %zd)\n", static_cast<int>(got), static_cast<ssize_t>(piece));
            return -1;
        }
        if (writeAllWithRetry(outFd, buffer, piece, "Zip copy") != 0) {
            return -1;
        }
        remaining -= static_cast<uint32_t>(piece);
    }
    return 0;
}

int inflateEntryData(int inFd, int outFd, uint32_t uncompLen, uint32_t compLen) {
    MallocPtr<uint8_t> input(static_cast<uint8_t*>(std::malloc(kZipCopyChunk)));
    MallocPtr<uint8_t> output(static_cast<uint8_t*>(std::malloc(kZipCopyChunk)));
    if (input == nullptr || output == nullptr) {
        return -1;
    }

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.next_in = nullptr;
    zs.avail_in = 0;
    zs.next_out = output.get();
    zs.avail_out = kZipCopyChunk;
    zs.zalloc = Z_NULL;
    zs.zfree = Z_NULL;
    zs.opaque = Z_NULL;

    // Raw deflate: no zlib or gzip wrapper, 32 KiB window.
    int zerr = inflateInit2_(&zs, -15, kInflateVersion, static_cast<int>(sizeof(z_stream)));
    if (zerr != Z_OK) {
        if (zerr == Z_VERSION_ERROR) {
            LOGE("Installed zlib is not compatible with linked version (%s)\n", kInflateVersion);
        } else {
            LOGW("Call to inflateInit2 failed (zerr=%d)\n", zerr);
        }
        return -1;
    }
    int result = runInflate(&zs, inFd, outFd, input.get(), output.get(), uncompLen, compLen);
    inflateEnd(&zs);
    return result;
}

int writeAllWithRetryUsing(ZipWriteFunction writeFunction, int fd, const void* buffer, size_t count,
                           const char* label) {
    const uint8_t* position = static_cast<const uint8_t*>(buffer);
    size_t remaining = count;
    while (remaining > 0) {
        errno = 0;
        ssize_t n = writeFunction(fd, position, remaining);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A failure without an error number, or a write that moves no byte
            // of a non-empty remainder, is an I/O error: never a success and
            // never an endless retry.
            int error = (n < 0 && errno != 0) ? errno : EIO;
            LOGE("%s: write failed: %s\n", label, std::strerror(error));
            return error;
        }
        size_t written = static_cast<size_t>(n);
        if (written > remaining) {
            // A write cannot report more than it was given.
            LOGE("%s: write failed: %s\n", label, std::strerror(EIO));
            return EIO;
        }
        if (written < remaining) {
            LOGD("%s: partial write (will retry): (%d of %zd)\n", label, static_cast<int>(written),
                 static_cast<ssize_t>(remaining));
        }
        position += written;
        remaining -= written;
    }
    return 0;
}

int writeAllWithRetry(int fd, const void* buffer, size_t count, const char* label) {
    return writeAllWithRetryUsing(::write, fd, buffer, count, label);
}

// Zip reader, entry side: one entry's facts from its central record and local
// header, and its uncompressed bytes written to a descriptor (stored entries
// copied, everything else inflated as raw deflate). Diagnostics go to the
// platform log.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "fileio/zip_reader.h"

// Size of the pieces in which entry data is read, inflated and written.
constexpr size_t kZipCopyChunk = 32768;

// Hands out an entry's facts; every out-argument may be null. The five facts of
// the central record are stored as soon as the handle is valid; the data
// offset (and with it the local-header read and every range check) is worked
// out only when dataOffset is non-null. 0 or -1.
[[nodiscard]] int describeZipEntry(const ZipReader* reader, ZipEntry entry, int* method, uint32_t* uncompLen,
                                   uint32_t* compLen, int64_t* dataOffset, uint32_t* modTime,
                                   uint32_t* crc32);

// Writes the entry's uncompressed bytes to outFd from its current position;
// does not seek, truncate or close outFd. Moves the archive's file position.
// 0 or -1 (outFd may then hold a partial result).
[[nodiscard]] int extractZipEntry(const ZipReader* reader, ZipEntry entry, int outFd);

// Copies length bytes from inFd's current position to outFd. 0 or -1.
[[nodiscard]] int copyStoredEntryData(int inFd, int outFd, uint32_t length);

// Inflates compLen bytes of raw deflate from inFd's current position into
// outFd. Fails as soon as the output would pass uncompLen, before the excess is
// written, and when the stream ends short of it. 0 or -1.
[[nodiscard]] int inflateEntryData(int inFd, int outFd, uint32_t uncompLen, uint32_t compLen);

// Writes all count bytes, repeating interrupted and partial writes. A write
// that makes no progress, or fails with errno 0, is EIO. 0 or the errno.
[[nodiscard]] int writeAllWithRetry(int fd, const void* buffer, size_t count, const char* label);

// The same with the write call supplied, so that failure modes that real
// descriptors rarely show can be exercised.
using ZipWriteFunction = ssize_t (*)(int fd, const void* buffer, size_t count);
[[nodiscard]] int writeAllWithRetryUsing(ZipWriteFunction writeFunction, int fd, const void* buffer,
                                         size_t count, const char* label);

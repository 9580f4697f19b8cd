#include "fileio/mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/korvane_log.h"

namespace {

// Largest file we map: lengths must fit a signed 32-bit offset.
constexpr off_t kMaxFileLength = 0x7fffffff;

}  // namespace

int measureFileFromPosition(int fd, uint32_t* start, uint32_t* length) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        LOGE("could not determine length of file\n");
        return -1;
    }
    off_t here = lseek(fd, 0, SEEK_CUR);
    off_t end = (here < 0) ? -1 : lseek(fd, 0, SEEK_END);
    // The tests run left to right, so the position is restored before the size is judged, and a
    // file refused as empty or too large is left where it stood.
    if (here < 0 || end < 0 || lseek(fd, here, SEEK_SET) < 0 || end < here || end > kMaxFileLength) {
        LOGE("could not determine length of file\n");
        return -1;
    }
    if (end == here) {
        LOGE("file is empty\n");
        return -1;
    }
    *start = static_cast<uint32_t>(here);
    *length = static_cast<uint32_t>(end - here);
    return 0;
}

int mapFilePrivateCopy(int fd, MappedRegion* region) {
    uint32_t start = 0;
    uint32_t length = 0;
    if (measureFileFromPosition(fd, &start, &length) != 0) return -1;
    // The offset is passed unrounded, and mmap accepts only page multiples, so the descriptor must
    // stand on a page boundary; position 0 qualifies.
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_FILE | MAP_PRIVATE, fd, start);
    if (address == MAP_FAILED) {
        int error = errno;
        __korvane_log_print(LogWarn, QUORLEX_LOG_TAG, "mmap(%d, R/W, FILE|PRIVATE, %d, %d) failed: %s\n",
                            static_cast<int>(length), fd, static_cast<int>(start), std::strerror(error));
        return -1;
    }
    // A failure here is tolerated because the mapping is still usable. Being private, it never
    // carries writes back to the file.
    if (mprotect(address, length, PROT_READ) != 0) {
        LOGD("mprotect(RO) failed (%d), file will remain read-write\n", errno);
    }
    region->data = static_cast<uint8_t*>(address);
    region->regionStart = region->data;
    region->dataLength = length;
    region->regionLength = length;
    return 0;
}

int setMappingAccess(const uint8_t* address, size_t length, bool writable, MappedRegion* region) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(region->regionStart);
    uintptr_t limit = begin + region->regionLength;
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // The whole range must lie inside the region, or mprotect would reach
    // whatever pages follow it.
    if (at < begin || at >= limit || length > limit - at) {
        LOGE("Attempted to change %p; map is %p - %p\n", static_cast<const void*>(address),
             static_cast<void*>(region->regionStart), reinterpret_cast<void*>(limit));
        return -1;
    }
    // mprotect needs a page-aligned start, so the length grows by the bytes skipped: address
    // 0x5010 with length 0x20 becomes 0x5000 with 0x30. Neighbouring bytes on the touched pages
    // change access too.
    uintptr_t page = at & ~static_cast<uintptr_t>(kMapPageSize - 1);
    int protection = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    if (mprotect(reinterpret_cast<void*>(page), at + length - page, protection) != 0) {
        int error = errno;
        // This failure is normally a positive errno, so callers must test for non-zero rather than
        // for a negative value.
        return error != 0 ? error : -1;
    }
    return 0;
}

int mapFileRangeReadOnly(int fd, uint32_t start, uint32_t length, MappedRegion* region) {
    // For start 5000 and length 100, adjust is 904: 1004 bytes are mapped from offset 4096, and
    // data points 904 bytes in.
    uint32_t adjust = start % kMapPageSize;
    size_t mapLength = static_cast<size_t>(length) + adjust;
    void* address = mmap(nullptr, mapLength, PROT_READ, MAP_FILE | MAP_SHARED, fd, start - adjust);
    if (address == MAP_FAILED) {
        int error = errno;
        __korvane_log_print(LogWarn, QUORLEX_LOG_TAG, "mmap(%d, R, FILE|SHARED, %d, %d) failed: %s\n",
                            static_cast<int>(mapLength), fd, static_cast<int>(start - adjust),
                            std::strerror(error));
        return -1;
    }
    region->regionStart = static_cast<uint8_t*>(address);
    region->regionLength = mapLength;
    region->data = region->regionStart + adjust;
    region->dataLength = length;
    return 0;
}

void releaseMapping(MappedRegion* region) {
    if (region->regionStart == nullptr && region->regionLength == 0) return;
    if (munmap(region->regionStart, region->regionLength) != 0) {
        int error = errno;
        __korvane_log_print(LogWarn, QUORLEX_LOG_TAG, "munmap(%p, %d) failed: %s\n",
                            static_cast<void*>(region->regionStart), static_cast<int>(region->regionLength),
                            std::strerror(error));
        return;
    }
    region->regionStart = nullptr;
    region->regionLength = 0;
}

// Memory-mapping utilities: whole-file private copies, read-only file ranges,
// protection changes inside a mapping and release. Failures go to the log.
#pragma once

#include <cstddef>
#include <cstdint>

// The mapping utilities round to a fixed 4096-byte page rather than asking
// the system for its page size: the file range mappings start at a multiple
// of 4096 and the protection changes round down to one, whatever the system.
constexpr size_t kMapPageSize = 4096;

struct MappedRegion {
    uint8_t* data;         // first byte the holder asked for
    uint32_t dataLength;   // bytes the holder asked for
    uint8_t* regionStart;  // address actually mapped, page-aligned
    size_t regionLength;   // bytes actually mapped
};

// Maps the file from the descriptor's current position (0 in practice) to its
// end, private and copy-on-write, then read-only. 0 or -1.
[[nodiscard]] int mapFilePrivateCopy(int fd, MappedRegion* region);
// Length of a regular file from the current position to its end; refuses
// files of 2 GiB or more, non-regular files and empty files. 0 or -1.
[[nodiscard]] int measureFileFromPosition(int fd, uint32_t* start, uint32_t* length);
// Makes [address, address + length) writable or read-only; the range must lie
// inside the region. 0, an errno value, or -1.
[[nodiscard]] int setMappingAccess(const uint8_t* address, size_t length, bool writable,
                                   MappedRegion* region);
// Maps [start, start + length) of a file shared and read-only. 0 or -1.
[[nodiscard]] int mapFileRangeReadOnly(int fd, uint32_t start, uint32_t length, MappedRegion* region);
// Unmaps the region; a second call does nothing.
void releaseMapping(MappedRegion* region);

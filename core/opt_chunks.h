// The step between chunks of an optimized file's chunk area: the 8-byte head
// plus the data padded to a multiple of 8. Computed in 64 bits so it never
// wraps; the parser's chunk scan and the chunk report both step with it, so
// the report follows exactly the chain the scan accepted.
#pragma once

#include <cstdint>

// Head of one chunk: tag word and number of data bytes.
constexpr uint32_t kOptChunkHeaderSize = 8;

// File offset of the chunk after the one at `chunkOff` holding `size` data bytes.
inline uint64_t nextOptChunkOffset(uint64_t chunkOff, uint32_t size) {
    return chunkOff + ((static_cast<uint64_t>(size) + 15) & ~static_cast<uint64_t>(7));
}

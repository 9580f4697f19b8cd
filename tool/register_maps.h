// The -m report: the register maps of an optimized file's RMAP chunk, class by
// class and method by method. The pool is never verified, so every read is
// bounded by the chunk.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_image.h"

enum RegisterMapKind : uint8_t {
    MapKindNone = 1,
    MapKindByteAddress = 2,
    MapKindWordAddress = 3,
    MapKindDifferential = 4,
};

// A position inside the register-map chunk; `limit` is one past its last byte.
struct PoolCursor {
    const uint8_t* at;
    const uint8_t* limit;
};

void reportRegisterMapPool(const DexImage* image);
// Prints one method's line and map and moves the cursor past the map. False
// when the map runs past the chunk (the lines printed so far stand).
bool reportMethodRegisterMap(const DexImage* image, const MethodEntry* method, uint32_t index,
                             PoolCursor* cursor);
// The summary of a differential map; the cursor stands after its format byte.
bool reportCompressedRegisterMap(PoolCursor* cursor);

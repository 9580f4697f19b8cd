// The -m report: the register maps of an optimized file's RMAP chunk, class by
// class and method by method. The pool is never verified, so every read goes
// through a cursor bounded by the chunk.
#pragma once

#include <cstdint>

#include "core/byte_cursor.h"
#include "core/class_data.h"
#include "core/dex_image.h"

enum RegisterMapKind : uint8_t {
    MapKindNone = 1,
    MapKindByteAddress = 2,
    MapKindWordAddress = 3,
    MapKindDifferential = 4,
};

void reportRegisterMapPool(const DexImage* image);
// Prints one method's line and map and moves the cursor past the map. False
// when the map runs past the chunk (the lines printed so far stand).
[[nodiscard]] bool reportMethodRegisterMap(const DexImage* image, const MethodEntry* method, uint32_t index,
                                           ByteCursor* cursor);
// The summary of a differential map; the cursor stands after its format byte.
[[nodiscard]] bool reportCompressedRegisterMap(ByteCursor* cursor);

// The layout of an annotations_directory_item: a 16-byte head, then the
// field, method and parameter entries in that order, 8 bytes each (a member
// index, then an offset).
#pragma once

#include <cstdint>

#include "core/le_bytes.h"

constexpr uint32_t kDirectoryHeadSize = 16;
constexpr uint32_t kDirectoryEntrySize = 8;

struct DirectoryHead {
    uint32_t classAnnotationsOff;
    uint32_t fieldsSize;
    uint32_t methodsSize;
    uint32_t parametersSize;
};

// Decodes the head at `p`; the caller guarantees its 16 bytes are readable.
inline DirectoryHead decodeDirectoryHead(const uint8_t* p) {
    return DirectoryHead{readU32LE(p), readU32LE(p + 4), readU32LE(p + 8), readU32LE(p + 12)};
}

// Bounded lookups through a DexImage. Each one tests the index against its
// table size and the bytes against the image length (64-bit arithmetic) and
// fails (null or false) instead of reading outside. On a verified image they
// always succeed.
#pragma once

#include <cstdint>

#include "core/dex_image.h"

// True when [offset, offset + size) lies inside the image.
[[nodiscard]] bool imageHasRange(const DexImage* image, uint64_t offset, uint64_t size);
// Pointer to image offset `offset` when `size` bytes from it are inside, else null.
[[nodiscard]] const uint8_t* imageBytes(const DexImage* image, uint64_t offset, uint64_t size);

// Modified UTF-8 text of a string index (zero-terminated inside the image), or null.
[[nodiscard]] const char* stringText(const DexImage* image, uint32_t stringIdx);
// Descriptor text of a type index, or null.
[[nodiscard]] const char* typeDescriptor(const DexImage* image, uint32_t typeIdx);

// A text of the image with its length in bytes (its terminator not counted).
struct TextSpan {
    const char* text;  // null when the text cannot be resolved
    uint32_t length;
};
// The text of a string index with its length, or {null, 0}: the same text as
// stringText, without a second scan for its end.
[[nodiscard]] TextSpan stringSpan(const DexImage* image, uint32_t stringIdx);
// The descriptor of a type index with its length, or {null, 0}.
[[nodiscard]] TextSpan typeDescriptorSpan(const DexImage* image, uint32_t typeIdx);

[[nodiscard]] bool protoIdAt(const DexImage* image, uint32_t protoIdx, ProtoIdItem* out);
[[nodiscard]] bool fieldIdAt(const DexImage* image, uint32_t fieldIdx, FieldIdItem* out);
[[nodiscard]] bool methodIdAt(const DexImage* image, uint32_t methodIdx, MethodIdItem* out);
[[nodiscard]] bool classDefAt(const DexImage* image, uint32_t classDefIdx, ClassDefItem* out);

// A type_list read in place: `size` entries of u16 type indexes at `entries`.
struct TypeListView {
    const uint8_t* entries;
    uint32_t size;
};
// off 0 gives an empty list (true); a list that does not fit gives false.
[[nodiscard]] bool typeListAt(const DexImage* image, uint32_t off, TypeListView* out);
inline uint16_t typeListEntry(const TypeListView& list, uint32_t i) {
    return static_cast<uint16_t>(list.entries[2 * i] | (list.entries[2 * i + 1] << 8));
}

// A code item whose header and instructions lie inside the image.
struct CodeItemView {
    CodeItemHeader header;
    const uint8_t* item;   // start of the code_item
    const uint8_t* insns;  // header.insnsSize code units, inside the image
};
[[nodiscard]] bool codeItemAt(const DexImage* image, uint32_t off, CodeItemView* out);

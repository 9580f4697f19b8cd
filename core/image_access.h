// Bounded lookups through a DexImage. Each one tests the index against its
// table size and the bytes against the image length (64-bit arithmetic) and
// fails (null or false) instead of reading outside. On a verified image they
// always succeed.
#pragma once

#include <cstdint>

#include "core/dex_image.h"
#include "core/string_span_memo.h"

// True when [offset, offset + size) lies inside the image.
[[nodiscard]] bool imageHasRange(const DexImage* image, uint64_t offset, uint64_t size);
// Pointer to image offset `offset` when `size` bytes from it are inside, else null.
[[nodiscard]] const uint8_t* imageBytes(const DexImage* image, uint64_t offset, uint64_t size);

// A text of the image with its length in bytes (its terminator not counted).
struct TextSpan {
    const char* text;  // null when the text cannot be resolved
    uint32_t length;
};

// The lookups found once per index (core/string_span_memo.h); the first call
// for an index, and every call for an index outside the memo or for an image
// without one, resolves it in the image.
[[nodiscard]] TextSpan resolveStringSpan(const DexImage* image, uint32_t stringIdx);
[[nodiscard]] TextSpan resolveTypeDescriptorSpan(const DexImage* image, uint32_t typeIdx);

namespace span_detail {

// True when a memo entry holds a text (it is neither unknown nor
// unresolvable), which it then gives.
inline bool entryText(const DexImage* image, StringSpanEntry entry, TextSpan* out) {
    if (entry.textOff == kSpanUnknown || entry.textOff == kSpanUnresolvable) return false;
    *out = {reinterpret_cast<const char*>(image->pBase + entry.textOff), entry.length};
    return true;
}

// The text of index `idx` of a memo table: read back when the image's memo
// holds it, else from the resolver. Inline, as every operand asks.
template <SpanTable StringSpanMemo::*table, TextSpan (*resolve)(const DexImage*, uint32_t)>
inline TextSpan memoizedSpan(const DexImage* image, uint32_t idx) {
    const StringSpanMemo* memo = existingStringSpanMemo(image);
    TextSpan span;
    if (memo != nullptr && idx < (memo->*table).count &&
        entryText(image, (memo->*table).entries[idx], &span)) {
        return span;
    }
    return resolve(image, idx);
}

}  // namespace span_detail

// The modified UTF-8 text of a string index (zero-terminated inside the
// image) with its length, or {null, 0}.
[[nodiscard]] inline TextSpan stringSpan(const DexImage* image, uint32_t stringIdx) {
    return span_detail::memoizedSpan<&StringSpanMemo::strings, resolveStringSpan>(image, stringIdx);
}
// The descriptor of a type index with its length, or {null, 0}.
[[nodiscard]] inline TextSpan typeDescriptorSpan(const DexImage* image, uint32_t typeIdx) {
    return span_detail::memoizedSpan<&StringSpanMemo::types, resolveTypeDescriptorSpan>(image, typeIdx);
}
// The same texts without their lengths, or null.
[[nodiscard]] inline const char* stringText(const DexImage* image, uint32_t stringIdx) {
    return stringSpan(image, stringIdx).text;
}
[[nodiscard]] inline const char* typeDescriptor(const DexImage* image, uint32_t typeIdx) {
    return typeDescriptorSpan(image, typeIdx).text;
}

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

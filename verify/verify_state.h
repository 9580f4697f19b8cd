// The state every verifier function and every per-item check receives, and
// what all of them share to stay inside the image: the range test and
// cursors over the image.
#pragma once

#include <cstdint>

#include "core/byte_cursor.h"
#include "core/dex_format.h"
#include "core/dex_header.h"

struct DataMap;
struct DexImage;
struct LinkMemo;

// One per verification, owned by verifyDexImage; all fields zero at the start.
// The entry sets pHeader..imageObject, the link-pass driver classSeenBits and
// linkMemo, the section walker lastItem. Checks only read the state
// (linkCheckClassDef sets bits in the bitmap classSeenBits points at, and the
// link checks add what they have found to linkMemo).
struct SwapVerifyState {
    // The image's header_item (its first byte is the image's first byte); null
    // until the header layout has been checked. The decoded copy is in `header`.
    const uint8_t* pHeader;
    const uint8_t* imageBegin;  // first byte of the image
    const uint8_t* imageLimit;  // imageBegin + imageLength
    uint32_t imageLength;       // the actual length given by the caller
    // Offset-to-type table of the data items; created by the map pre-check,
    // filled by the item pass (not to be queried there), complete in the link pass.
    DataMap* dataMap;
    // The verifier's own view over the image, bound after the item pass.
    const DexImage* imageObject;
    // One bit per type index (bit t in word t / 32), only during the class_defs
    // link walk; null otherwise.
    uint32_t* classSeenBits;
    // What the link checks have already found valid (texts, parameter and
    // interface lists), during the link pass only; null otherwise, and null
    // when it could not be allocated (the checks then test everything anew).
    LinkMemo* linkMemo;
    // The item walked just before the current one in the same walk; null for
    // the first item of every walk.
    const uint8_t* lastItem;
    // Decoded copy of the header at pHeader (valid from the moment pHeader is set).
    HeaderItem header;
};

// Offset of an address inside the image from imageBegin. `p` must lie in
// [imageBegin, imageLimit].
inline uint64_t imageOffsetOf(const SwapVerifyState* state, const uint8_t* p) {
    return static_cast<uint64_t>(p - state->imageBegin);
}

// A cursor from image offset `off` to the image end. An offset past the end
// gives a cursor that has already failed, so its first read fails.
inline ByteCursor imageCursorAt(const SwapVerifyState* state, uint64_t off) {
    return ByteCursor::within(state->imageBegin, state->imageLength, off);
}

// Image offset of a cursor over the image.
inline uint64_t cursorOffset(const SwapVerifyState* state, const ByteCursor& in) {
    return imageOffsetOf(state, in.position());
}

// Logs the refusal of imageRangeOk and returns false.
[[nodiscard]] bool imageRangeRefused(uint64_t startOff, uint64_t endOff, const char* label);

// True when start <= end <= imageLength (offsets from imageBegin, 64-bit, so
// a sum never wraps). Otherwise logs at priority 5
// "Bad offset range for %s: 0x%x..0x%x\n" with both offsets truncated to 32
// bits (the values a 32-bit sum would show) and returns false.
[[nodiscard]] inline bool imageRangeOk(const SwapVerifyState* state, uint64_t startOff, uint64_t endOff,
                                       const char* label) {
    if (startOff <= endOff && endOff <= state->imageLength) return true;
    return imageRangeRefused(startOff, endOff, label);
}

// The same test for `size` bytes from `start`, an address inside the image
// ([imageBegin, imageLimit]); no pointer past the image is ever formed.
[[nodiscard]] inline bool imageSpanOk(const SwapVerifyState* state, const uint8_t* start, uint64_t size,
                                      const char* label) {
    const uint64_t startOff = imageOffsetOf(state, start);
    // startOff <= imageLength < 2^32, so the sum can wrap only for sizes no
    // caller forms; clamp it so that such a size still fails.
    const uint64_t endOff = size > UINT64_MAX - startOff ? UINT64_MAX : startOff + size;
    return imageRangeOk(state, startOff, endOff, label);
}

// Small helpers shared by the item checks of the item pass. Every position
// inside the image is a 64-bit offset from imageBegin or a ByteCursor over the
// image (imageCursorAt); a pointer is formed only for an offset that has
// passed a range test (or, for a returned item end that the walker bounds
// itself, as a plain address value).
#pragma once

#include <cstdint>

#include "platform/korvane_log.h"
#include "verify/verify_state.h"

// Address of an offset that is known to lie in [0, imageLength].
inline const uint8_t* imageAt(const SwapVerifyState* state, uint64_t off) { return state->imageBegin + off; }

// The address an item check hands back as the item's end. The walker bounds
// it against the image, so it may lie past imageLimit (an encoded value whose
// numeric payload runs off the end); it is formed as an address value and
// never dereferenced.
inline const uint8_t* itemEndAt(const SwapVerifyState* state, uint64_t off) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(state->imageBegin) +
                                            static_cast<uintptr_t>(off));
}

// True when value < count; otherwise logs the warning that names both.
[[nodiscard]] inline bool indexInBounds(uint32_t value, uint32_t count, const char* valueLabel,
                                        const char* countLabel) {
    if (value < count) return true;
    LOGW("Bad index: %s(%u) > %s(%u)\n", valueLabel, value, countLabel, count);
    return false;
}

// Checks of the encoded_value encoding and the structures built from it
// (encoded_array, encoded_annotation), used by the item checks of
// annotation_item and encoded_array_item. Each returns the address one past
// what it checked, or null after logging the reason.
#pragma once

#include <cstdint>

struct SwapVerifyState;

// Arrays and annotations nest at most this deep below the item's own
// structure; a deeper value is refused with "Encoded value nesting too deep\n".
constexpr uint32_t kMaxEncodedValueDepth = 256;

// `data` lies in [imageBegin, imageLimit].
[[nodiscard]] const uint8_t* checkEncodedValue(const SwapVerifyState* state, const uint8_t* data);
[[nodiscard]] const uint8_t* checkEncodedArray(const SwapVerifyState* state, const uint8_t* data);
[[nodiscard]] const uint8_t* checkEncodedAnnotation(const SwapVerifyState* state, const uint8_t* data);

// Reads a little-endian unsigned number of `size` (1 to 4) bytes at *cursor
// and moves the cursor past it. The bytes must lie in the image ("data..data
// + size"); otherwise nothing is read, the cursor stays and the result is false.
[[nodiscard]] bool readLeIndex(const SwapVerifyState* state, const uint8_t** cursor, uint32_t size,
                               uint32_t* value);

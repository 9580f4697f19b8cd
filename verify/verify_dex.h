// Full structural verification of a plain DEX image ("dex\n").
#pragma once

#include <cstdint>

#include "verify/verify_state.h"

// 0 when the image is accepted, 1 when it is refused. Never writes the image.
// An accepted image has passed the checksum test: its Adler-32 equals the
// stored checksum.
[[nodiscard]] int verifyDexImage(const uint8_t* data, uint32_t length);

// The header lies inside the image, carries the expected endian tag, and its
// link and data areas lie inside the image.
[[nodiscard]] bool checkHeaderLayout(const SwapVerifyState* state, const uint8_t* header);

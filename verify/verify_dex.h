// Full structural verification of a plain DEX image ("dex\n").
#pragma once

#include <cstdint>

#include "verify/passes.h"
#include "verify/verify_state.h"

// 0 when the image is accepted, 1 when it is refused. Never writes the image.
int verifyDexImage(const uint8_t* data, uint32_t length);

// The same verification with another dispatch table for both passes (tests
// inject their own item and link checks).
int verifyDexImageWith(const uint8_t* data, uint32_t length, SectionKindLookup lookup);

// The header lies inside the image, carries the expected endian tag, and its
// link and data areas lie inside the image.
bool checkHeaderLayout(const SwapVerifyState* state, const uint8_t* header);

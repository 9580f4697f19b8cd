// The two passes over the sections of the map list: the item pass (every
// item of every section, in map order) and the link pass (the sections that
// have cross-item checks). Each section is handled as its entry of the
// section-kind table says.
#pragma once

#include <cstdint>

#include "verify/verify_state.h"

// Both take the map list's image offset; the map pre-check has passed. The
// link pass also needs the image view bound in state->imageObject.
[[nodiscard]] bool itemPass(SwapVerifyState* state, uint32_t mapOff);
[[nodiscard]] bool linkPass(SwapVerifyState* state, uint32_t mapOff);

// Number of u32 words of the class bitmap for typeIdsSize type ids (at least 1).
uint64_t classBitmapWords(uint32_t typeIdsSize);

// The two passes over the sections of the map list: the item pass (every
// item of every section, in map order) and the link pass (the sections that
// have cross-item checks).
#pragma once

#include <cstdint>

#include "verify/section_kinds.h"
#include "verify/verify_state.h"

// Both take the map list's image offset; the map pre-check has passed.
bool itemPass(SwapVerifyState* state, uint32_t mapOff);
bool linkPass(SwapVerifyState* state, uint32_t mapOff);

// The same passes with another dispatch table (tests inject their own checks).
using SectionKindLookup = const SectionKind* (*)(uint16_t code);
bool itemPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup);
bool linkPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup);

// Number of u32 words of the class bitmap for typeIdsSize type ids (at least 1).
uint64_t classBitmapWords(uint32_t typeIdsSize);

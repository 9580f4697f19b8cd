// A second way into the verifier, for tests only: the same verification and
// the same passes with another section-kind table, so that the frame (map
// pre-check, walkers, pass drivers) can be driven with checks of the tests'
// own. The program's road, verifyDexImage with itemPass and linkPass, never
// comes through here.
#pragma once

#include <cstdint>

#include "verify/section_kinds.h"
#include "verify/verify_state.h"

// Gives the table entry of a section code, or null for a code outside it.
using SectionKindLookup = const SectionKind* (*)(uint16_t code);

[[nodiscard]] int verifyDexImageWith(const uint8_t* data, uint32_t length, SectionKindLookup lookup);
[[nodiscard]] bool itemPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup);
[[nodiscard]] bool linkPassUsing(SwapVerifyState* state, uint32_t mapOff, SectionKindLookup lookup);

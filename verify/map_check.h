// The map pre-check: the map list alone is tested before any section is
// walked, and the data map is created from its counts.
#pragma once

#include <cstdint>

#include "verify/verify_state.h"

// Bit of a section code in the set of sections seen, or 0 after logging
// "Unknown map item type %04x\n".
[[nodiscard]] uint32_t sectionTypeBit(uint16_t code);

// Tests the map list at image offset mapOff; on success the data map is
// created and stored in state->dataMap (it stays null on failure).
[[nodiscard]] bool vetMapList(SwapVerifyState* state, uint32_t mapOff);

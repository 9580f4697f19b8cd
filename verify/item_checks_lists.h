// The entry-list checks of an annotations directory. Each takes the entry
// count (not 0) and the first entry, and returns the address just past the
// last entry, or null when the list is refused.
#pragma once

#include <cstdint>

struct SwapVerifyState;

[[nodiscard]] const uint8_t* checkFieldAnnotationList(const SwapVerifyState* state, uint32_t count,
                                                      const uint8_t* first);
[[nodiscard]] const uint8_t* checkMethodAnnotationList(const SwapVerifyState* state, uint32_t count,
                                                       const uint8_t* first);
[[nodiscard]] const uint8_t* checkParameterAnnotationList(const SwapVerifyState* state, uint32_t count,
                                                          const uint8_t* first);

// The helpers of the code-item check: the tries and the catch handler list.
#pragma once

#include <cstdint>

struct SwapVerifyState;

// Checks the handler list and the tries of a code item whose triesSize is not
// 0 and whose head and instructions have passed their range tests; returns
// the address one past the handler list, or null.
[[nodiscard]] const uint8_t* checkTriesAndHandlers(const SwapVerifyState* state, const uint8_t* code);

// Checks `handlersSize` handlers starting `firstOff` bytes into the code
// item's handler list, recording each handler's offset (from the list start)
// in `handlerOffs` (room for `handlersSize` entries). Returns the offset just
// past the last handler (never 0 on success), or 0 after logging the reason.
[[nodiscard]] uint32_t checkCatchHandlerList(const SwapVerifyState* state, const uint8_t* code,
                                             uint32_t firstOff, uint32_t handlersSize, uint32_t* handlerOffs);

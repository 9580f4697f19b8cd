#include "verify/verify_state.h"

#include "platform/korvane_log.h"

bool imageRangeOk(const SwapVerifyState* state, uint64_t startOff, uint64_t endOff, const char* label) {
    if (startOff <= endOff && endOff <= state->imageLength) return true;
    LOGW("Bad offset range for %s: 0x%x..0x%x\n", label, static_cast<uint32_t>(startOff),
         static_cast<uint32_t>(endOff));
    return false;
}

bool imageSpanOk(const SwapVerifyState* state, const uint8_t* start, uint64_t size, const char* label) {
    const uint64_t startOff = imageOffsetOf(state, start);
    // startOff <= imageLength < 2^32, so the sum can wrap only for sizes no
    // caller forms; clamp it so that such a size still fails.
    const uint64_t endOff = size > UINT64_MAX - startOff ? UINT64_MAX : startOff + size;
    return imageRangeOk(state, startOff, endOff, label);
}

/*
 * Logs the range that imageRangeOk refused, returning false.
 */
#include "verify/verify_state.h"

#include "platform/korvane_log.h"

bool imageRangeRefused(uint64_t startOff, uint64_t endOff, const char* label) {
    // An end of 0x100000010 prints as 0x10.
    LOGW("Bad offset range for %s: 0x%x..0x%x\n", label, static_cast<uint32_t>(startOff),
         static_cast<uint32_t>(endOff));
    return false;
}

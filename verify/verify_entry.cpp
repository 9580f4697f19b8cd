#include "verify/verify_entry.h"

#include <cstring>

// Interim entry until the structural verifier lands: accepts every image that
// starts with a DEX or optimized-DEX magic and refuses everything else.
int verifyOpenedImage(uint8_t* data, uint32_t length) {
    if (length < 4) return 1;
    if (std::memcmp(data, "dex\n", 4) == 0 || std::memcmp(data, "dey\n", 4) == 0) return 0;
    return 1;
}

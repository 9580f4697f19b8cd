#include "verify/verify_entry.h"

#include "core/dex_header.h"
#include "platform/korvane_log.h"
#include "verify/verify_dex.h"

int verifyOpenedImage(const uint8_t* data, uint32_t length, bool* checksumVerified) {
    if (checksumVerified != nullptr) *checksumVerified = false;
    // The magic is four bytes; nothing shorter can be either kind of image.
    if (length < kMagicSize) {
        LOGE("ERROR: File too short for a DEX magic (%u bytes)\n", length);
        LOGE("ERROR: Byte swap + verify failed\n");
        return 1;
    }
    // An optimized file has been verified when it was made; it is taken as is.
    if (hasMagicBytes(data, kOptMagic)) return 0;
    if (hasMagicBytes(data, kDexMagic)) {
        const int result = verifyDexImage(data, length);
        // Accepted means summed and found equal to the stored checksum.
        if (result == 0 && checksumVerified != nullptr) *checksumVerified = true;
        return result;
    }
    LOGE("ERROR: Bad magic number (0x%02x %02x %02x %02x)\n", static_cast<unsigned>(data[0]),
         static_cast<unsigned>(data[1]), static_cast<unsigned>(data[2]), static_cast<unsigned>(data[3]));
    return 1;
}

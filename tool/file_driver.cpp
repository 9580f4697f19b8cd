#include "tool/file_driver.h"

#include <cstdio>

#include "core/dex_image.h"
#include "fileio/input_open.h"
#include "platform/report_output.h"
#include "tool/dump_settings.h"
#include "tool/report_dispatch.h"

int processInputFile(const char* fileName) {
    if (dumpSettings.announceFiles) {
        out::lit("Processing '");
        out::text(fileName);
        out::lit("'...\n");
    }
    MappedRegion region{};
    // The opener's verification has summed an accepted plain image already;
    // its finding goes to the parse, which then does not sum the bytes again.
    bool checksumVerified = false;
    if (openInputImage(fileName, dumpSettings.tempPath, &region, &checksumVerified) != OpenOk) return -1;
    uint32_t flags = ParseVerifyChecksums | (dumpSettings.tolerateBadChecksum ? ParseKeepGoing : 0u) |
                     (checksumVerified ? ParseImageChecksumVerified : 0u);
    DexImage* image = parseImage(region.data, region.dataLength, flags);
    int result = 0;
    if (image == nullptr) {
        std::fprintf(stderr, "ERROR: DEX parse failed\n");
        result = -1;
    } else if (dumpSettings.verifyOnly) {
        out::lit("Checksum verified\n");
    } else {
        reportDexImage(fileName, image);
    }
    releaseMapping(&region);
    releaseImage(image);
    return result;
}

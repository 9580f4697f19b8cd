#include "tool/file_driver.h"

#include <cstdio>

#include "core/dex_image.h"
#include "fileio/input_open.h"
#include "tool/dump_settings.h"
#include "tool/report_dispatch.h"

int processInputFile(const char* fileName) {
    if (dumpSettings.announceFiles) std::printf("Processing '%s'...\n", fileName);
    MappedRegion region{};
    if (openInputImage(fileName, dumpSettings.tempPath, &region) != OpenOk) return -1;
    uint32_t flags = ParseVerifyChecksums | (dumpSettings.tolerateBadChecksum ? ParseKeepGoing : 0u);
    DexImage* image = parseImage(region.data, region.dataLength, flags);
    int result = 0;
    if (image == nullptr) {
        std::fprintf(stderr, "ERROR: DEX parse failed\n");
        result = -1;
    } else if (dumpSettings.verifyOnly) {
        std::puts("Checksum verified");
    } else {
        reportDexImage(fileName, image);
    }
    releaseMapping(&region);
    releaseImage(image);
    return result;
}

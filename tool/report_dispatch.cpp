#include "tool/report_dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "core/image_access.h"
#include "tool/class_listing.h"
#include "tool/dump_settings.h"
#include "tool/header_reports.h"
#include "tool/register_maps.h"

void reportDexImage(const char* fileName, const DexImage* image) {
    char* openPackageName = nullptr;
    if (dumpSettings.announceFiles) {
        std::printf("Opened '%s', DEX version '%.3s'\n", fileName,
                    reinterpret_cast<const char*>(image->pHeader + 4));
    }
    if (dumpSettings.registerMapsOnly) {
        reportRegisterMapPool(image);
        return;
    }
    if (dumpSettings.wantFileSummary) {
        reportFileHeaders(image);
        reportOptChunks(image);
    }
    if (dumpSettings.layout == LayoutXml) std::puts("<api>");
    // An optimized image is not verified: the listing ends at the first
    // class definition that lies outside the image.
    ClassDefItem classDef;
    for (uint32_t i = 0; i < image->header.classDefsSize && classDefAt(image, i, &classDef); ++i) {
        if (dumpSettings.wantClassHeaders) reportClassDefHeader(image, i);
        reportClass(image, i, &openPackageName);
    }
    if (openPackageName != nullptr) {
        std::puts("</package>");
        std::free(openPackageName);
    }
    if (dumpSettings.layout == LayoutXml) std::puts("</api>");
}

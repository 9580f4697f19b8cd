/*
 * Prints one parsed image: an optional opening line, then either the register maps alone or the
 * optional file summary and the classes in index order, inside a root element for the XML layout.
 */
#include "tool/report_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "core/dex_header.h"
#include "core/image_access.h"
#include "platform/report_output.h"
#include "tool/class_listing.h"
#include "tool/dump_settings.h"
#include "tool/header_reports.h"
#include "tool/register_maps.h"

void reportDexImage(const char* fileName, const DexImage* image) {
    // Shared by all reportClass calls of the loop through its address; what it holds afterwards is
    // released with free, so it must be heap memory from malloc.
    char* openPackageName = nullptr;
    if (dumpSettings.announceFiles) {
        // The version digits of the header, as "%.3s" shows them.
        const char* version = reinterpret_cast<const char*>(image->pHeader + HeaderField::kVersion);
        out::lit("Opened '");
        out::text(fileName);
        out::lit("', DEX version '");
        out::text(version, strnlen(version, 3));
        out::lit("'\n");
    }
    // Leaves before any XML tag is written and while openPackageName is still null, so nothing
    // needs closing or freeing.
    if (dumpSettings.registerMapsOnly) {
        reportRegisterMapPool(image);
        return;
    }
    if (dumpSettings.wantFileSummary) {
        reportFileHeaders(image);
        reportOptChunks(image);
    }
    if (dumpSettings.layout == LayoutXml) out::lit("<api>\n");
    // An optimized image is not verified: the listing ends at the first
    // class definition that lies outside the image.
    ClassDefItem classDef;
    for (uint32_t i = 0; i < image->header.classDefsSize && classDefAt(image, i, &classDef) && !out::failed();
         ++i) {
        if (dumpSettings.wantClassHeaders) reportClassDefHeader(image, i);
        reportClass(image, i, &openPackageName);
    }
    // Also reached when the loop stops early; a package still open must end before the root
    // element around it does.
    if (openPackageName != nullptr) {
        out::lit("</package>\n");
        std::free(openPackageName);
    }
    if (dumpSettings.layout == LayoutXml) out::lit("</api>\n");
}

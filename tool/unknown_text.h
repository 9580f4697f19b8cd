// The placeholder the reports print wherever a reference of the image cannot
// be resolved or a text cannot be built.
#pragma once

#include "core/image_access.h"
#include "platform/report_output.h"

constexpr char kUnknownText[] = "???";

inline const char* orUnknown(const char* text) { return text != nullptr ? text : kUnknownText; }

// Writes an image text, or the placeholder when it cannot be resolved.
inline void writeOrUnknown(TextSpan span) {
    if (span.text != nullptr) {
        out::text(span.text, span.length);
    } else {
        out::lit(kUnknownText);
    }
}

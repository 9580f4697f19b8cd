// The placeholder the reports print wherever a reference of the image cannot
// be resolved or a text cannot be built.
#pragma once

#include "core/image_access.h"
#include "platform/line_writer.h"

constexpr char kUnknownText[] = "???";

inline const char* orUnknown(const char* text) { return text != nullptr ? text : kUnknownText; }

// Writes an image text inside a line, or the placeholder when it cannot be
// resolved.
inline void textOrUnknown(LineWriter& line, TextSpan span) {
    if (span.text != nullptr) {
        line.text(span.text, span.length);
    } else {
        line.lit(kUnknownText);
    }
}

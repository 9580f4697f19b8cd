// The operand texts of field and method references: " Lcls;.name:type" and
// " Lcls;.name:(params)ret", or " ???" when the reference cannot be resolved.
// An image made by parseImage keeps each text once it has been built (a
// per-image memo, bounded in total) and later lines copy it; any other image
// builds the text each time.
#pragma once

#include <cstdint>

#include "core/dex_image.h"
#include "platform/line_writer.h"

// Writes the text that stands between the operands and " // field@".
void writeFieldRefText(LineWriter& line, const DexImage* image, uint32_t fieldIdx);
// Writes the text that stands between the operands and " // method@".
void writeMethodRefText(LineWriter& line, const DexImage* image, uint32_t methodIdx);

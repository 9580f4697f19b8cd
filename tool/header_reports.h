// Plain-text reports of an image's fixed structures on standard output: the
// file summary and chunk list of -f, and the class-definition header of -h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dex_image.h"

// The optimized header (when there is one), then the DEX header.
void reportFileHeaders(const DexImage* image);
// The chunk list of an optimized file; nothing for a plain one.
void reportOptChunks(const DexImage* image);
// The header block of class definition `classIndex` with its member counts.
void reportClassDefHeader(const DexImage* image, uint32_t classIndex);

// Renders 8 magic bytes as printable text ("dex\n035\0" with its escapes)
// into out, which holds at least kMagicTextSize bytes.
constexpr size_t kMagicTextSize = 17;
void renderMagicText(const uint8_t* magic, char* out);

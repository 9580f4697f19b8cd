// Structural verification of an opened image, before it is parsed.
#pragma once

#include <cstdint>

// 0 when the image may be parsed, non-zero when it is refused. Only reads
// the bytes.
[[nodiscard]] int verifyOpenedImage(const uint8_t* data, uint32_t length);

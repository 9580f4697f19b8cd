// Structural verification of an opened image, before it is parsed.
#pragma once

#include <cstdint>

// 0 when the image may be parsed, non-zero when it is refused. Only reads
// the bytes. When `checksumVerified` is given it tells what the verification
// found for the parse of these same bytes: true for an accepted plain image,
// whose sum equals its stored checksum (the parse may then take it with
// ParseImageChecksumVerified); false otherwise, for an optimized file (taken
// unverified) as for a refused image.
[[nodiscard]] int verifyOpenedImage(const uint8_t* data, uint32_t length, bool* checksumVerified = nullptr);

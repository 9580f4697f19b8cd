// The -f and -h header blocks as they must read for given image bytes, for
// the unit tests of the header reports and the end-to-end tests alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"

namespace expected {

// "%d" of a stored 32-bit field: the value as a signed 32-bit number.
std::string dec(uint32_t v);
// The value through `format`, a printf format with one unsigned conversion.
std::string hex(const char* format, uint32_t v);
// An offset field: "%d (0x%06x)".
std::string offsetText(uint32_t v);

// The "DEX file header:" block, with its closing empty line, of the image
// that starts at `at` in `bytes`.
std::string dexHeaderBlock(const std::vector<uint8_t>& bytes, size_t at);

// The "Optimized DEX file header:" block, with its closing empty line, of an
// optimized file whose header holds `h` (its magic "dey\n036\0").
std::string optHeaderBlock(const fixture::OptHeaderFields& h);

// The "Class #N header:" block, with its closing empty line, of class `cls`
// of `dex`, whose image starts at `at` in `bytes`; `counts` are the static
// field, instance field, direct method and virtual method counts.
std::string classDefBlock(const fixture::BuiltDex& dex, const std::vector<uint8_t>& bytes, size_t at,
                          const std::string& cls, const uint32_t counts[4]);

}  // namespace expected

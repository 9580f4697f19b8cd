#include "disasm/fixed_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/report_output.h"

namespace {

// An integral value below 10^18 prints as its exact integer and six zero
// decimals (a negative zero keeps its sign); everything else is left to the
// C library, whose text this must be.
size_t formatFixed(char* p, double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e18 && v == std::trunc(v)) {
        const int64_t whole = static_cast<int64_t>(v);
        char* at = p;
        if (whole == 0 && std::signbit(v)) *at++ = '-';
        at = out::putDecimal(at, whole);
        std::memcpy(at, ".000000", 7);
        return static_cast<size_t>(at + 7 - p);
    }
    const int n = std::snprintf(p, kFixedTextRoom, "%f", v);
    return n > 0 && static_cast<size_t>(n) < kFixedTextRoom ? static_cast<size_t>(n) : 0;
}

}  // namespace

char* putFixedText(char* p, double v) { return p + formatFixed(p, v); }

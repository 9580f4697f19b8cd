#include "disasm/float_literal_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/number_text.h"

// An integral value: a sign, at most 18 digits and ".000000".
static_assert(1 + 18 + 7 <= kFloatLiteralTextRoom, "an integral text fits the room");

// An integral value below 10^18 prints as its exact integer and six zero
// decimals (a negative zero keeps its sign); everything else is left to the
// C library, whose text this must be.
char* putFloatLiteralText(char* p, double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e18 && v == std::trunc(v)) {
        const int64_t whole = static_cast<int64_t>(v);
        if (whole == 0 && std::signbit(v)) *p++ = '-';
        p = putDecimal(p, whole);
        std::memcpy(p, ".000000", 7);
        return p + 7;
    }
    const int n = std::snprintf(p, kFloatLiteralTextRoom, "%f", v);
    return n > 0 && static_cast<size_t>(n) < kFloatLiteralTextRoom ? p + n : p;
}

#include "disasm/line_writer.h"

#include <cmath>

// An integral value below 10^18 prints as its exact integer and six zero
// decimals (a negative zero keeps its sign); everything else is left to the C
// library, whose text this must be.
void LineWriter::fixed(double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e18 && v == std::trunc(v)) {
        const int64_t whole = static_cast<int64_t>(v);
        if (whole == 0 && std::signbit(v)) put('-');
        dec(whole);
        lit(".000000");
        return;
    }
    // The longest "%f" text of a double (about 1.8e308) has 317 characters.
    reserve(kFloatRoom);
    int n = std::snprintf(buf_ + len_, kFloatRoom, "%f", v);
    if (n > 0 && static_cast<size_t>(n) < kFloatRoom) len_ += static_cast<size_t>(n);
}

#include "disasm/fixed_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/number_text.h"

namespace {

// A small direct-mapped cache of short texts. The text of a bit pattern
// never changes, so the cache lives for the whole run.
constexpr size_t kCachedTextMax = 23;
constexpr unsigned kCacheBits = 6;

struct CachedText {
    uint64_t bits;
    char text[kCachedTextMax];
    uint8_t length;  // 0: the entry is empty
};

CachedText cache[1u << kCacheBits];

// A cached text is copied into the room as its whole slot.
static_assert(kCachedTextMax <= kFixedTextRoom, "a cached slot fits the room");
// An integral value: a sign, at most 18 digits and ".000000".
static_assert(1 + 18 + 7 <= kFixedTextRoom, "an integral text fits the room");

CachedText& cacheEntry(uint64_t bits) { return cache[(bits * 0x9e3779b97f4a7c15ull) >> (64 - kCacheBits)]; }

// An integral value below 10^18 prints as its exact integer and six zero
// decimals (a negative zero keeps its sign); everything else is left to the
// C library, whose text this must be.
size_t formatFixed(char* p, double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e18 && v == std::trunc(v)) {
        const int64_t whole = static_cast<int64_t>(v);
        char* at = p;
        if (whole == 0 && std::signbit(v)) *at++ = '-';
        at = putDecimal(at, whole);
        std::memcpy(at, ".000000", 7);
        return static_cast<size_t>(at + 7 - p);
    }
    const int n = std::snprintf(p, kFixedTextRoom, "%f", v);
    return n > 0 && static_cast<size_t>(n) < kFixedTextRoom ? static_cast<size_t>(n) : 0;
}

}  // namespace

char* putFixedText(char* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    CachedText& entry = cacheEntry(bits);
    if (entry.length != 0 && entry.bits == bits) {
        // The room holds far more than a cached text: copy the whole slot.
        std::memcpy(p, entry.text, kCachedTextMax);
        return p + entry.length;
    }
    const size_t n = formatFixed(p, v);
    if (n != 0 && n <= kCachedTextMax) {
        entry.bits = bits;
        std::memcpy(entry.text, p, n);
        entry.length = static_cast<uint8_t>(n);
    }
    return p + n;
}

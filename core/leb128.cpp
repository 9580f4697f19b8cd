#include "core/leb128.h"

namespace leb_detail {

template <bool kStrictFifth>
uint32_t decodeNearLimit(const uint8_t** cur, const uint8_t* limit, bool* ok, int* used) {
    const uint8_t* p = *cur;
    uint32_t value = 0;
    int n = 0;
    for (;;) {
        if (p >= limit) {
            *ok = false;
            break;
        }
        uint32_t b = *p++;
        if (n == 4) {
            // Only the low four bits fit; the top bit is never followed.
            value |= b << 28;
            if (kStrictFifth && b > 0x0f) *ok = false;
            n = 5;
            break;
        }
        value |= (b & 0x7f) << (7 * n);
        ++n;
        if ((b & 0x80) == 0) break;
    }
    *cur = p;
    *used = n;
    return value;
}

// The checked readers and the bounded readers.
template uint32_t decodeNearLimit<true>(const uint8_t**, const uint8_t*, bool*, int*);
template uint32_t decodeNearLimit<false>(const uint8_t**, const uint8_t*, bool*, int*);

}  // namespace leb_detail

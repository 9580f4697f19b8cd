#include "core/leb128.h"

namespace {

// Shared decoder. With `bounded`, it never reads at or past a non-null
// `limit` and clears *ok when the value would need such a byte. With
// `strictFifth`, a fifth byte above 0x0f clears *ok too. *ok is only ever
// cleared. Returns the raw 32-bit value and the number of bytes taken in *used.
uint32_t decodeLeb(const uint8_t** cur, const uint8_t* limit, bool* ok, bool bounded, bool strictFifth,
                   int* used) {
    const uint8_t* p = *cur;
    uint32_t value = 0;
    int n = 0;
    for (;;) {
        if (bounded && limit != nullptr && p >= limit) {
            *ok = false;
            break;
        }
        uint32_t b = *p++;
        if (n == 4) {
            // Only the low four bits fit; the top bit is never followed.
            value |= b << 28;
            if (strictFifth && b > 0x0f) *ok = false;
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

int32_t signExtend(uint32_t value, int used) {
    if (used <= 0 || used >= 5) return static_cast<int32_t>(value);
    int bits = 7 * used;  // sign bit is bit (bits - 1)
    uint32_t signBit = 1u << (bits - 1);
    uint32_t mask = (1u << bits) - 1;
    value &= mask;
    if (value & signBit) value |= ~mask;
    // Two's-complement reinterpretation without implementation-defined casts.
    return value <= 0x7fffffffu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

}  // namespace

uint32_t readUlebChecked(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    return decodeLeb(cur, limit, ok, true, true, &used);
}

int32_t readSlebChecked(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    uint32_t raw = decodeLeb(cur, limit, ok, true, true, &used);
    return signExtend(raw, used);
}

uint32_t readUlebWithin(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    return decodeLeb(cur, limit, ok, true, false, &used);
}

int32_t readSlebWithin(const uint8_t** cur, const uint8_t* limit, bool* ok) {
    int used = 0;
    uint32_t raw = decodeLeb(cur, limit, ok, true, false, &used);
    return signExtend(raw, used);
}

uint32_t readUleb128(const uint8_t** cur) {
    int used = 0;
    return decodeLeb(cur, nullptr, nullptr, false, false, &used);
}

int32_t readSleb128(const uint8_t** cur) {
    int used = 0;
    uint32_t raw = decodeLeb(cur, nullptr, nullptr, false, false, &used);
    return signExtend(raw, used);
}

bool ulebRunFits(const uint8_t* start, const uint8_t* limit, uint32_t count) {
    const uint8_t* p = start;
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i) readUlebChecked(&p, limit, &ok);
    return ok;
}

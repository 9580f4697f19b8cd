#include "core/modified_utf8.h"

bool decodeModifiedUtf8Unit(const char** cursor, uint16_t* unit) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    unsigned lead = p[0];
    if (lead == 0) {
        *unit = 0;
        return false;
    }
    if (lead < 0x80) {
        *unit = static_cast<uint16_t>(lead);
        *cursor = reinterpret_cast<const char*>(p + 1);
        return true;
    }

    // Multi-byte unit: gather the continuation bytes one at a time, stopping
    // on a terminator so that nothing after it is ever read.
    int continuations = (lead & 0x20) == 0 ? 1 : 2;
    unsigned value = (continuations == 1) ? (lead & 0x1F) : (lead & 0x0F);
    const unsigned char* q = p + 1;
    for (int i = 0; i < continuations; ++i) {
        unsigned next = *q;
        if (next == 0) {
            *unit = static_cast<uint16_t>(value);
            *cursor = reinterpret_cast<const char*>(q);
            return false;
        }
        value = (value << 6) | (next & 0x3F);
        ++q;
    }
    *unit = static_cast<uint16_t>(value);
    *cursor = reinterpret_cast<const char*>(q);
    return true;
}

int compareModifiedUtf8(const char* a, const char* b) {
    for (;;) {
        // Equal ASCII characters (0x01 to 0x7F) are equal one-byte units.
        while (*a == *b && static_cast<unsigned char>(*a) - 1u < 0x7Fu) {
            ++a;
            ++b;
        }
        if (*a == '\0') {
            return *b == '\0' ? 0 : -1;
        }
        if (*b == '\0') {
            return 1;
        }
        uint16_t unitA = 0;
        uint16_t unitB = 0;
        // A unit cut short by the terminator leaves its cursor on the zero and
        // its gathered bits in the unit: they are compared, and the next round
        // sees the end of that text, so the verdict is not needed here.
        (void)decodeModifiedUtf8Unit(&a, &unitA);
        (void)decodeModifiedUtf8Unit(&b, &unitB);
        if (unitA != unitB) {
            return static_cast<int>(unitA) - static_cast<int>(unitB);
        }
    }
}

// The reports' line formatter: the pieces of a line are written straight into
// room reserved in the output layer's buffer and committed when the writer
// goes away, so that a line costs no allocation, no printf call and no write
// of its own. Every piece is bounded by the room it was given; a text longer
// than the room goes to the output layer on its own and the line goes on
// after it. A writer is done (gone) before anything else writes, standard
// error included, so that the output keeps its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/report_output.h"

// "00" to "ff": the two lowercase hex digits of each byte value.
struct HexPairTable {
    char text[512];
};
constexpr HexPairTable makeHexPairTable() {
    constexpr char kDigits[] = "0123456789abcdef";
    HexPairTable table{};
    for (int i = 0; i < 256; ++i) {
        table.text[2 * i] = kDigits[i >> 4];
        table.text[2 * i + 1] = kDigits[i & 0xf];
    }
    return table;
}
inline constexpr HexPairTable kHexPairs = makeHexPairTable();

// "%02x" of a byte at p; returns the new end.
inline char* putHexByte(char* p, uint32_t byte) {
    std::memcpy(p, kHexPairs.text + 2 * (byte & 0xff), 2);
    return p + 2;
}
// "%04x" of a 32-bit value.
inline char* putHex4(char* p, uint32_t v) {
    if (v > 0xffff) return out::putHex(p, v, 4);
    return putHexByte(putHexByte(p, v >> 8), v);
}
// "%06x" of a 32-bit value.
inline char* putHex6(char* p, uint32_t v) {
    if (v > 0xffffff) return out::putHex(p, v, 6);
    return putHexByte(putHexByte(putHexByte(p, v >> 16), v >> 8), v);
}
// "%0Nx" / "%0Nllx" with N = minDigits (1 for plain "%x"): the widths the
// disassembler prints most take their digits a pair at a time.
inline char* putHexMin(char* p, uint64_t v, int minDigits) {
    if (v <= 0xff && minDigits <= 2) {
        if (v < 0x10 && minDigits == 1) {
            *p = kHexPairs.text[2 * v + 1];
            return p + 1;
        }
        return putHexByte(p, static_cast<uint32_t>(v));
    }
    if (v <= 0xffff && minDigits <= 4 && (v > 0xfff || minDigits == 4))
        return putHex4(p, static_cast<uint32_t>(v));
    if (v <= 0xffffffff && minDigits == 8) {
        return putHex4(putHex4(p, static_cast<uint32_t>(v >> 16)), static_cast<uint32_t>(v & 0xffff));
    }
    return out::putHex(p, v, minDigits);
}
// "v%d" of a register number (printed as a signed 32-bit value).
inline char* putRegister(char* p, uint32_t r) {
    *p++ = 'v';
    if (r < 10) {
        *p = static_cast<char>('0' + r);
        return p + 1;
    }
    if (r < 100) {
        std::memcpy(p, out::kDecimalPairs + 2 * r, 2);
        return p + 2;
    }
    return out::putDecimal(p, static_cast<int32_t>(r));
}

// Each numeric form prints exactly what the printf conversion in its comment
// would print. The writer commits what it holds when it goes away. The
// per-piece writers are forced inline: called per instruction and per line
// with constant widths and literals, they fold into a few stores.
class LineWriter {
public:
    // Room taken from the output layer at a time: every usual line fits.
    static constexpr size_t kRoom = 1024;

    LineWriter() : pos_(out::reserve(kRoom)), end_(pos_ + kRoom) {}
    ~LineWriter() { out::commit(pos_); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Room for n more bytes (n <= kRoom) at the returned address; the caller
    // writes them and hands the new end to advance().
    char* room(size_t n) {
        if (static_cast<size_t>(end_ - pos_) < n) spill(n);
        return pos_;
    }
    void advance(char* newEnd) { pos_ = newEnd; }

    [[gnu::always_inline]] void put(char c) {
        *room(1) = c;
        ++pos_;
    }

    // A literal text: its length is known here, so the copy is too.
    template <size_t N>
    [[gnu::always_inline]] void lit(const char (&s)[N]) {
        constexpr size_t n = N - 1;
        if (n > static_cast<size_t>(end_ - pos_)) {
            longText(s, n);
            return;
        }
        std::memcpy(pos_, s, n);
        pos_ += n;
    }

    // `n` bytes of a text, printed as they are.
    [[gnu::always_inline]] void text(const char* s, size_t n) {
        if (n > static_cast<size_t>(end_ - pos_)) {
            longText(s, n);
            return;
        }
        std::memcpy(pos_, s, n);
        pos_ += n;
    }
    // A zero-terminated text.
    void text(const char* s) { text(s, std::strlen(s)); }

    // "%0Nx" / "%0Nllx" with N = minDigits (1 for plain "%x").
    [[gnu::always_inline]] void hex(uint64_t v, int minDigits) {
        advance(putHexMin(room(out::kNumberRoom), v, minDigits));
    }

    // "%d" / "%lld"; the small counts and indexes the reports print most take
    // their digits from the pair table.
    [[gnu::always_inline]] void dec(int64_t v) {
        char* p = room(out::kNumberRoom);
        if (v >= 0 && v < 10) {
            *p = static_cast<char>('0' + v);
            advance(p + 1);
        } else if (v >= 10 && v < 100) {
            std::memcpy(p, out::kDecimalPairs + 2 * v, 2);
            advance(p + 2);
        } else {
            advance(out::putDecimal(p, v));
        }
    }

    // " v%d".
    [[gnu::always_inline]] void reg(uint32_t r) {
        char* p = room(out::kNumberRoom);
        *p = ' ';
        advance(putRegister(p + 1, r));
    }

private:
    // Commits what is written and takes fresh room for at least n bytes.
    void spill(size_t n);
    // A text that does not fit the room left.
    void longText(const char* s, size_t n);

    char* pos_;
    char* end_;
};

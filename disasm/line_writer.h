// The disassembler's line formatter: one output line built in a stack buffer
// and handed to stdout in one write, so that the walk makes no allocation and
// no printf call per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Each numeric form prints exactly what the printf conversion in its comment
// would print. Whatever is still buffered goes out on flush() and when the
// writer goes away; the caller ends the line.
class LineWriter {
public:
    static constexpr char kHexDigits[] = "0123456789abcdef";

    LineWriter() = default;
    ~LineWriter() { flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void put(char c) {
        reserve(1);
        buf_[len_++] = c;
    }

    // A literal text.
    template <size_t N>
    void lit(const char (&s)[N]) {
        bytes(s, N - 1);
    }

    // A zero-terminated text from the image, printed as its bytes.
    void text(const char* s) { bytes(s, std::strlen(s)); }

    // "%0Nx" with N = minDigits (1 for plain "%x") of a 32-bit value.
    void hex(uint32_t v, int minDigits) { hex64(v, minDigits); }

    // Room for n more characters, written by the caller through the pointer.
    // n is at most the buffer's capacity.
    char* raw(size_t n) {
        reserve(n);
        char* at = buf_ + len_;
        len_ += n;
        return at;
    }

    // "%0Nllx" of a 64-bit value.
    void hex64(uint64_t v, int minDigits) {
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = kHexDigits[v & 0xf];
            v >>= 4;
        } while (v != 0);
        reserve(static_cast<size_t>(n > minDigits ? n : minDigits));
        for (int i = n; i < minDigits; ++i) buf_[len_++] = '0';
        while (n > 0) buf_[len_++] = tmp[--n];
    }

    // "%d" / "%lld".
    void dec(int64_t v) {
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        reserve(static_cast<size_t>(n) + 1);
        if (v < 0) buf_[len_++] = '-';
        while (n > 0) buf_[len_++] = tmp[--n];
    }

    // " v%d".
    void reg(uint32_t r) {
        lit(" v");
        dec(static_cast<int32_t>(r));
    }

    // "%f".
    void fixed(double v);

    // Writes out the text so far.
    void flush() {
        if (len_ != 0) std::fwrite(buf_, 1, len_, stdout);
        len_ = 0;
    }

private:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kFloatRoom = 400;

    void reserve(size_t n) {
        if (len_ + n > kCapacity) flush();
    }

    void bytes(const char* s, size_t n) {
        if (len_ + n > kCapacity) {
            flush();
            // A text longer than the buffer goes out directly.
            if (n > kCapacity) {
                std::fwrite(s, 1, n, stdout);
                return;
            }
        }
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
    }

    char buf_[kCapacity];
    size_t len_ = 0;
};

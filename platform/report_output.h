// The one writer of standard output: our stand-in for the C library's stdout
// stream. Reports append text and numbers to one buffer, which goes out in
// large blocks to a pipe or a file and line by line to a terminal, so that a
// diagnostic on standard error shows up next to the report lines it belongs
// to. The appenders print exactly what the printf conversion named in their
// comment prints; rare lines use out::printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/types.h>

#include "platform/number_text.h"

namespace out {

// Bytes the buffer holds; the largest run reserve() can hand out.
constexpr size_t kCapacity = 256 * 1024;

namespace detail {
// Block: bytes go out when the buffer is full or flushed. Line: every line
// goes out as it ends. Direct, outside a run (a test that calls a report on
// its own): every piece goes on to the C library's stdout at once.
enum class Mode : uint8_t { Block, Line, Direct };
struct Buffer {
    char* pos;
    char* end;
    Mode mode;
};
extern Buffer buffer;
// Writes the buffered bytes so that `n` more fit.
void makeRoom(size_t n);
// Line and direct modes: writes out what the mode wants written now.
void writeEagerly();
// A text longer than the buffer: the buffer, then the text, go out directly.
void writeLong(const char* text, size_t n);
}  // namespace detail

// Starts a run on descriptor `fd`: line by line when `lineMode`, else in
// blocks (a pipe is also asked for a larger buffer, best effort).
void begin(int fd, bool lineMode);
// The call that hands a run's bytes to the descriptor, with write(2)'s
// contract. Tests and the fuzz targets put a bounded sink in its place; null
// restores write(2).
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t n);
void setWriteFunction(WriteFunction write);
// Writes out what is buffered. A failed write is remembered, not reported.
void flush();
// True once a write of this run has failed. What follows would be lost too,
// so a report stops at its next class, method or try block (the next file
// is still opened and checked); the failure is reported when the run ends.
[[nodiscard]] bool failed();
// Flushes and ends the run: 0 when every write succeeded, else the error
// number of the last failed write (EIO when the system gave none). Until the
// next begin(), output goes on directly.
[[nodiscard]] int finish();

// Room for `n` bytes (n <= kCapacity) at the returned address; the caller
// writes them and hands the new end to commit().
inline char* reserve(size_t n) {
    detail::Buffer& b = detail::buffer;
    if (static_cast<size_t>(b.end - b.pos) < n) detail::makeRoom(n);
    return b.pos;
}
inline void commit(char* newEnd) {
    detail::Buffer& b = detail::buffer;
    b.pos = newEnd;
    if (b.mode != detail::Mode::Block) detail::writeEagerly();
}

// "%s" of `n` bytes.
inline void text(const char* s, size_t n) {
    if (n > kCapacity) {
        detail::writeLong(s, n);
        return;
    }
    char* p = reserve(n);
    std::memcpy(p, s, n);
    commit(p + n);
}
// "%s" of a zero-terminated text.
inline void text(const char* s) { text(s, std::strlen(s)); }
// A literal.
template <size_t N>
inline void lit(const char (&s)[N]) {
    text(s, N - 1);
}
// "%c".
inline void ch(char c) {
    char* p = reserve(1);
    *p = c;
    commit(p + 1);
}
inline void newline() { ch('\n'); }

// "%0Nx" of a value (minDigits 1 for "%x").
inline void hex(uint64_t v, int minDigits) { commit(putHex(reserve(kNumberRoom), v, minDigits)); }
// "%d" of a signed value (an unsigned 32-bit field is printed through int32_t).
inline void dec(int64_t v) { commit(putDecimal(reserve(kNumberRoom), v)); }

// Any other line: formatted as printf would.
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace out

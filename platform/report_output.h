// The one writer of standard output: our stand-in for the C library's stdout
// stream. Reports append text and numbers to one buffer, which goes out in
// large blocks to a pipe or a file and line by line to a terminal, so that a
// diagnostic on standard error shows up next to the report lines it belongs
// to. The appenders print exactly what the printf conversion named in their
// comment prints; rare lines use out::printf.
#pragma once

#include <cassert>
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

#ifndef NDEBUG
// What the checked builds know of the writers. While a LineWriter is open,
// its line lies in room it reserved and has not committed: anything else
// written then would land inside that line. A reservation ends where its
// `n` bytes end.
struct WriterChecks {
    bool writerOpen;
    char* reservedEnd;
};
extern WriterChecks writerChecks;
#endif

// Every writer but the line writer (which holds the flag) asserts that no
// line writer is open; the checks cost nothing in Release.
inline void assertNoWriter() {
    assert(!writerChecks.writerOpen && "nothing writes while a LineWriter is open");
}
inline void openWriter() {
    assertNoWriter();
#ifndef NDEBUG
    writerChecks.writerOpen = true;
#endif
}
inline void closeWriter() {
#ifndef NDEBUG
    writerChecks.writerOpen = false;
#endif
}

// reserve() and commit() without the writer check: the line writer's own
// use, and the layer's.
inline char* reserve(size_t n) {
    assert(n <= kCapacity && "a reservation fits the buffer");
    Buffer& b = buffer;
    if (static_cast<size_t>(b.end - b.pos) < n) makeRoom(n);
#ifndef NDEBUG
    writerChecks.reservedEnd = b.pos + n;
#endif
    return b.pos;
}
inline void commit(char* newEnd) {
    Buffer& b = buffer;
    assert(newEnd >= b.pos && newEnd <= writerChecks.reservedEnd && "a commit ends inside its reservation");
    b.pos = newEnd;
    if (b.mode != Mode::Block) writeEagerly();
}
// out::text() without the writer check.
inline void text(const char* s, size_t n) {
    if (n > kCapacity) {
        writeLong(s, n);
        return;
    }
    char* p = reserve(n);
    std::memcpy(p, s, n);
    commit(p + n);
}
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
// writes at most `n` and hands the new end to commit(). Nothing else writes
// in between.
inline char* reserve(size_t n) {
    detail::assertNoWriter();
    return detail::reserve(n);
}
inline void commit(char* newEnd) {
    detail::assertNoWriter();
    detail::commit(newEnd);
}

// "%s" of `n` bytes.
inline void text(const char* s, size_t n) {
    detail::assertNoWriter();
    detail::text(s, n);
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

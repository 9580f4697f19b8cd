// The reports' line formatter: the pieces of a line are written straight into
// room reserved in the output layer's buffer and committed when the writer
// goes away, so that a line costs no allocation, no printf call and no write
// of its own. Every piece is bounded by the room it was given; a text longer
// than the room goes to the output layer on its own and the line goes on
// after it. A writer is done (gone) before anything else writes, standard
// error included, so that the output keeps its order; the checked builds
// assert that nothing else writes to the output layer while a writer is open
// and that every piece stays inside the room it was given.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/number_text.h"
#include "platform/report_output.h"

// Each numeric form prints exactly what the printf conversion in its comment
// would print. The writer commits what it holds when it goes away. The
// per-piece writers are forced inline: called per instruction and per line
// with constant widths and literals, they fold into a few stores.
class LineWriter {
public:
    // Room taken from the output layer at a time: every usual line fits.
    static constexpr size_t kRoom = 1024;

    LineWriter() {
        out::detail::openWriter();
        pos_ = out::detail::reserve(kRoom);
        end_ = pos_ + kRoom;
    }
    ~LineWriter() {
        out::detail::commit(pos_);
        out::detail::closeWriter();
    }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Room for n more bytes (n <= kRoom) at the returned address; the caller
    // writes at most n and hands the new end to advance().
    char* room(size_t n) {
        if (static_cast<size_t>(end_ - pos_) < n) spill(n);
#ifndef NDEBUG
        roomEnd_ = pos_ + n;
#endif
        return pos_;
    }
    void advance(char* newEnd) {
        assert(newEnd >= pos_ && newEnd <= roomEnd_ && "a piece ends inside the room it was given");
        pos_ = newEnd;
    }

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
        advance(putHexMin(room(kNumberRoom), v, minDigits));
    }

    // "%d" / "%lld".
    [[gnu::always_inline]] void dec(int64_t v) { advance(putDecimalFast(room(kNumberRoom), v)); }

private:
    // Commits what is written and takes fresh room for at least n bytes.
    void spill(size_t n);
    // A text that does not fit the room left.
    void longText(const char* s, size_t n);

    char* pos_;
    char* end_;
#ifndef NDEBUG
    // The end of the room the last room() call gave.
    char* roomEnd_ = nullptr;
#endif
};

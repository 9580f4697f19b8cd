// Report lines assembled in one reservation of the output layer: literals,
// numbers and short image texts are copied straight in; a long text goes out
// through out::text on its own, and the line goes on after it. A writer is
// committed before anything else writes, standard error included, so that the
// output keeps its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/image_access.h"
#include "platform/report_output.h"
#include "tool/unknown_text.h"

class OutputLines {
public:
    // `fixedRoom`: what the literals and numbers take, of all the lines
    // written, or of each line when every line begins with nextLine().
    explicit OutputLines(size_t fixedRoom) : fixedRoom_(fixedRoom) { open(fixedRoom + kTextRoom); }
    ~OutputLines() { out::commit(p_); }
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    // Makes room for one more line of the fixed room.
    void nextLine() {
        if (static_cast<size_t>(end_ - p_) >= fixedRoom_) return;
        out::commit(p_);
        open(fixedRoom_ + kTextRoom);
    }

    template <size_t N>
    void lit(const char (&s)[N]) {
        std::memcpy(p_, s, N - 1);
        p_ += N - 1;
    }
    void ch(char c) { *p_++ = c; }

    // "%s" of `n` bytes.
    void text(const char* s, size_t n) {
        // The room left must still hold every fixed piece after the text.
        if (n + fixedRoom_ <= static_cast<size_t>(end_ - p_)) {
            std::memcpy(p_, s, n);
            p_ += n;
            return;
        }
        out::commit(p_);
        out::text(s, n);
        open(fixedRoom_);
    }
    // "%s" of a zero-terminated text.
    void text(const char* s) { text(s, std::strlen(s)); }
    // An image text, or the placeholder when it cannot be resolved.
    void textOrUnknown(TextSpan span) {
        if (span.text != nullptr) {
            text(span.text, span.length);
        } else {
            lit(kUnknownText);
        }
    }

    // "%d" of a signed value (an unsigned 32-bit field is passed as int32_t).
    void dec(int64_t v) {
        if (v >= 0 && v < 100) {
            if (v < 10) {
                *p_++ = static_cast<char>('0' + v);
            } else {
                std::memcpy(p_, &out::kDecimalPairs[2 * v], 2);
                p_ += 2;
            }
            return;
        }
        p_ = out::putDecimal(p_, v);
    }
    // "%04x".
    void hex4(uint32_t v) {
        if (v > 0xffff) {
            p_ = out::putHex(p_, v, 4);
            return;
        }
        p_[0] = out::kHexDigits[v >> 12];
        p_[1] = out::kHexDigits[(v >> 8) & 0xf];
        p_[2] = out::kHexDigits[(v >> 4) & 0xf];
        p_[3] = out::kHexDigits[v & 0xf];
        p_ += 4;
    }
    // "%0Nx" (minDigits 1 for "%x").
    void hex(uint64_t v, int minDigits) { p_ = out::putHex(p_, v, minDigits); }

    // Where the caller writes bytes itself (counted in the fixed room); the
    // new end goes to advance().
    char* at() { return p_; }
    void advance(char* newEnd) { p_ = newEnd; }

private:
    // Image texts up to this length (together) are copied into the line.
    static constexpr size_t kTextRoom = 1024;

    void open(size_t room) {
        p_ = out::reserve(room);
        end_ = p_ + room;
    }

    size_t fixedRoom_;
    char* p_;
    char* end_;
};

#include "platform/line_writer.h"

void LineWriter::spill(size_t n) {
    out::detail::commit(pos_);
    const size_t size = n > kRoom ? n : kRoom;
    pos_ = out::detail::reserve(size);
    end_ = pos_ + size;
}

void LineWriter::longText(const char* s, size_t n) {
    if (n <= kRoom) {
        spill(n);
        std::memcpy(pos_, s, n);
        pos_ += n;
        return;
    }
    // Longer than any room: it goes to the output layer on its own.
    out::detail::commit(pos_);
    out::detail::text(s, n);
    pos_ = out::detail::reserve(kRoom);
    end_ = pos_ + kRoom;
}

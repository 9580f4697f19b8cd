// Reads from an archive or an extraction input are repeated at once when a
// signal interrupts them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

[[nodiscard]] inline ssize_t readRetryingEintr(int fd, void* buffer, size_t count) {
    ssize_t n;
    do {
        n = read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

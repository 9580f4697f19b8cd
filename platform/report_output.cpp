#include "platform/report_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace out {

namespace {

char storage[kCapacity];
int outputFd = STDOUT_FILENO;
int lastError = 0;
WriteFunction writeFunction = ::write;

// A pipe's default 64 KiB make the writer wait on the reader every few
// blocks; a larger one is asked for and silently done without.
constexpr int kPipeSize = 1 << 20;

// Waits until the descriptor takes bytes again (a non-blocking pipe or
// socket whose reader is slow); false, with errno set, when poll fails.
bool waitUntilWritable(int fd) {
    for (;;) {
        struct pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Writes all `n` bytes, repeating interrupted and partial writes, and waiting
// when a non-blocking descriptor is full. A write that fails, or moves
// nothing, is remembered and the bytes are dropped. Outside a run the bytes go
// on to the C library's stdout.
void writeAll(const char* data, size_t n) {
    if (detail::buffer.mode == detail::Mode::Direct) {
        if (n > 0) std::fwrite(data, 1, n, stdout);
        return;
    }
    while (n > 0) {
        errno = 0;
        const ssize_t written = writeFunction(outputFd, data, n);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(outputFd)) continue;
        if (written <= 0) {
            lastError = (written < 0 && errno != 0) ? errno : EIO;
            return;
        }
        data += written;
        n -= static_cast<size_t>(written);
    }
}

}  // namespace

namespace detail {

Buffer buffer = {storage, storage + kCapacity, Mode::Direct};
#ifndef NDEBUG
WriterChecks writerChecks = {false, nullptr};
#endif

void makeRoom(size_t /*n*/) { flush(); }

namespace {

void writeCompleteLines() {
    const char* last =
        static_cast<const char*>(memrchr(storage, '\n', static_cast<size_t>(buffer.pos - storage)));
    if (last == nullptr) return;
    const size_t lineBytes = static_cast<size_t>(last + 1 - storage);
    writeAll(storage, lineBytes);
    const size_t rest = static_cast<size_t>(buffer.pos - (last + 1));
    std::memmove(storage, last + 1, rest);
    buffer.pos = storage + rest;
}

}  // namespace

void writeEagerly() {
    if (buffer.mode == Mode::Line) {
        writeCompleteLines();
    } else {
        flush();
    }
}

void writeLong(const char* text, size_t n) {
    flush();
    if (buffer.mode != Mode::Line) {
        writeAll(text, n);
        return;
    }
    // A terminal still gets whole lines: everything up to the last newline
    // goes out now; the rest waits in the buffer for its line to end, unless
    // it is longer than the buffer.
    const char* last = static_cast<const char*>(memrchr(text, '\n', n));
    const size_t lineBytes = last == nullptr ? 0 : static_cast<size_t>(last + 1 - text);
    writeAll(text, lineBytes);
    const char* rest = text + lineBytes;
    size_t restBytes = n - lineBytes;
    if (restBytes > kCapacity) {
        writeAll(rest, restBytes);
        return;
    }
    std::memcpy(buffer.pos, rest, restBytes);
    buffer.pos += restBytes;
}

}  // namespace detail

void begin(int fd, bool lineMode) {
    detail::assertNoWriter();
    outputFd = fd;
    lastError = 0;
    detail::buffer = {storage, storage + kCapacity, lineMode ? detail::Mode::Line : detail::Mode::Block};
    struct stat info;
    if (!lineMode && fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        (void)fcntl(fd, F_SETPIPE_SZ, kPipeSize);
    }
}

void flush() {
    detail::Buffer& b = detail::buffer;
    writeAll(storage, static_cast<size_t>(b.pos - storage));
    b.pos = storage;
}

bool failed() { return lastError != 0; }

void setWriteFunction(WriteFunction write) { writeFunction = write != nullptr ? write : ::write; }

int finish() {
    detail::assertNoWriter();
    flush();
    detail::buffer.mode = detail::Mode::Direct;
    return lastError;
}

void printf(const char* format, ...) {
    detail::assertNoWriter();
    // Formatted straight into the buffer: most lines fit the first try, a
    // longer one is formatted again into room of its exact size.
    constexpr size_t kFirstTry = 512;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char* at = reserve(kFirstTry);
    const int needed = std::vsnprintf(at, kFirstTry, format, copy);
    va_end(copy);
    if (needed >= 0) {
        const size_t length = static_cast<size_t>(needed);
        if (length < kFirstTry) {
            commit(at + length);
        } else if (length < kCapacity) {
            at = reserve(length + 1);
            std::vsnprintf(at, length + 1, format, args);
            commit(at + length);
        } else {
            char* large = static_cast<char*>(std::malloc(length + 1));
            if (large != nullptr) {
                std::vsnprintf(large, length + 1, format, args);
                text(large, length);
                std::free(large);
            }
        }
    }
    va_end(args);
}

}  // namespace out

/*
 * Redirects a stream by pointing its descriptor at a temporary file, keeps a duplicate of the
 * original descriptor for restoring it, and reads the file back while the capture goes on.
 */
#include "support/capture_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

StreamCapture::StreamCapture(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {
    // Text buffered before the capture must go to the real stream now, or it would land in the
    // temporary file.
    std::fflush(stream_);
    file_ = std::tmpfile();
    if (file_ != nullptr) saved_ = dup(fd_);
    if (saved_ >= 0 && dup2(fileno(file_), fd_) < 0) {
        close(saved_);
        saved_ = -1;
    }
    if (saved_ < 0) ADD_FAILURE() << "cannot capture descriptor " << fd_ << ": " << std::strerror(errno);
}

StreamCapture::~StreamCapture() {
    if (saved_ >= 0) {
        // Flushed while the descriptor still points at the file, so that captured text does not
        // leak into the restored stream.
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
    }
    if (file_ != nullptr) std::fclose(file_);
}

std::string StreamCapture::text() {
    std::string captured;
    if (!ok()) return captured;
    std::fflush(stream_);
    // pread leaves the file offset, which the captured descriptor shares, alone.
    char chunk[4096];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fileno(file_), chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        captured.append(chunk, static_cast<size_t>(n));
        at += n;
    }
    return captured;
}

CapturedOutput captureOutput(const std::function<void()>& body) {
    StreamCapture err(stderr);
    StreamCapture out(stdout);
    body();
    return CapturedOutput{out.text(), err.text()};
}

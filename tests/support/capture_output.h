// Standard output and standard error captured inside the test process: while
// a capture lives, the stream's descriptor points at an unnamed temporary
// file, so the C stream and direct writes to the descriptor are both caught.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class StreamCapture {
public:
    // `stream` is stdout or stderr. A capture that cannot be set up is
    // reported as a test failure and leaves the stream as it was.
    explicit StreamCapture(std::FILE* stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    bool ok() const { return saved_ >= 0; }
    // Everything written since the capture began (the stream is flushed
    // first); the capture goes on.
    std::string text();

private:
    std::FILE* stream_;
    int fd_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

struct CapturedOutput {
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `body` with both streams captured.
CapturedOutput captureOutput(const std::function<void()>& body);

// Shared helpers of the disassembler tests: the run-time instruction tables,
// a parsed image held in a guarded buffer, and capture of standard output and
// standard error around a call.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "disasm/opcode_tables.h"
#include "support/guard_page.h"
#include "tool/dump_settings.h"

namespace disasm_test {

// Builds instrWidthTable and instrFormatTable for the test's lifetime.
class InstructionTables {
public:
    InstructionTables() {
        instrWidthTable = makeWidthTable();
        instrFormatTable = makeFormatTable();
    }
    ~InstructionTables() {
        std::free(instrWidthTable);
        std::free(instrFormatTable);
        instrWidthTable = nullptr;
        instrFormatTable = nullptr;
    }
    bool ok() const { return instrWidthTable != nullptr && instrFormatTable != nullptr; }
};

// An image parsed from bytes placed right before a guard page.
class GuardedImage {
public:
    explicit GuardedImage(const std::vector<uint8_t>& bytes)
        : buffer_(bytes), image_(buffer_.ok() ? parseImage(buffer_.data(), buffer_.size32(), 0) : nullptr) {}
    ~GuardedImage() { releaseImage(image_); }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;
    DexImage* image() { return image_; }

private:
    GuardedBuffer buffer_;
    DexImage* image_;
};

// Redirects one standard stream (stdout or stderr) into a temporary file while
// it lives; text() flushes and returns what was written so far.
class StreamCapture {
public:
    explicit StreamCapture(FILE* stream) : stream_(stream), fd_(fileno(stream)) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        if (file_ != nullptr && saved_ >= 0) dup2(fileno(file_), fd_);
    }
    ~StreamCapture() {
        std::fflush(stream_);
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
        }
        if (file_ != nullptr) std::fclose(file_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() {
        std::fflush(stream_);
        std::string out;
        if (file_ == nullptr) return out;
        std::rewind(file_);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, n);
        return out;
    }

private:
    FILE* stream_;
    int fd_;
    FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace disasm_test

// Helpers for the report unit tests: an image parsed from a guarded buffer,
// standard output and standard error captured into strings, and a scope that
// restores the option record.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "support/guard_page.h"
#include "tool/dump_settings.h"

namespace listing_test {

// A parsed image whose last byte sits just before a guard page. Checksums are
// not tested, so mutated bytes need no re-fix.
class LoadedImage {
public:
    explicit LoadedImage(const std::vector<uint8_t>& bytes) : buffer_(bytes) {
        if (buffer_.ok()) {
            buffer_.setReadOnly(true);
            image_ = parseImage(buffer_.data(), buffer_.size32(), 0);
        }
    }
    ~LoadedImage() { releaseImage(image_); }
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    const DexImage* image() const { return image_; }

private:
    GuardedBuffer buffer_;
    DexImage* image_ = nullptr;
};

struct Captured {
    std::string out;
    std::string err;
};

// Reads back and removes a temporary file.
inline std::string drainTempFile(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

inline int openTempFile() {
    char name[] = "/tmp/listing-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) unlink(name);
    return fd;
}

// Runs `body` with standard output and standard error sent to temporary files.
inline Captured captureOutput(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    int outFd = openTempFile();
    int errFd = openTempFile();
    int savedOut = dup(STDOUT_FILENO);
    int savedErr = dup(STDERR_FILENO);
    if (outFd < 0 || errFd < 0 || savedOut < 0 || savedErr < 0) {
        ADD_FAILURE() << "cannot redirect the standard streams";
        return {};
    }
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    Captured captured;
    captured.out = drainTempFile(outFd);
    captured.err = drainTempFile(errFd);
    return captured;
}

// Restores dumpSettings at the end of a test.
class SettingsScope {
public:
    SettingsScope() : saved_(dumpSettings) {}
    ~SettingsScope() { dumpSettings = saved_; }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    DumpSettings saved_;
};

// The option record of `quorlex [-d] [-l xml] [-l plain]`.
inline void setPlain(bool disassembly = false) {
    dumpSettings = DumpSettings{};
    dumpSettings.announceFiles = true;
    dumpSettings.layout = LayoutPlain;
    dumpSettings.wantDisassembly = disassembly;
}
inline void setXml() {
    dumpSettings = DumpSettings{};
    dumpSettings.layout = LayoutXml;
    dumpSettings.publicApiOnly = true;
}

}  // namespace listing_test

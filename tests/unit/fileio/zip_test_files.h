// Small file helpers for the zip reader tests: a scratch directory, whole-file
// writes and reads, an archive opened from bytes, and standard error captured
// around a call.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fileio/zip_reader.h"
#include "support/capture_output.h"

namespace ziptest {

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/quorlex-zip-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        // Depth first, without following symlinks: a link is removed, never
        // what it points to.
        if (!path_.empty()) nftw(path_.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static int removeOne(const char* path, const struct stat*, int, struct FTW*) {
        remove(path);
        return 0;
    }
    std::string path_;
};

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return true;
}

// Everything that can be read from fd, from its start.
inline std::vector<uint8_t> readAllFromStart(int fd) {
    std::vector<uint8_t> out;
    uint8_t buffer[65536];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(fd, buffer, sizeof buffer, at)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
        at += n;
    }
    return out;
}

inline bool pathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The lowest free descriptor number: the same before and after a call means
// the call left no descriptor open (given nothing else opens one meanwhile).
inline int lowestFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd;
}

inline bool standardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) return false;
    }
    return true;
}

// What a call wrote on standard error (C stdio and the descriptor alike).
inline std::string captureStderr(const std::function<void()>& call) {
    StreamCapture err(stderr);
    call();
    return err.ok() ? err.text() : "<capture failed>";
}

// An archive written to a file of the scratch directory and opened.
class OpenedArchive {
public:
    OpenedArchive(const ScratchDir& dir, const std::vector<uint8_t>& bytes, const std::string& name = "a.zip")
        : path_(dir.file(name)) {
        reader_.fd = -1;
        if (writeBytes(path_, bytes)) result_ = openZipReader(path_.c_str(), &reader_);
    }
    ~OpenedArchive() { closeZipReader(&reader_); }
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

    int result() const { return result_; }
    ZipReader* reader() { return &reader_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    ZipReader reader_{};
    int result_ = -99;
};

}  // namespace ziptest

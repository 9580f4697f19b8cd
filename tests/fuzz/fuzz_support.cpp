#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/common_interface_defs.h>

#include "platform/korvane_log.h"
#include "platform/report_output.h"
#include "support/in_process_run.h"

namespace fuzzrun {

namespace {

std::string workDir;
std::string zipTempPath;

// Standard output takes at most this many bytes per run. Items that many
// owners share (one handler list under many tries, one debug stream under
// many methods) make a report grow with the product of two counts, up to
// gigabytes for a few kilobytes of input; past the cap the writes fail, as
// on a full disk, and the run stops its reports as after any write failure.
constexpr size_t kOutputCap = size_t{4} << 20;
size_t outputTaken = 0;

ssize_t cappedWrite(int fd, const void* data, size_t n) {
    if (outputTaken >= kOutputCap) {
        errno = ENOSPC;
        return -1;
    }
    const size_t room = kOutputCap - outputTaken;
    const ssize_t written = write(fd, data, n < room ? n : room);
    if (written > 0) outputTaken += static_cast<size_t>(written);
    return written;
}

// libFuzzer may have closed standard error; the sanitizer's report channel
// still reaches the log, so the reason goes there before the abort.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::string line = std::string("fuzz harness: ") + what + ": " + detail;
    __sanitizer_report_error_summary(line.c_str());
    std::abort();
}

// Every line is formatted by the log layer before it gets here; reading it
// to its end proves the text is terminated inside the formatting buffer.
void measuringLogSink(int, const char*, const char* text) {
    volatile size_t length = std::strlen(text);
    (void)length;
}

void removeWorkDir() {
    if (workDir.empty()) return;
    const char* names[] = {"x.dex", "x.zip", "m.dex", "classes-temp.dex"};
    for (const char* name : names) unlink((workDir + "/" + name).c_str());
    rmdir(workDir.c_str());
}

// The lowest free descriptor: a run that leaks one moves it up. (Standard
// output is open on /dev/null from prepare() on.)
int lowestFreeDescriptor() {
    int fd = dup(STDOUT_FILENO);
    if (fd >= 0) close(fd);
    return fd;
}

// True when /proc/self/maps names a file of the work directory.
bool workFileMapped() {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string maps;
    char buffer[8192];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) maps.append(buffer, static_cast<size_t>(got));
    close(fd);
    return maps.find(workDir + "/") != std::string::npos;
}

}  // namespace

void prepare() {
    if (!workDir.empty()) return;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/quorlex-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) fail("cannot make work directory", pattern);
    workDir = name.data();
    zipTempPath = workDir + "/classes-temp.dex";
    std::atexit(removeWorkDir);

    if (!redirectStream(STDOUT_FILENO, "/dev/null")) fail("cannot send standard output to /dev/null", "");
    out::setWriteFunction(cappedWrite);
    setLogSink(measuringLogSink);
}

std::string workPath(const std::string& name) { return workDir + "/" + name; }

const std::string& tempPath() { return zipTempPath; }

void writeInput(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write input", path);
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = write(fd, data + done, size - done);
        if (wrote <= 0) fail("cannot write input", path);
        done += static_cast<size_t>(wrote);
    }
    close(fd);
}

void writeInput(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeInput(path, bytes.data(), bytes.size());
}

int runTool(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    int freeBefore = lowestFreeDescriptor();
    outputTaken = 0;
    int status = runQuorlexInProcess(args);
    if (status != 0 && status != 1) fail("unexpected exit status", std::to_string(status) + " for" + command);
    if (lowestFreeDescriptor() != freeBefore) fail("descriptor left open by", command);
    if (access(zipTempPath.c_str(), F_OK) == 0) fail("temporary file left behind by", command);
    return status;
}

void checkNothingMapped() {
    if (workFileMapped()) fail("mapping of an input left behind", workDir);
}

void takeLibraryRoad(const char* name, const uint8_t* data, size_t size, bool tolerateChecksums) {
    outputTaken = 0;
    if (runLibraryRoad(name, data, size, tolerateChecksums) == LibraryRoad::SetupFailed)
        fail("cannot set up the library road", std::to_string(size) + " bytes");
}

void takeLibraryRoad(const char* name, const std::vector<uint8_t>& bytes, bool tolerateChecksums) {
    takeLibraryRoad(name, bytes.data(), bytes.size(), tolerateChecksums);
}

bool mayBeZip(const uint8_t* data, size_t size) {
    static const uint8_t endRecord[4] = {'P', 'K', 5, 6};
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (std::memcmp(data + i, endRecord, 4) == 0) return true;
    }
    return false;
}

}  // namespace fuzzrun

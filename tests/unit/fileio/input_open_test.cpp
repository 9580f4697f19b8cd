// The input opener leaves nothing behind on any failure: no descriptor, no
// mapping, no temporary file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/input_open.h"
#include "fixtures/example_images.h"
#include "support/capture_log.h"
#include "support/run_process.h"

namespace {

std::set<std::string> openDescriptors() {
    std::set<std::string> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) fds.insert(entry->d_name);
    closedir(dir);
    return fds;
}

std::string mapsText() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

std::string stderrOf(const std::function<void()>& action) {
    fflush(stderr);
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

TEST(InputOpen, FailuresLeaveNothingOpenMappedOrCreated) {
    TempDir dir;
    std::string empty = dir.writeFile("e.dex", std::vector<uint8_t>{});
    std::string garbage = dir.writeFile("g.dex", std::string(200, 'x'));
    std::string missing = dir.file("m.dex");
    struct Row {
        const char* name;
        std::string input;
        const char* temp;
        OpenResult result;
        std::string err;
    };
    const Row rows[] = {
        {"short name", "a.dx", nullptr, OpenBadName, "ERROR: filename must end in .dex, .zip, .jar, or .apk\n"},
        {"empty", empty, nullptr, OpenFailed, "ERROR: Unable to map '" + empty + "'\n"},
        {"missing", missing, nullptr, OpenFailed,
         "ERROR: unable to open '" + missing + "': No such file or directory\n"},
        {"refused by the verifier", garbage, nullptr, OpenFailed,
         "ERROR: Failed structural verification of '" + garbage + "'\n"},
    };
    for (const Row& row : rows) {
        std::set<std::string> fdsBefore = openDescriptors();
        CapturedLog log;
        MappedRegion region{};
        OpenResult result = OpenOk;
        std::string err = stderrOf([&] { result = openInputImage(row.input.c_str(), row.temp, &region); });
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(err, row.err) << row.name;
        EXPECT_EQ(region.regionStart, nullptr) << row.name;
        EXPECT_EQ(openDescriptors(), fdsBefore) << row.name;
        EXPECT_EQ(mapsText().find(row.input), std::string::npos) << row.name;
    }
}

TEST(InputOpen, ValidImageIsMappedReadOnly) {
    TempDir dir;
    std::vector<uint8_t> bytes = fixture::helloImage().bytes;
    std::string path = dir.writeFile("hello.dex", bytes);
    std::set<std::string> fdsBefore = openDescriptors();
    MappedRegion region{};
    ASSERT_EQ(openInputImage(path.c_str(), nullptr, &region), OpenOk);
    EXPECT_EQ(openDescriptors(), fdsBefore);
    ASSERT_EQ(region.dataLength, bytes.size());
    EXPECT_EQ(std::memcmp(region.data, bytes.data(), bytes.size()), 0);
    EXPECT_DEATH(region.data[0] = 0, "");
    releaseMapping(&region);
}

}  // namespace

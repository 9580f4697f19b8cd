// Mapping utilities: region arithmetic, protection changes bounded by the
// region, release idempotence, and refusal of files we must not map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/mapping.h"
#include "support/capture_log.h"
#include "support/run_process.h"

namespace {

std::vector<uint8_t> patternBytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

class MappingTest : public ::testing::Test {
protected:
    int openFile(const std::vector<uint8_t>& bytes) {
        std::string path = dir.writeFile("input.bin", bytes);
        int fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        return fd;
    }
    TempDir dir;
};

TEST_F(MappingTest, PrivateCopyMapsTheWholeFileReadOnly) {
    std::vector<uint8_t> bytes = patternBytes(10000);
    int fd = openFile(bytes);
    MappedRegion region{};
    ASSERT_EQ(mapFilePrivateCopy(fd, &region), 0);
    close(fd);
    EXPECT_EQ(region.data, region.regionStart);
    EXPECT_EQ(region.dataLength, 10000u);
    EXPECT_EQ(region.regionLength, 10000u);
    EXPECT_EQ(std::memcmp(region.data, bytes.data(), bytes.size()), 0);
    // Writable for a while, then read-only again.
    EXPECT_EQ(setMappingAccess(region.data + 5000, 100, true, &region), 0);
    region.data[5000] ^= 0xff;
    EXPECT_EQ(setMappingAccess(region.data, region.dataLength, false, &region), 0);
    releaseMapping(&region);
    EXPECT_EQ(region.regionStart, nullptr);
    EXPECT_EQ(region.regionLength, 0u);
}

TEST_F(MappingTest, ReleaseTwiceDoesNothingTheSecondTime) {
    int fd = openFile(patternBytes(100));
    MappedRegion region{};
    ASSERT_EQ(mapFilePrivateCopy(fd, &region), 0);
    close(fd);
    CapturedLog log;
    releaseMapping(&region);
    releaseMapping(&region);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MappingTest, AccessChangesOutsideTheRegionAreRefused) {
    int fd = openFile(patternBytes(4096));
    MappedRegion region{};
    ASSERT_EQ(mapFilePrivateCopy(fd, &region), 0);
    close(fd);
    // A page right after the region, which must keep its protection.
    void* after = mmap(region.regionStart + 4096, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                       -1, 0);
    bool haveNeighbour = after != MAP_FAILED && after == region.regionStart + 4096;

    CapturedLog log;
    uint8_t* end = region.regionStart + region.regionLength;
    EXPECT_EQ(setMappingAccess(end, 1, true, &region), -1);
    EXPECT_EQ(setMappingAccess(region.regionStart, region.regionLength + 4096, true, &region), -1);
    char line[128];
    std::snprintf(line, sizeof line, "Attempted to change %p; map is %p - %p\n", static_cast<void*>(end),
                  static_cast<void*>(region.regionStart), static_cast<void*>(end));
    char line2[128];
    std::snprintf(line2, sizeof line2, "Attempted to change %p; map is %p - %p\n",
                  static_cast<void*>(region.regionStart), static_cast<void*>(region.regionStart),
                  static_cast<void*>(end));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogError, "brisolvm", line}, {LogError, "brisolvm", line2}}));
    if (haveNeighbour) {
        // Writing the neighbour would fault if it had been made writable by mistake.
        EXPECT_DEATH(static_cast<volatile uint8_t*>(after)[0] = 1, "");
        munmap(after, 4096);
    }
    releaseMapping(&region);
}

TEST_F(MappingTest, RangeMappingStartsOnAPageBoundary) {
    std::vector<uint8_t> bytes = patternBytes(3 * 4096);
    int fd = openFile(bytes);
    MappedRegion region{};
    ASSERT_EQ(mapFileRangeReadOnly(fd, 4096 + 904, 2000, &region), 0);
    close(fd);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region.regionStart) % 4096, 0u);
    EXPECT_EQ(region.regionLength, 2000u + 904u);
    EXPECT_EQ(region.data, region.regionStart + 904);
    EXPECT_EQ(region.dataLength, 2000u);
    EXPECT_EQ(std::memcmp(region.data, bytes.data() + 4096 + 904, 2000), 0);
    releaseMapping(&region);
}

TEST_F(MappingTest, MeasureRefusesEmptyNonRegularAndHugeFiles) {
    struct Row {
        const char* name;
        int fd;
        const char* line;
    };
    int empty = openFile({});
    int directory = open(dir.path().c_str(), O_RDONLY);
    std::string bigPath = dir.writeFile("big.bin", std::vector<uint8_t>{});
    ASSERT_EQ(truncate(bigPath.c_str(), 2LL << 30), 0);
    int big = open(bigPath.c_str(), O_RDONLY);
    const Row rows[] = {
        {"empty", empty, "file is empty\n"},
        {"directory", directory, "could not determine length of file\n"},
        {"2 GiB", big, "could not determine length of file\n"},
    };
    for (const Row& row : rows) {
        CapturedLog log;
        MappedRegion region{};
        uint32_t start = 0, length = 0;
        EXPECT_EQ(measureFileFromPosition(row.fd, &start, &length), -1) << row.name;
        EXPECT_EQ(mapFilePrivateCopy(row.fd, &region), -1) << row.name;
        EXPECT_EQ(region.regionStart, nullptr) << row.name;
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogError, "brisolvm", row.line},
                                                     {LogError, "brisolvm", row.line}}))
            << row.name;
        close(row.fd);
    }
}

}  // namespace

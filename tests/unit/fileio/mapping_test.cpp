// Mapping utilities: region arithmetic, protection changes bounded by the
// region, release idempotence, and refusal of files we must not map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fileio/mapping.h"
#include "support/capture_log.h"
#include "support/run_process.h"

namespace {

// Fills a buffer with i * 7 + 3 modulo 256: 3, 10, 17 and so on, with 255 at index 36 followed by
// 6. Neighbouring bytes differ and the pattern repeats only after 256 bytes, so contents mapped a
// few bytes off do not match.
std::vector<uint8_t> patternBytes(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Gives each test its own temporary directory, because googletest creates a new fixture object for
// every test.
class MappingTest : public ::testing::Test {
protected:
    // Writes the bytes to input.bin and returns a read-only descriptor that the caller must close.
    // A second call in the same test writes to the same name. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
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
    // Closed before the mapping is used: the pages stay valid without the descriptor.
    close(fd);
    // The whole file is mapped from offset 0, so data needs no lead-in. The recorded lengths are
    // the exact 10000 bytes, not rounded up to a page.
    EXPECT_EQ(region.data, region.regionStart);
    EXPECT_EQ(region.dataLength, 10000u);
    EXPECT_EQ(region.regionLength, 10000u);
    EXPECT_EQ(std::memcmp(region.data, bytes.data(), bytes.size()), 0);
    // Writable for a while, then read-only again.
    EXPECT_EQ(setMappingAccess(region.data + 5000, 100, true, &region), 0);
    // Would fault if the access change had not worked. The mapping is private, so the flipped byte
    // stays in memory and does not reach the file.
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
    // The first call cleared the start and length, so this one finds nothing to unmap and must not
    // log a failure either.
    releaseMapping(&region);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MappingTest, AccessChangesOutsideTheRegionAreRefused) {
    // Exactly one page, so that the page after the region is also the first address outside it.
    int fd = openFile(patternBytes(4096));
    MappedRegion region{};
    ASSERT_EQ(mapFilePrivateCopy(fd, &region), 0);
    close(fd);
    // A page right after the region, which must keep its protection.
    void* after = mmap(region.regionStart + 4096, 4096, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // The flag makes mmap fail when the address is taken, but kernels that do not know it treat
    // the address as a hint and may map elsewhere. Hence both conditions; without a true neighbour
    // the write check below is skipped.
    bool haveNeighbour = after != MAP_FAILED && after == region.regionStart + 4096;

    CapturedLog log;
    uint8_t* end = region.regionStart + region.regionLength;
    // The first address past the region is already outside, even for a single byte.
    EXPECT_EQ(setMappingAccess(end, 1, true, &region), -1);
    // Here the start is valid and the length runs one page too far, so checking the start alone
    // would not be enough.
    EXPECT_EQ(setMappingAccess(region.regionStart, region.regionLength + 4096, true, &region), -1);
    // Addresses differ from run to run, so the expected messages are formatted here. They name the
    // requested start, which is the region's end in the first and its beginning in the second.
    char line[128];
    std::snprintf(line, sizeof line, "Attempted to change %p; map is %p - %p\n", static_cast<void*>(end),
                  static_cast<void*>(region.regionStart), static_cast<void*>(end));
    char line2[128];
    std::snprintf(line2, sizeof line2, "Attempted to change %p; map is %p - %p\n",
                  static_cast<void*>(region.regionStart), static_cast<void*>(region.regionStart),
                  static_cast<void*>(end));
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{{LogError, "brisolvm", line}, {LogError, "brisolvm", line2}}));
    // The write happens in a child process; volatile keeps the compiler from dropping a store
    // whose result is not used.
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
    // The offset is 5000, but mmap accepts only multiples of the page size. The mapping therefore
    // starts at 4096, and the 904 bytes in between count towards the region (2904 bytes) but not
    // towards the data (2000 bytes).
    ASSERT_EQ(mapFileRangeReadOnly(fd, 4096 + 904, 2000, &region), 0);
    close(fd);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region.regionStart) % 4096, 0u);
    EXPECT_EQ(region.regionLength, 2000u + 904u);
    // The two pointers differ here: data is for reading, while regionStart is what has to be
    // unmapped.
    EXPECT_EQ(region.data, region.regionStart + 904);
    EXPECT_EQ(region.dataLength, 2000u);
    EXPECT_EQ(std::memcmp(region.data, bytes.data() + 4096 + 904, 2000), 0);
    releaseMapping(&region);
}

TEST_F(MappingTest, MeasureCountsFromTheCurrentPositionAndPutsItBack) {
    int fd = openFile(patternBytes(5000));
    ASSERT_EQ(lseek(fd, 1000, SEEK_SET), 1000);
    uint32_t start = 0, length = 0;
    EXPECT_EQ(measureFileFromPosition(fd, &start, &length), 0);
    // The start is the current position, and the length is what remains from there: 5000 - 1000 =
    // 4000.
    EXPECT_EQ(start, 1000u);
    EXPECT_EQ(length, 4000u);
    // Finding the end may move the file position, so it has to be put back for whoever reads from
    // the descriptor next.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1000);
    // At the end of the file nothing is left to measure.
    ASSERT_EQ(lseek(fd, 0, SEEK_END), 5000);
    CapturedLog log;
    // With the position at 5000 of 5000 the remaining length is 0, which is reported as an empty
    // file although the file has contents.
    EXPECT_EQ(measureFileFromPosition(fd, &start, &length), -1);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogError, "brisolvm", "file is empty\n"}}));
    close(fd);
}

// The system refuses each mapping; the message names the call and its
// arguments, and the record is left as it was.
TEST_F(MappingTest, RefusedMappingsAreLoggedAndLeaveTheRecordAlone) {
    std::string path = dir.writeFile("input.bin", patternBytes(6000));
    // Even a private mapping needs a descriptor that is open for reading, so mmap refuses this one
    // with EACCES. Its length can still be measured, which is why the message shows 6000.
    int writeOnly = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    // Four different non-zero values, so a write to one of the fields shows up. The addresses are
    // made up and must not be dereferenced or released.
    const MappedRegion untouched{reinterpret_cast<uint8_t*>(0x10), 7, reinterpret_cast<uint8_t*>(0x20), 9};
    struct Row {
        const char* name;
        std::function<int(MappedRegion*)> map;
        std::string line;
    };
    // The error text comes from strerror, so the expected lines follow the platform's wording. The
    // second line shows the adjusted values: offset 5000 becomes 4096, and length 100 becomes
    // 1004.
    char privateLine[128], sharedLine[128];
    std::snprintf(privateLine, sizeof privateLine, "mmap(6000, R/W, FILE|PRIVATE, %d, 0) failed: %s\n",
                  writeOnly, std::strerror(EACCES));
    std::snprintf(sharedLine, sizeof sharedLine, "mmap(%d, R, FILE|SHARED, -1, 4096) failed: %s\n", 100 + 904,
                  std::strerror(EBADF));
    const Row rows[] = {
        {"private copy of a write-only descriptor",
         [&](MappedRegion* r) { return mapFilePrivateCopy(writeOnly, r); }, privateLine},
        {"range of a closed descriptor",
         [](MappedRegion* r) { return mapFileRangeReadOnly(-1, 4096 + 904, 100, r); }, sharedLine},
    };
    for (const Row& row : rows) {
        CapturedLog log;
        // A new copy for each row, so that one row cannot affect the checks of the next.
        MappedRegion region = untouched;
        EXPECT_EQ(row.map(&region), -1) << row.name;
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogWarn, "brisolvm", row.line}})) << row.name;
        EXPECT_EQ(region.data, untouched.data) << row.name;
        EXPECT_EQ(region.dataLength, untouched.dataLength) << row.name;
        EXPECT_EQ(region.regionStart, untouched.regionStart) << row.name;
        EXPECT_EQ(region.regionLength, untouched.regionLength) << row.name;
    }
    close(writeOnly);
}

TEST_F(MappingTest, AFailedUnmapIsLoggedAndKeepsTheRecord) {
    int fd = openFile(patternBytes(8192));
    MappedRegion region{};
    ASSERT_EQ(mapFilePrivateCopy(fd, &region), 0);
    close(fd);
    // A start that is not page-aligned makes munmap fail with EINVAL.
    MappedRegion skewed = region;
    // Only the copy is changed. The original record still holds the true start, and the test needs
    // it to release the mapping at the end.
    skewed.regionStart += 1;
    CapturedLog log;
    releaseMapping(&skewed);
    char line[128];
    std::snprintf(line, sizeof line, "munmap(%p, 8192) failed: %s\n",
                  static_cast<void*>(region.regionStart + 1), std::strerror(EINVAL));
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogWarn, "brisolvm", line}}));
    // After a failed unmap the record must stay filled in, because clearing it would claim that
    // the memory had been given back.
    EXPECT_EQ(skewed.regionStart, region.regionStart + 1);
    EXPECT_EQ(skewed.regionLength, 8192u);
    releaseMapping(&region);
    EXPECT_EQ(region.regionStart, nullptr);
    // data and dataLength keep their stale values; only the region says whether a mapping is held.
    EXPECT_EQ(region.dataLength, 8192u);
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
    // Extends the empty file to 2147483648 bytes, one more than a signed 32-bit integer can hold.
    // Nothing is written, so on file systems with sparse files this takes up almost no disk space.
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
        // Mapping fails for the same reason as measuring and logs the same text, hence the two
        // equal lines expected below.
        EXPECT_EQ(mapFilePrivateCopy(row.fd, &region), -1) << row.name;
        EXPECT_EQ(region.regionStart, nullptr) << row.name;
        EXPECT_EQ(log.lines(),
                  (std::vector<LogLine>{{LogError, "brisolvm", row.line}, {LogError, "brisolvm", row.line}}))
            << row.name;
        close(row.fd);
    }
}

}  // namespace

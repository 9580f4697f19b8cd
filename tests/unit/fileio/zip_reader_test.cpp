#include "fileio/zip_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "fileio/zip_extract.h"
#include "fileio/zip_records.h"
#include "fixtures/zip_writer.h"
#include "support/capture_log.h"
#include "support/guard_page.h"
#include "unit/fileio/zip_test_files.h"

namespace {

using fixture::BuiltZip;
using fixture::ZipEntryRecipe;
using fixture::ZipRecipe;
using ziptest::OpenedArchive;
using ziptest::ScratchDir;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

ZipEntryRecipe entry(const std::string& name, const std::string& content, uint16_t method = 0) {
    ZipEntryRecipe e;
    e.name = name;
    e.content = bytesOf(content);
    e.method = method;
    return e;
}

ZipRecipe twoEntries() {
    ZipRecipe recipe;
    recipe.entries.push_back(entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"));
    recipe.entries.push_back(entry("classes.dex", "dex\n035\0 payload", 8));
    return recipe;
}

std::vector<uint8_t> endRecord(uint16_t count, uint32_t dirSize, uint32_t dirOffset,
                               uint16_t commentLength = 0) {
    ZipRecipe recipe;
    recipe.endCount = count;
    recipe.endDirSize = dirSize;
    recipe.endDirOffset = dirOffset;
    recipe.endCommentLength = commentLength;
    return fixture::buildZip(recipe).bytes;
}

// One archive and what opening it must give. The log is compared as a whole, so an empty list
// means that the open must stay silent.
struct ArchiveRow {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
    std::vector<LogLine> log;  // "%s" in a text stands for the archive's path
};

LogLine warn(const std::string& text) { return {LogWarn, "brisolvm", text}; }

// Works on its own copy of the lines and replaces the first "%s" of each; lines without one pass
// through unchanged.
std::vector<LogLine> withPath(std::vector<LogLine> lines, const std::string& path) {
    for (LogLine& line : lines) {
        size_t at = line.text.find("%s");
        if (at != std::string::npos) line.text.replace(at, 2, path);
    }
    return lines;
}

std::vector<ArchiveRow> archiveRows() {
    std::vector<ArchiveRow> rows;
    rows.push_back({"21 bytes", std::vector<uint8_t>(21, 0), -1, {}});
    {
        std::vector<uint8_t> bytes = endRecord(0, 0, 0);
        bytes.resize(21);
        rows.push_back({"an end record cut to 21 bytes", bytes, -1, {}});
    }
    rows.push_back({"only an end record, count 0", endRecord(0, 0, 0), -1, {warn("Zip: empty archive?\n")}});
    {
        // An empty directory that does not start on a page boundary maps
        // (the page before it), and then holds no record.
        ZipRecipe recipe;
        recipe.prefix.assign(100, 'p');
        recipe.endCount = 1;
        recipe.endDirSize = 0;
        recipe.endDirOffset = 100;
        rows.push_back({"an empty directory counting one record",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: ran off the end (at 0)\n")}});
    }
    rows.push_back({"no end record",
                    std::vector<uint8_t>(4000, 'x'),
                    -1,
                    {{LogDebug, "brisolvm", "Zip: EOCD not found, %s is not zip\n"}}});
    {
        ZipRecipe recipe = twoEntries();
        recipe.comment.assign(65535, 'c');
        rows.push_back({"a comment of 65535 bytes", fixture::buildZip(recipe).bytes, 0, {}});
        recipe.trailing.push_back('t');
        rows.push_back({"one byte beyond the search window",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {{LogDebug, "brisolvm", "Zip: EOCD not found, %s is not zip\n"}}});
    }
    {
        // A signature inside the comment is nearer the end and wins.
        ZipRecipe recipe = twoEntries();
        recipe.comment = endRecord(0, 0, 0);
        rows.push_back({"an end record inside the comment",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: empty archive?\n")}});
        // One in the data before the directory loses to the real one.
        recipe = twoEntries();
        recipe.prefix = endRecord(0, 0, 0);
        rows.push_back({"an end record before the real one", fixture::buildZip(recipe).bytes, 0, {}});
    }
    {
        BuiltZip good = fixture::buildZip(twoEntries());
        ZipRecipe recipe = twoEntries();
        recipe.endDirSize = good.centralDirSize + 1;
        rows.push_back({"directory one byte into the end record",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad offsets (dir " + std::to_string(good.centralDirOffset) + ", size " +
                              std::to_string(good.centralDirSize + 1) + ", eocd " +
                              std::to_string(good.endOffset) + ")\n")}});
        recipe = twoEntries();
        recipe.endDirOffset = 0xFFFFFFFFu;
        recipe.endDirSize = 2;
        rows.push_back({"offset plus size past 32 bits",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad offsets (dir 4294967295, size 2, eocd " +
                              std::to_string(good.endOffset) + ")\n")}});
        recipe = twoEntries();
        recipe.endDirSize = 0xFFFFFFFFu;
        rows.push_back({"a size near 2^32",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad offsets (dir " + std::to_string(good.centralDirOffset) +
                              ", size 4294967295, eocd " + std::to_string(good.endOffset) + ")\n")}});
        // Bad offsets are checked before the count.
        recipe = twoEntries();
        recipe.endCount = 0;
        recipe.endDirSize = good.centralDirSize + 1;
        rows.push_back({"count 0 and bad offsets",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad offsets (dir " + std::to_string(good.centralDirOffset) + ", size " +
                              std::to_string(good.centralDirSize + 1) + ", eocd " +
                              std::to_string(good.endOffset) + ")\n")}});
    }
    {
        // Only the record count at +8, the size and the offset are read: the
        // disk numbers, the total count and the comment length may say anything.
        BuiltZip zip = fixture::buildZip(twoEntries());
        std::vector<uint8_t> bytes = zip.bytes;
        writeU16LE(bytes.data() + zip.endOffset + 4, 7);
        writeU16LE(bytes.data() + zip.endOffset + 6, 9);
        writeU16LE(bytes.data() + zip.endOffset + 10, 0);
        writeU16LE(bytes.data() + zip.endOffset + 20, 0xFFFF);
        rows.push_back({"unread end-record fields disagreeing", bytes, 0, {}});
        // The count at +8 rules even when the total at +10 is right.
        bytes = zip.bytes;
        writeU16LE(bytes.data() + zip.endOffset + 8, 0);
        rows.push_back({"a count of 0 at +8 with a total of 2", bytes, -1, {warn("Zip: empty archive?\n")}});
    }
    {
        ZipRecipe recipe = twoEntries();
        recipe.endCount = 3;
        rows.push_back({"a count above the records present",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: ran off the end (at 2)\n")}});
        recipe = twoEntries();
        recipe.endCount = 1;
        rows.push_back({"a count below the records present", fixture::buildZip(recipe).bytes, 0, {}});
    }
    {
        ZipRecipe recipe = twoEntries();
        recipe.entries[1].centralSignature = 0x02014b51;
        rows.push_back({"a wrong central signature",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: missed a central dir sig (at 1)\n")}});
    }
    {
        BuiltZip good = fixture::buildZip(twoEntries());
        ZipRecipe recipe = twoEntries();
        recipe.entries[0].centralLocalOffset = good.centralDirOffset;
        rows.push_back(
            {"an LFH offset equal to the directory offset",
             fixture::buildZip(recipe).bytes,
             -1,
             {warn("Zip: bad LFH offset " + std::to_string(good.centralDirOffset) + " at entry 0\n")}});
        recipe = twoEntries();
        recipe.entries[1].centralLocalOffset = 0x80000000u;
        rows.push_back({"an LFH offset of 2^31",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad LFH offset 2147483648 at entry 1\n")}});
        recipe = twoEntries();
        recipe.entries[1].centralLocalOffset = 0xFFFFFFFFu;
        rows.push_back({"an LFH offset of 2^32 - 1",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad LFH offset 4294967295 at entry 1\n")}});
    }
    {
        BuiltZip good = fixture::buildZip(twoEntries());
        ZipRecipe recipe = twoEntries();
        // The last record's name claims one byte more than the directory holds.
        recipe.entries[1].centralNameLength = static_cast<uint16_t>(recipe.entries[1].name.size() + 1);
        uint32_t next = good.centralDirSize + 1;
        rows.push_back({"a name running past the directory",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad CD advance (" + std::to_string(next) + " vs " +
                              std::to_string(good.centralDirSize) + ") at entry 1\n")}});
        // A comment of the first record pushes the second past the end.
        recipe = twoEntries();
        recipe.entries[0].centralComment.assign(10, 'k');
        recipe.endDirSize = good.centralDirSize;
        rows.push_back({"a comment running past the directory",
                        fixture::buildZip(recipe).bytes,
                        -1,
                        {warn("Zip: bad CD advance (" + std::to_string(good.centralDirSize + 10) + " vs " +
                              std::to_string(good.centralDirSize) + ") at entry 1\n")}});
    }
    return rows;
}

TEST(OpenZipReader, ArchiveTable) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const ArchiveRow& row : archiveRows()) {
        // Has to come before the archive, because the OpenedArchive constructor already does the
        // opening that logs.
        CapturedLog log;
        OpenedArchive archive(dir, row.bytes);
        // If the file could not be written, result() stays at -99, which matches neither 0 nor -1.
        EXPECT_EQ(archive.result(), row.expected) << row.what;
        EXPECT_EQ(log.lines(), withPath(row.log, archive.path())) << row.what;
        if (row.expected != 0) {
            // A failed open leaves the reader closed.
            EXPECT_EQ(archive.reader()->fd, -1) << row.what;
            EXPECT_EQ(archive.reader()->slots, nullptr) << row.what;
            EXPECT_EQ(archive.reader()->centralDirMapping.regionStart, nullptr) << row.what;
        }
    }
}

// Kept out of the table because the first message is matched only by its beginning, while the
// table compares whole lines. The similar row with offset 100 does map, since rounding down to the
// page start gives it 100 bytes.
TEST(OpenZipReader, DirectoryThatCannotBeMapped) {
    // An empty directory at offset 0: a mapping of no bytes is refused.
    ScratchDir dir;
    CapturedLog log;
    OpenedArchive archive(dir, endRecord(1, 0, 0));
    EXPECT_EQ(archive.result(), -1);
    ASSERT_EQ(log.lines().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.lines()[0].text.rfind("mmap(0, R, FILE|SHARED, ", 0), 0u) << log.lines()[0].text;
    EXPECT_EQ(log.lines()[1], warn("Zip: cd map failed\n"));
    EXPECT_EQ(archive.reader()->fd, -1);
}

TEST(OpenZipReader, ACountBelowTheRecordsIndexesOnlyThoseRecords) {
    ScratchDir dir;
    ZipRecipe recipe = twoEntries();
    recipe.endCount = 1;
    OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
    ASSERT_EQ(archive.result(), 0);
    EXPECT_NE(lookupZipEntry(archive.reader(), "META-INF/MANIFEST.MF"), nullptr);
    EXPECT_EQ(lookupZipEntry(archive.reader(), "classes.dex"), nullptr);
}

TEST(OpenZipReader, MissingFileGivesErrnoAndKeepsStandardDescriptors) {
    ZipReader reader;
    memset(&reader, 0, sizeof reader);  // fd 0 before the call: must not be closed
    int before = ziptest::lowestFreeDescriptor();
    // A file that cannot be opened gives the positive errno value, unlike the -1 given for a file
    // that is not a usable archive.
    EXPECT_EQ(openZipReader("/nonexistent/quorlex/archive.zip", &reader), ENOENT);
    EXPECT_EQ(reader.fd, -1);
    // Closing after a failed open, even twice, must do nothing. A reader left with fd 0 would
    // close standard input here, which the check below would notice.
    closeZipReader(&reader);
    closeZipReader(&reader);
    EXPECT_TRUE(ziptest::standardDescriptorsOpen());
    EXPECT_EQ(ziptest::lowestFreeDescriptor(), before);
}

// Covers the rows that open as well: the OpenedArchive destructor closes those at the end of each
// pass. A descriptor left open would take the lowest free number and raise the later reading.
TEST(OpenZipReader, FailedOpensLeaveNoDescriptorBehind) {
    ScratchDir dir;
    int before = ziptest::lowestFreeDescriptor();
    CapturedLog log;
    for (const ArchiveRow& row : archiveRows()) {
        OpenedArchive archive(dir, row.bytes);
    }
    EXPECT_EQ(ziptest::lowestFreeDescriptor(), before);
    EXPECT_TRUE(ziptest::standardDescriptorsOpen());
}

TEST(OpenZipReader, NonRegularFilesAreNotArchivesAndDoNotBlock) {
    ScratchDir dir;
    std::string fifo = dir.file("pipe.zip");
    // The pipe has no writer, so a plain blocking open for reading would wait forever and hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sub = dir.file("sub.zip");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    for (const std::string& path : {fifo, sub, std::string("/dev/null")}) {
        CapturedLog log;
        // No field is set here, so the open itself has to leave the reader in a state that
        // closeZipReader can take, even when it refuses the path.
        ZipReader reader;
        EXPECT_EQ(openZipReader(path.c_str(), &reader), -1) << path;
        EXPECT_TRUE(log.lines().empty()) << path;
        closeZipReader(&reader);
    }
}

TEST(CloseZipReader, IsIdempotent) {
    ScratchDir dir;
    OpenedArchive archive(dir, fixture::buildZip(twoEntries()).bytes);
    ASSERT_EQ(archive.result(), 0);
    int fd = archive.reader()->fd;
    ASSERT_GE(fd, 3);
    // The first of three closes: one more follows below, and the destructor of archive makes the
    // last.
    closeZipReader(archive.reader());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(archive.reader()->fd, -1);
    EXPECT_EQ(archive.reader()->slotCount, -1);
    EXPECT_EQ(archive.reader()->entryCount, -1);
    EXPECT_EQ(archive.reader()->centralDirOffset, -1);
    EXPECT_EQ(archive.reader()->slots, nullptr);
    // A descriptor opened now may reuse the number; a second close must not touch it.
    int reused = open("/dev/null", O_RDONLY);
    closeZipReader(archive.reader());
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    close(reused);
}

TEST(LookupZipEntry, ExactFullLengthCaseSensitiveMatch) {
    ScratchDir dir;
    ZipRecipe recipe;
    recipe.entries.push_back(entry("Classes.dex", "upper"));
    recipe.entries.push_back(entry("classes.dex.bak", "longer"));
    recipe.entries.push_back(entry("classes.de", "shorter"));
    recipe.entries.push_back(entry("r\xC3\xA9sum\xC3\xA9/\xFF\x80.bin", "high bytes"));
    recipe.entries.push_back(entry("", "empty name"));
    OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
    ASSERT_EQ(archive.result(), 0);
    ZipReader* reader = archive.reader();

    EXPECT_EQ(lookupZipEntry(reader, "classes.dex"), nullptr);
    EXPECT_NE(lookupZipEntry(reader, "Classes.dex"), nullptr);
    EXPECT_NE(lookupZipEntry(reader, "classes.dex.bak"), nullptr);
    EXPECT_NE(lookupZipEntry(reader, "classes.de"), nullptr);
    EXPECT_NE(lookupZipEntry(reader, "r\xC3\xA9sum\xC3\xA9/\xFF\x80.bin"), nullptr);
    EXPECT_EQ(lookupZipEntry(reader, "r\xC3\xA9sum\xC3\xA9/\xFF\x81.bin"), nullptr);
    // A name whose length differs by a multiple of 65536 must not match.
    std::string longName = "Classes.dex" + std::string(65536, 'x');
    EXPECT_EQ(lookupZipEntry(reader, longName.c_str()), nullptr);

    // Every found handle names its own record.
    for (const char* name : {"Classes.dex", "classes.de", "classes.dex.bak"}) {
        ZipEntry found = lookupZipEntry(reader, name);
        long index = zipEntrySlotIndex(reader, found);
        ASSERT_GE(index, 0);
        EXPECT_EQ(reader->slots[index].nameSize, strlen(name));
        EXPECT_EQ(memcmp(reader->slots[index].name, name, strlen(name)), 0);
        EXPECT_EQ(readU32LE(zipCentralRecordOfSlot(reader, index)), kZipCentralRecordSignature);
    }
}

TEST(LookupZipEntry, FirstOfDuplicateNamesWins) {
    ScratchDir dir;
    ZipRecipe recipe;
    recipe.entries.push_back(entry("classes.dex", "first"));
    recipe.entries.push_back(entry("classes.dex", "second", 8));
    recipe.entries.push_back(entry("classes.dex", "third"));
    OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
    ASSERT_EQ(archive.result(), 0);
    ZipEntry found = lookupZipEntry(archive.reader(), "classes.dex");
    ASSERT_NE(found, nullptr);
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(extractZipEntry(archive.reader(), found, fileno(out)), 0);
    EXPECT_EQ(ziptest::readAllFromStart(fileno(out)), bytesOf("first"));
    fclose(out);
}

TEST(IndexCentralDirectory, SlotCountsKeepAQuarterFree) {
    ScratchDir dir;
    struct Row {
        int entries;
        int slots;
    } rows[] = {{1, 2}, {2, 4}, {3, 8}, {5, 8}, {6, 16}, {65535, 131072}};
    for (const Row& row : rows) {
        ZipRecipe recipe;
        for (int i = 0; i < row.entries; ++i) {
            ZipEntryRecipe e;
            e.name = "e" + std::to_string(i);
            recipe.entries.push_back(e);
        }
        OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
        ASSERT_EQ(archive.result(), 0) << row.entries;
        EXPECT_EQ(archive.reader()->entryCount, row.entries);
        EXPECT_EQ(archive.reader()->slotCount, row.slots) << row.entries;
        // Every name is found, the last one too.
        std::string last = "e" + std::to_string(row.entries - 1);
        EXPECT_NE(lookupZipEntry(archive.reader(), "e0"), nullptr);
        EXPECT_NE(lookupZipEntry(archive.reader(), last.c_str()), nullptr);
        EXPECT_EQ(lookupZipEntry(archive.reader(), "e-none"), nullptr);
    }
}

// Where each name lands is fixed by the hash (h = h * 31 + byte, bytes taken
// as 0 to 255, modulo 2^32), the home slot h & (slots - 1) and linear probing
// in directory order. With 512 slots, a byte taken as signed would move names
// holding bytes of 0x80 or more.
TEST(IndexCentralDirectory, NamesLandWhereTheHashAndLinearProbingPutThem) {
    ScratchDir dir;
    ZipRecipe recipe;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        std::string name =
            (i % 3 == 0 ? std::string("\xC3\xA9t\xE9") : std::string("lib/a")) + std::to_string(i);
        if (i % 7 == 0) name += "\xFF\x80";
        names.push_back(name);
    }
    names.push_back(names[10]);  // a duplicate: the first keeps its slot
    names.push_back("");
    for (const std::string& name : names) recipe.entries.push_back(entry(name, ""));
    OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
    ASSERT_EQ(archive.result(), 0);
    ZipReader* reader = archive.reader();
    ASSERT_EQ(reader->slotCount, 512);

    std::vector<int> expectedSlot;
    std::vector<bool> used(512, false);
    for (const std::string& name : names) {
        uint32_t h = 0;
        for (unsigned char b : name) h = h * 31 + b;
        uint32_t slot = h & 511;
        while (used[slot]) slot = (slot + 1) & 511;
        used[slot] = true;
        expectedSlot.push_back(static_cast<int>(slot));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        size_t first = i;
        for (size_t j = 0; j < i; ++j) {
            if (names[j] == names[i]) {
                first = j;
                break;
            }
        }
        ZipEntry found = lookupZipEntry(reader, names[i].c_str());
        EXPECT_EQ(reinterpret_cast<intptr_t>(found), kZipEntryHandleBase + expectedSlot[first]) << i;
        // Every record, the duplicate too, holds the slot the probe gives it.
        EXPECT_EQ(reader->slots[expectedSlot[i]].nameSize, names[i].size()) << i;
    }
}

// The directory placed so that its last byte sits just before a guard page:
// the index must never read past it, whatever the records claim.
struct GuardedDirectory {
    // Owns the copy of the directory that the reader's mapping points into. The destructor body
    // closes the reader before the members are destroyed, so the buffer outlives the reader's use
    // of it.
    GuardedBuffer buffer;
    ZipReader reader;
    // Copies only dirLength bytes, so whatever a shorter length cuts off is unreadable and not
    // merely outside the stated size. The length must not exceed the bytes that zip holds from the
    // directory on.
    GuardedDirectory(const BuiltZip& zip, uint32_t dirLength, int count)
        : buffer(zip.bytes.data() + zip.centralDirOffset, dirLength) {
        reader.fd = -1;
        // Keeps the archive's real offset, because the records' local header offsets are checked
        // against it.
        reader.centralDirOffset = zip.centralDirOffset;
        reader.centralDirMapping.data = buffer.data();
        reader.centralDirMapping.dataLength = dirLength;
        // Not ours to unmap: the guarded buffer releases it.
        reader.centralDirMapping.regionStart = nullptr;
        reader.centralDirMapping.regionLength = 0;
        // Stands in for the count from the end record, which may claim more records than the
        // directory holds.
        reader.entryCount = count;
        reader.slotCount = -1;
        reader.slots = nullptr;
    }
    ~GuardedDirectory() { closeZipReader(&reader); }
};

TEST(IndexCentralDirectory, NeverReadsPastTheDirectory) {
    ZipRecipe recipe = twoEntries();
    BuiltZip zip = fixture::buildZip(recipe);
    uint32_t size = zip.centralDirSize;
    uint32_t second = zip.centralOffsets[1] - zip.centralDirOffset;

    ZipRecipe longName = twoEntries();
    longName.entries[1].centralNameLength = 0xFFFF;
    BuiltZip longZip = fixture::buildZip(longName);

    struct Row {
        const char* what;
        const BuiltZip* zip;
        uint32_t length;
        int count;
        int expected;
        std::string log;
    } rows[] = {
        {"whole directory", &zip, size, 2, 0, ""},
        {"cut inside the second fixed part", &zip, second + 45, 2, -1, "Zip: ran off the end (at 1)\n"},
        {"cut right after the first record", &zip, second, 2, -1, "Zip: ran off the end (at 1)\n"},
        {"cut inside the second name", &zip, size - 1, 2, -1,
         "Zip: bad CD advance (" + std::to_string(size) + " vs " + std::to_string(size - 1) +
             ") at entry 1\n"},
        {"a name of 65535 bytes", &longZip, longZip.centralDirSize, 2, -1,
         "Zip: bad CD advance (" + std::to_string(second + 46 + 0xFFFF) + " vs " +
             std::to_string(longZip.centralDirSize) + ") at entry 1\n"},
        {"a count of 65535", &zip, size, 65535, -1, "Zip: ran off the end (at 2)\n"},
    };
    for (const Row& row : rows) {
        GuardedDirectory guarded(*row.zip, row.length, row.count);
        ASSERT_TRUE(guarded.buffer.ok());
        CapturedLog log;
        EXPECT_EQ(indexCentralDirectory(&guarded.reader), row.expected) << row.what;
        std::vector<LogLine> expected;
        if (!row.log.empty()) expected.push_back(warn(row.log));
        EXPECT_EQ(log.lines(), expected) << row.what;
    }
}

}  // namespace

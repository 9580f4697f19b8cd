#include "fileio/zip_extract.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "fixtures/zip_writer.h"
#include "support/capture_log.h"
#include "unit/fileio/zip_test_files.h"

namespace {

using fixture::BuiltZip;
using fixture::ZipEntryRecipe;
using fixture::ZipRecipe;
using ziptest::OpenedArchive;
using ziptest::ScratchDir;

constexpr auto warn = logWarn;

// The text %p gives depends on the C library, so expected messages are formatted the same way
// instead of spelling out a pointer.
std::string pointerText(const void* p) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

// A temporary output descriptor, read back whole.
class Output {
public:
    Output() : file_(tmpfile()) {}
    ~Output() {
        if (file_ != nullptr) fclose(file_);
    }
    int fd() const { return fileno(file_); }
    std::vector<uint8_t> bytes() const { return ziptest::readAllFromStart(fd()); }
    off_t size() const {
        struct stat info;
        return fstat(fd(), &info) == 0 ? info.st_size : -1;
    }

private:
    FILE* file_;
};

ZipEntryRecipe entryOf(const std::string& name, std::vector<uint8_t> content, uint16_t method) {
    ZipEntryRecipe e;
    e.name = name;
    e.content = std::move(content);
    e.method = method;
    return e;
}

// An archive with a small first entry and the entry under test second. When
// it is last, its data ends exactly at the central directory; an empty entry
// cannot be last (its data would start at the directory), so it is followed
// by another one.
ZipRecipe withEntry(const ZipEntryRecipe& e, bool last = true) {
    ZipRecipe recipe;
    recipe.entries.push_back(entryOf("AndroidManifest.xml", std::vector<uint8_t>(40, 'm'), 0));
    recipe.entries.push_back(e);
    if (!last) recipe.entries.push_back(entryOf("resources.arsc", std::vector<uint8_t>(30, 'r'), 0));
    return recipe;
}

// A result still at -99 means the archive didn't open; it matches neither 0 nor -1, so the
// caller's check fails too.
struct ExtractOutcome {
    int result = -99;
    std::vector<uint8_t> written;
    std::vector<LogLine> log;
};

// Extracts the second entry of the archive.
ExtractOutcome extractSecond(const ScratchDir& dir, const ZipRecipe& recipe) {
    ExtractOutcome outcome;
    OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
    EXPECT_EQ(archive.result(), 0);
    if (archive.result() != 0) return outcome;
    ZipEntry entry = lookupZipEntry(archive.reader(), recipe.entries[1].name.c_str());
    EXPECT_NE(entry, nullptr);
    Output out;
    CapturedLog log;
    outcome.result = extractZipEntry(archive.reader(), entry, out.fd());
    outcome.log = log.lines();
    outcome.written = out.bytes();
    return outcome;
}

TEST(ExtractZipEntry, WritesTheExactContent) {
    ScratchDir dir;
    std::vector<uint8_t> mixed = fixture::noiseBytes(50000, 7);
    mixed.resize(100000, 'z');
    // Sizes sit around the 32768-byte piece: 32768 fills one, 32769 leaves a second piece of one
    // byte, and 100000 is three full pieces plus 1696 bytes. Method 12 is inflated just as 8 is.
    struct Row {
        const char* what;
        std::vector<uint8_t> content;
        uint16_t method;
    } rows[] = {
        {"stored, empty", {}, 0},
        {"stored, one byte", {'x'}, 0},
        {"stored, one piece", fixture::noiseBytes(32768, 1), 0},
        {"stored, one piece and a byte", fixture::noiseBytes(32769, 2), 0},
        {"stored, 100 KB", fixture::noiseBytes(100000, 3), 0},
        {"deflated, 100 KB", mixed, 8},
        {"deflated, empty", {}, 8},
        {"deflated, exactly one output buffer", fixture::noiseBytes(32768, 4), 8},
        {"method 12 holding raw deflate", fixture::noiseBytes(5000, 5), 12},
    };
    for (const Row& row : rows) {
        ExtractOutcome outcome = extractSecond(
            dir, withEntry(entryOf("classes.dex", row.content, row.method), !row.content.empty()));
        EXPECT_EQ(outcome.result, 0) << row.what;
        EXPECT_EQ(outcome.written, row.content) << row.what;
        EXPECT_TRUE(outcome.log.empty()) << row.what;
    }
}

TEST(ExtractZipEntry, ToleratesWhatTheReaderNeverLooksAt) {
    ScratchDir dir;
    std::vector<uint8_t> content = fixture::noiseBytes(3000, 9);
    struct Row {
        const char* what;
        ZipEntryRecipe entry;
    };
    std::vector<Row> rows;
    {
        ZipEntryRecipe e = entryOf("classes.dex", content, 8);
        e.dataDescriptor = true;
        rows.push_back({"deflated with a data descriptor", e});
        e.method = 0;
        rows.push_back({"stored with a data descriptor", e});
    }
    {
        ZipEntryRecipe e = entryOf("classes.dex", content, 0);
        e.centralCrc = 0x12345678;
        rows.push_back({"a wrong CRC, stored", e});
        e.method = 8;
        rows.push_back({"a wrong CRC, deflated", e});
    }
    {
        // The local header's lengths place the data, not the central record's.
        ZipEntryRecipe e = entryOf("classes.dex", content, 8);
        e.localExtra.assign(7, 0xEE);
        rows.push_back({"a local extra field only", e});
        e.localExtra.clear();
        e.centralExtra.assign(9, 0xDD);
        e.centralComment.assign(3, 'c');
        rows.push_back({"a central extra field and comment only", e});
    }
    {
        // The method comes from the central record; the local header's is
        // never read.
        ZipEntryRecipe e = entryOf("classes.dex", content, 12);
        e.rawData = content;
        e.centralMethod = 0;
        rows.push_back({"stored by the central record, 12 in the local header", e});
        e = entryOf("classes.dex", content, 0);
        e.rawData = fixture::rawDeflate(content);
        e.centralMethod = 8;
        rows.push_back({"deflated by the central record, 0 in the local header", e});
    }
    {
        // Compressed bytes after the end of the stream are ignored.
        ZipEntryRecipe e = entryOf("classes.dex", content, 8);
        std::vector<uint8_t> stream = fixture::rawDeflate(content);
        stream.insert(stream.end(), 100, 0xAB);
        e.rawData = stream;
        rows.push_back({"trailing bytes after the stream", e});
    }
    for (const Row& row : rows) {
        ExtractOutcome outcome = extractSecond(dir, withEntry(row.entry));
        EXPECT_EQ(outcome.result, 0) << row.what;
        EXPECT_EQ(outcome.written, content) << row.what;
        EXPECT_TRUE(outcome.log.empty()) << row.what;
    }
}

TEST(ExtractZipEntry, RangeChecksOfTheLocalHeaderAndData) {
    ScratchDir dir;
    std::vector<uint8_t> content(500, 'd');
    BuiltZip plain = fixture::buildZip(withEntry(entryOf("classes.dex", content, 0)));
    const uint32_t cdo = plain.centralDirOffset;
    const uint32_t data = plain.dataOffsets[1];
    const std::string D = std::to_string(data);
    const std::string C = std::to_string(cdo);

    struct Row {
        const char* what;
        ZipRecipe recipe;
        std::vector<LogLine> log;
    };
    std::vector<Row> rows;
    {
        // An empty entry last: its data would start exactly at the directory.
        ZipRecipe recipe = withEntry(entryOf("classes.dex", {}, 0));
        uint32_t at = fixture::buildZip(recipe).centralDirOffset;
        rows.push_back({"empty data at the directory",
                        recipe,
                        {warn("Zip: bad data offset " + std::to_string(at) + " in zip\n")}});
    }
    {
        ZipRecipe recipe = withEntry(entryOf("classes.dex", content, 0));
        recipe.entries[1].localExtraLength = static_cast<uint16_t>(content.size());
        rows.push_back({"local lengths reaching the directory",
                        recipe,
                        {warn("Zip: bad data offset " + C + " in zip\n")}});
        recipe.entries[1].localExtraLength = static_cast<uint16_t>(content.size() - 1);
        rows.push_back({"local lengths one short of the directory",
                        recipe,
                        {warn("Zip: bad compressed length in zip (" + std::to_string(cdo - 1) + " + 500 > " +
                              C + ")\n")}});
    }
    {
        ZipRecipe recipe = withEntry(entryOf("classes.dex", content, 0));
        recipe.entries[1].centralUncompressedSize = 501;
        rows.push_back({"stored size past the directory",
                        recipe,
                        {warn("Zip: bad uncompressed length in zip (" + D + " + 501 > " + C + ")\n")}});
        recipe.entries[1].centralUncompressedSize = 0xFFFFFFF0u;
        rows.push_back(
            {"stored size near 2^32",
             recipe,
             {warn("Zip: bad uncompressed length in zip (" + D + " + 4294967280 > " + C + ")\n")}});
        recipe.entries[1].centralUncompressedSize.reset();
        recipe.entries[1].centralCompressedSize = 0xFFFFFFF0u;
        rows.push_back({"compressed size near 2^32",
                        recipe,
                        {warn("Zip: bad compressed length in zip (" + D + " + 4294967280 > " + C + ")\n")}});
        recipe.entries[1].centralCompressedSize = 501;
        rows.push_back({"compressed size one past the directory",
                        recipe,
                        {warn("Zip: bad compressed length in zip (" + D + " + 501 > " + C + ")\n")}});
    }
    {
        ZipRecipe recipe = withEntry(entryOf("classes.dex", content, 0));
        recipe.entries[1].centralLocalOffset = cdo - 30;
        rows.push_back(
            {"local header reaching the directory", recipe, {warn("Zip: bad local hdr offset in zip\n")}});
        recipe.entries[1].centralLocalOffset = cdo - 31;
        rows.push_back({"local header one short of the directory",
                        recipe,
                        {warn("Zip: didn't find signature at start of lfh, offset=" +
                              std::to_string(cdo - 31) + "\n")}});
        recipe.entries[1].centralLocalOffset.reset();
        recipe.entries[1].localSignature = 0x04034b51;
        rows.push_back({"a wrong local signature",
                        recipe,
                        {warn("Zip: didn't find signature at start of lfh, offset=" +
                              std::to_string(plain.localOffsets[1]) + "\n")}});
    }
    {
        ZipRecipe recipe = withEntry(entryOf("classes.dex", content, 0));
        recipe.entries[1].localExtraLength = 0xFFFF;
        rows.push_back({"local extra length of 65535",
                        recipe,
                        {warn("Zip: bad data offset " + std::to_string(data + 0xFFFF) + " in zip\n")}});
    }
    for (const Row& row : rows) {
        ExtractOutcome outcome = extractSecond(dir, row.recipe);
        EXPECT_EQ(outcome.result, -1) << row.what;
        EXPECT_EQ(outcome.log, row.log) << row.what;
        EXPECT_TRUE(outcome.written.empty()) << row.what;
    }
}

// The output descriptor is written from where it stands: not rewound, not
// truncated and not closed.
TEST(ExtractZipEntry, WritesFromTheOutputsCurrentPosition) {
    ScratchDir dir;
    std::vector<uint8_t> content = fixture::noiseBytes(40000, 13);
    for (uint16_t method : std::vector<uint16_t>{0, 8}) {
        OpenedArchive archive(dir,
                              fixture::buildZip(withEntry(entryOf("classes.dex", content, method))).bytes);
        ASSERT_EQ(archive.result(), 0);
        Output out;
        const std::vector<uint8_t> before(50000, 'p');
        ASSERT_EQ(pwrite(out.fd(), before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
        ASSERT_EQ(lseek(out.fd(), 10, SEEK_SET), 10);
        EXPECT_EQ(
            extractZipEntry(archive.reader(), lookupZipEntry(archive.reader(), "classes.dex"), out.fd()), 0);
        EXPECT_NE(fcntl(out.fd(), F_GETFD), -1) << method;
        EXPECT_EQ(lseek(out.fd(), 0, SEEK_CUR), static_cast<off_t>(10 + content.size())) << method;
        std::vector<uint8_t> expected(before.begin(), before.begin() + 10);
        expected.insert(expected.end(), content.begin(), content.end());
        expected.insert(expected.end(), before.begin() + static_cast<long>(expected.size()), before.end());
        EXPECT_EQ(out.bytes(), expected) << method;
    }
}

TEST(DescribeZipEntry, FactsAndDataOffset) {
    ScratchDir dir;
    std::vector<uint8_t> content = fixture::noiseBytes(777, 3);
    ZipRecipe recipe = withEntry(entryOf("classes.dex", content, 8));
    // For a deflated entry the uncompressed size is not held against the
    // directory offset.
    recipe.entries[1].centralUncompressedSize = 0xFFFFFFFFu;
    BuiltZip zip = fixture::buildZip(recipe);
    OpenedArchive archive(dir, zip.bytes);
    ASSERT_EQ(archive.result(), 0);
    ZipEntry entry = lookupZipEntry(archive.reader(), "classes.dex");

    int method = -1;
    uint32_t uncomp = 0, comp = 0, modTime = 0, crc = 0;
    int64_t dataOffset = -1;
    CapturedLog log;
    EXPECT_EQ(describeZipEntry(archive.reader(), entry, &method, &uncomp, &comp, &dataOffset, &modTime, &crc),
              0);
    EXPECT_EQ(method, 8);
    EXPECT_EQ(uncomp, 0xFFFFFFFFu);
    EXPECT_EQ(comp, fixture::rawDeflate(content).size());
    EXPECT_EQ(crc, fixture::crc32Of(content));
    EXPECT_EQ(modTime, readU32LE(zip.bytes.data() + zip.centralOffsets[1] + 12));
    EXPECT_EQ(dataOffset, zip.dataOffsets[1]);
    EXPECT_EQ(describeZipEntry(archive.reader(), entry, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(DescribeZipEntry, LocalHeaderIsReadOnlyWhenTheDataOffsetIsAsked) {
    ScratchDir dir;
    ZipRecipe recipe = withEntry(entryOf("classes.dex", {1, 2, 3}, 0));
    recipe.entries[1].localSignature = 0;
    OpenedArchive archive(dir, fixture::buildZip(recipe).bytes);
    ASSERT_EQ(archive.result(), 0);
    ZipEntry entry = lookupZipEntry(archive.reader(), "classes.dex");
    CapturedLog log;
    uint32_t uncomp = 0;
    EXPECT_EQ(describeZipEntry(archive.reader(), entry, nullptr, &uncomp, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(uncomp, 3u);
    EXPECT_TRUE(log.lines().empty());
    int64_t offset = 0;
    EXPECT_EQ(describeZipEntry(archive.reader(), entry, nullptr, nullptr, nullptr, &offset, nullptr, nullptr),
              -1);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(ExtractZipEntry, InvalidHandles) {
    ScratchDir dir;
    OpenedArchive archive(dir, fixture::buildZip(withEntry(entryOf("classes.dex", {1}, 0))).bytes);
    ASSERT_EQ(archive.result(), 0);
    ZipReader* reader = archive.reader();
    // Two entries in a table of four slots leave at least one empty slot for the handles below.
    ASSERT_EQ(reader->slotCount, 4);
    long emptySlot = -1;
    for (long i = 0; i < reader->slotCount; ++i) {
        if (reader->slots[i].name == nullptr) emptySlot = i;
    }
    ASSERT_GE(emptySlot, 0);

    // A handle is a slot index plus 10000. The values give index -10000, -1, 4 (one past the end),
    // an in-range slot with no name, and -10005. Both the bounds and the empty slot need a check.
    const long handles[] = {0, 9999, 10000 + reader->slotCount, 10000 + emptySlot, -5};
    for (long value : handles) {
        ZipEntry handle = reinterpret_cast<ZipEntry>(static_cast<intptr_t>(value));
        std::string invalid =
            "Zip: invalid ZipEntry " + pointerText(handle) + " (" + std::to_string(value - 10000) + ")\n";
        Output out;
        CapturedLog log;
        // Extraction adds its own line after the one from the handle check; describeZipEntry logs
        // only the latter.
        EXPECT_EQ(extractZipEntry(reader, handle, out.fd()), -1) << value;
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{warn(invalid), warn("Zip: extract can't find entry " +
                                                                         pointerText(handle) + "\n")}))
            << value;
        log.clear();
        int method = 0;
        EXPECT_EQ(describeZipEntry(reader, handle, &method, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{warn(invalid)})) << value;
        EXPECT_EQ(out.size(), 0);
    }
}

TEST(InflateEntryData, BrokenStreams) {
    ScratchDir dir;
    std::vector<uint8_t> content = fixture::noiseBytes(1000, 11);
    struct Row {
        const char* what;
        ZipEntryRecipe entry;
        std::string logPattern;  // a regular expression for the one line
        bool exact;
        bool last = true;
    };
    std::vector<Row> rows;
    {
        ZipEntryRecipe e = entryOf("classes.dex", content, 8);
        e.rawData = std::vector<uint8_t>{};
        rows.push_back({"no compressed bytes", e,
                        "Zip: inflate zerr=-5 \\(nIn=0x[0-9a-f]+ aIn=0 nOut=0x[0-9a-f]+ aOut=32768\\)\n",
                        false, false});
        e.rawData = std::vector<uint8_t>(64, 0xFF);
        rows.push_back({"garbage", e,
                        "Zip: inflate zerr=-3 \\(nIn=0x[0-9a-f]+ aIn=[0-9]+ nOut=0x[0-9a-f]+ aOut=32768\\)\n",
                        false});
        std::vector<uint8_t> stream = fixture::rawDeflate(content);
        stream.resize(stream.size() / 2);
        e.rawData = stream;
        rows.push_back({"a stream cut short", e, "Zip: inflate zerr=-5 \\(.*\\)\n", false});
    }
    {
        ZipEntryRecipe e = entryOf("classes.dex", content, 8);
        e.centralUncompressedSize = 1001;
        rows.push_back({"one byte fewer than declared", e,
                        "Zip: size mismatch on inflated file (1000 vs 1001)\n", true});
        e.centralUncompressedSize = 999;
        rows.push_back(
            {"one byte more than declared", e, "Zip: size mismatch on inflated file (1000 vs 999)\n", true});
        e.centralUncompressedSize = 0;
        rows.push_back({"declared empty", e, "Zip: size mismatch on inflated file (1000 vs 0)\n", true});
    }
    for (const Row& row : rows) {
        ExtractOutcome outcome = extractSecond(dir, withEntry(row.entry, row.last));
        EXPECT_EQ(outcome.result, -1) << row.what;
        ASSERT_EQ(outcome.log.size(), 1u) << row.what;
        EXPECT_EQ(outcome.log[0].priority, LogWarn) << row.what;
        EXPECT_EQ(outcome.log[0].tag, "brisolvm");
        if (row.exact) {
            EXPECT_EQ(outcome.log[0].text, row.logPattern) << row.what;
        } else {
            EXPECT_TRUE(std::regex_match(outcome.log[0].text, std::regex(row.logPattern)))
                << row.what << ": " << outcome.log[0].text;
        }
        // Nothing beyond the declared size is ever written.
        EXPECT_LE(outcome.written.size(), row.entry.centralUncompressedSize.value_or(1000)) << row.what;
    }
}

TEST(InflateEntryData, StopsABombBeforeWritingPastTheDeclaredSize) {
    ScratchDir dir;
    const std::vector<uint8_t> bomb = fixture::rawDeflateZeros(64ull << 20);
    struct Row {
        uint32_t declared;
        std::string log;
    } rows[] = {
        {100, "Zip: size mismatch on inflated file (32768 vs 100)\n"},
        {100000, "Zip: size mismatch on inflated file (131072 vs 100000)\n"},
    };
    for (const Row& row : rows) {
        ZipEntryRecipe e = fixture::deflateBombEntry("classes.dex", row.declared, 0);
        e.rawData = bomb;
        ExtractOutcome outcome = extractSecond(dir, withEntry(e));
        EXPECT_EQ(outcome.result, -1);
        EXPECT_EQ(outcome.log, (std::vector<LogLine>{warn(row.log)}));
        EXPECT_LE(outcome.written.size(), row.declared);
        EXPECT_EQ(outcome.written, std::vector<uint8_t>(outcome.written.size(), 0));
    }
}

TEST(ExtractZipEntry, RefusesADeclaredSizeTooLargeToMapBeforeWritingAnything) {
    ScratchDir dir;
    ZipEntryRecipe e = fixture::deflateBombEntry("classes.dex", 0x80000000u, 0);
    e.rawData = fixture::rawDeflateZeros(1 << 20);
    ExtractOutcome outcome = extractSecond(dir, withEntry(e));
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.log,
              (std::vector<LogLine>{warn("Zip: entry too large to extract (2147483648 bytes)\n")}));
    EXPECT_TRUE(outcome.written.empty());
}

TEST(CopyStoredEntryData, ShortInputIsAReadFailure) {
    ScratchDir dir;
    std::string path = dir.file("short");
    ASSERT_TRUE(ziptest::writeBytes(path, std::vector<uint8_t>(40000, 's')));
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    Output out;
    CapturedLog log;
    // The first 32768 bytes are copied. The second piece asks for 32768 of the 37232 left and gets
    // 7232, which counts as failure, so those bytes aren't written and the output stays at 32768.
    EXPECT_EQ(copyStoredEntryData(in, out.fd(), 70000), -1);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{warn("Zip: copy read failed (7232 vs 32768)\n")}));
    EXPECT_EQ(out.size(), 32768);
    close(in);
}

// A scripted write: each call takes the next step (a byte count to accept, or
// a negative errno to fail with; errno 0 with -1 as "-1000").
std::vector<long> gScript;
size_t gStep;
std::vector<uint8_t> gWritten;

ssize_t scriptedWrite(int, const void* buffer, size_t count) {
    // Failing with ENOSPC, an error the loop doesn't retry, ends a loop that calls too often
    // instead of letting it spin.
    if (gStep >= gScript.size()) {
        ADD_FAILURE() << "write called after the script ended";
        errno = ENOSPC;
        return -1;
    }
    long step = gScript[gStep++];
    // Has to precede the general negative case, which would set errno to 1000.
    if (step == -1000) {
        errno = 0;
        return -1;
    }
    if (step < 0) {
        errno = static_cast<int>(-step);
        return -1;
    }
    size_t n = static_cast<size_t>(step) < count ? static_cast<size_t>(step) : count;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    gWritten.insert(gWritten.end(), bytes, bytes + n);
    return static_cast<ssize_t>(n);
}

TEST(WriteAllWithRetry, ScriptedWrites) {
    // Both a write of zero bytes and a failure with errno 0 are reported as EIO, so neither can be
    // mistaken for success.
    const LogLine eio = {LogError, "brisolvm", "Zip copy: write failed: Input/output error\n"};
    // expected is 0 or an errno value, not -1. In the three partials row the 10 bytes go as 3 of
    // 10, 3 of 7 and 4 of 4; the last completes the job and logs nothing, hence two lines. EINTR
    // is retried without a line.
    struct Row {
        const char* what;
        size_t count;
        std::vector<long> script;
        int expected;
        size_t written;
        std::vector<LogLine> log;
    } rows[] = {
        {"nothing to write", 0, {}, 0, 0, {}},
        {"one whole write", 10, {10}, 0, 10, {}},
        {"interrupted, then whole", 10, {-EINTR, -EINTR, 10}, 0, 10, {}},
        {"partial, then the rest",
         10,
         {4, 6},
         0,
         10,
         {{LogDebug, "brisolvm", "Zip copy: partial write (will retry): (4 of 10)\n"}}},
        {"three partials",
         10,
         {3, 3, 4},
         0,
         10,
         {{LogDebug, "brisolvm", "Zip copy: partial write (will retry): (3 of 10)\n"},
          {LogDebug, "brisolvm", "Zip copy: partial write (will retry): (3 of 7)\n"}}},
        {"zero progress", 10, {0}, EIO, 0, {eio}},
        {"partial, then zero progress",
         10,
         {4, 0},
         EIO,
         4,
         {{LogDebug, "brisolvm", "Zip copy: partial write (will retry): (4 of 10)\n"}, eio}},
        {"failure with errno 0", 10, {-1000}, EIO, 0, {eio}},
        {"no space",
         10,
         {-ENOSPC},
         ENOSPC,
         0,
         {{LogError, "brisolvm", "Zip copy: write failed: No space left on device\n"}}},
    };
    const std::vector<uint8_t> source = fixture::noiseBytes(10, 5);
    for (const Row& row : rows) {
        gScript = row.script;
        gStep = 0;
        gWritten.clear();
        CapturedLog log;
        EXPECT_EQ(writeAllWithRetryUsing(scriptedWrite, 99, source.data(), row.count, "Zip copy"),
                  row.expected)
            << row.what;
        // Catches a loop that gives up early; one that runs too long is caught in scriptedWrite.
        EXPECT_EQ(gStep, row.script.size()) << row.what;
        EXPECT_EQ(gWritten, std::vector<uint8_t>(source.begin(), source.begin() + row.written)) << row.what;
        EXPECT_EQ(log.lines(), row.log) << row.what;
    }
}

TEST(WriteAllWithRetry, FullDevice) {
    int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // /dev/full is a device whose writes fail with ENOSPC; where it can't be opened the test is
    // skipped.
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    CapturedLog log;
    std::vector<uint8_t> bytes(100, 1);
    EXPECT_EQ(writeAllWithRetry(fd, bytes.data(), bytes.size(), "Zip copy"), ENOSPC);
    EXPECT_EQ(
        log.lines(),
        (std::vector<LogLine>{{LogError, "brisolvm", "Zip copy: write failed: No space left on device\n"}}));
    close(fd);
}

// In a child limited to 10-byte files, with SIGXFSZ ignored, 20 bytes go out
// as a partial write of 10 and then a failure with EFBIG.
TEST(WriteAllWithRetry, FileSizeLimit) {
    ScratchDir dir;
    std::string path = dir.file("limited");
    // Checks made in the child wouldn't reach the parent's test result, so the child sends its
    // findings as text through a pipe.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // RLIMIT_FSIZE applies to the whole process and a lowered hard limit can't be raised again
    // without privilege, so it is set in a child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        // By default SIGXFSZ ends the process; with it ignored, the write fails with EFBIG
        // instead.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::string report;
        {
            CapturedLog log;
            char bytes[20] = {0};
            int result = writeAllWithRetry(fd, bytes, sizeof bytes, "Zip copy");
            // The first line is the result, then come priority and text of each log line; the
            // texts bring their own newline. Priority 3 is debug and 6 is error.
            report = std::to_string(result) + "\n";
            for (const LogLine& line : log.lines()) report += std::to_string(line.priority) + " " + line.text;
        }
        if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
        // _exit skips destructors and exit handlers, so the child doesn't run the cleanup of dir
        // or flush stdio buffers inherited from the parent.
        _exit(0);
    }
    // With this write end open the read loop would never see end of file and the test would hang.
    close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report, std::to_string(EFBIG) +
                          "\n3 Zip copy: partial write (will retry): (10 of 20)\n"
                          "6 Zip copy: write failed: File too large\n");
}

}  // namespace

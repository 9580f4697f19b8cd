/*
 * Extracts classes.dex from archives built in a scratch directory and checks the result code, the
 * stderr text, the descriptor and the files left on disk. The tests go through one helper that
 * gathers these results, and they compare the lowest free descriptor number before and after to
 * detect a leak. Result 0 hands the open descriptor and the named file to the caller, who must
 * close the one and unlink the other. The failures are told apart by code: 3 for an archive that
 * cannot be opened, 4 for no such entry, 5 for an output that cannot be created and 6 for an entry
 * that cannot be extracted.
 */
#include "fileio/archive_dex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/zip_writer.h"
#include "support/capture_log.h"
#include "unit/fileio/zip_test_files.h"

namespace {

using fixture::ZipEntryRecipe;
using fixture::ZipRecipe;
using ziptest::ScratchDir;

ZipEntryRecipe entryOf(const std::string& name, std::vector<uint8_t> content, uint16_t method) {
    ZipEntryRecipe e;
    e.name = name;
    e.content = std::move(content);
    e.method = method;
    return e;
}

// The start values of -99 match no expected result or descriptor, so a value that was never
// written is visible. On failure the descriptor must be set to -1, not left as it was.
struct Extraction {
    int result = -99;
    int fd = -99;
    std::string err;
};

// Does not close the descriptor or remove the output; after a success both are left to the test.
Extraction extract(const std::string& zipName, const std::string& outName) {
    Extraction x;
    CapturedLog log;  // the reader's own lines are not part of this
    x.err = ziptest::captureStderr(
        [&] { x.result = extractArchiveDex(zipName.c_str(), outName.c_str(), &x.fd); });
    return x;
}

TEST(ExtractArchiveDex, HandsOverARewoundPrivateReadWriteDescriptor) {
    ScratchDir dir;
    // 70000 bytes is more than 65535, so the size does not fit in 16 bits.
    std::vector<uint8_t> dex = fixture::noiseBytes(70000, 21);
    // In the zip format method 0 is stored and 8 is deflated, so both ways of reading an entry are
    // covered.
    for (uint16_t method : std::vector<uint16_t>{0, 8}) {
        ZipRecipe recipe;
        // Another entry comes first, so the right one has to be found by name and not by position.
        recipe.entries.push_back(entryOf("res/layout.xml", std::vector<uint8_t>(300, 'l'), 8));
        recipe.entries.push_back(entryOf("classes.dex", dex, method));
        std::string zip = dir.file("app.apk");
        ASSERT_TRUE(ziptest::writeBytes(zip, fixture::buildZip(recipe).bytes));
        std::string out = dir.file("dex-temp");
        // New descriptors take the lowest free number, so one left open below makes the later
        // reading higher.
        int before = ziptest::lowestFreeDescriptor();

        Extraction x = extract(zip, out);
        ASSERT_EQ(x.result, 0) << method;
        EXPECT_EQ(x.err, "");
        ASSERT_GE(x.fd, 0);
        EXPECT_EQ(fcntl(x.fd, F_GETFL) & O_ACCMODE, O_RDWR);
        EXPECT_NE(fcntl(x.fd, F_GETFD) & FD_CLOEXEC, 0);
        // The contents were just written, yet the position must be back at 0 so that the caller
        // can read without seeking.
        EXPECT_EQ(lseek(x.fd, 0, SEEK_CUR), 0);
        struct stat byFd, byName;
        ASSERT_EQ(fstat(x.fd, &byFd), 0);
        ASSERT_EQ(lstat(out.c_str(), &byName), 0);
        // Equal inode numbers show that the descriptor and the name lead to the same file.
        EXPECT_EQ(byFd.st_ino, byName.st_ino);
        EXPECT_TRUE(S_ISREG(byFd.st_mode));
        EXPECT_EQ(byFd.st_mode & 07777, 0600u);
        EXPECT_EQ(ziptest::readAllFromStart(x.fd), dex);
        close(x.fd);
        // The second round uses the same name, and an output that already exists would be refused
        // with 5.
        unlink(out.c_str());
        // Only the handed-over descriptor was left open.
        EXPECT_EQ(ziptest::lowestFreeDescriptor(), before);
    }
}

TEST(ExtractArchiveDex, FailuresLeaveNothingBehind) {
    ScratchDir dir;
    std::string notZip = dir.file("notes.zip");
    ASSERT_TRUE(ziptest::writeBytes(notZip, std::vector<uint8_t>(1000, 'n')));
    std::string noDex = dir.file("nodex.jar");
    // Differs from the wanted name only in its capital C, so the lookup has to respect case.
    ASSERT_TRUE(ziptest::writeBytes(noDex, fixture::zipOf("Classes.dex", {1, 2, 3})));
    std::string badEntry = dir.file("bad.apk");
    {
        ZipRecipe recipe;
        recipe.entries.push_back(entryOf("classes.dex", fixture::noiseBytes(2000, 2), 8));
        // The directory now claims 100 bytes for an entry that holds 2000, so the extraction must
        // fail on the mismatch.
        recipe.entries[0].centralUncompressedSize = 100;
        ASSERT_TRUE(ziptest::writeBytes(badEntry, fixture::buildZip(recipe).bytes));
    }
    std::string bomb = dir.file("bomb.zip");
    {
        ZipRecipe recipe;
        recipe.entries.push_back(fixture::deflateBombEntry("classes.dex", 1024, 64ull << 20));
        ASSERT_TRUE(ziptest::writeBytes(bomb, fixture::buildZip(recipe).bytes));
    }
    std::string missing = dir.file("missing.zip");
    std::string out = dir.file("dex-temp");

    struct Row {
        std::string zip;
        int expected;
        std::string err;
    } rows[] = {
        {notZip, 3, "Unable to open '" + notZip + "' as zip archive\n"},
        {missing, 3, "Unable to open '" + missing + "' as zip archive\n"},
        {noDex, 4, "Unable to find 'classes.dex' in '" + noDex + "'\n"},
        {badEntry, 6, "Extract of 'classes.dex' from '" + badEntry + "' failed\n"},
        {bomb, 6, "Extract of 'classes.dex' from '" + bomb + "' failed\n"},
    };
    for (const Row& row : rows) {
        int before = ziptest::lowestFreeDescriptor();
        Extraction x = extract(row.zip, out);
        EXPECT_EQ(x.result, row.expected) << row.zip;
        EXPECT_EQ(x.err, row.err) << row.zip;
        EXPECT_EQ(x.fd, -1) << row.zip;
        EXPECT_FALSE(ziptest::pathExists(out)) << row.zip;
        EXPECT_EQ(ziptest::lowestFreeDescriptor(), before) << row.zip;
        // A cleanup that closes a wrong number could take stdin, stdout or stderr with it.
        EXPECT_TRUE(ziptest::standardDescriptorsOpen());
    }
}

// The archive is good, so each refusal can come only from the output name.
TEST(ExtractArchiveDex, AnExistingOutputNameIsRefusedAndLeftAlone) {
    ScratchDir dir;
    std::string zip = dir.file("good.zip");
    ASSERT_TRUE(ziptest::writeBytes(zip, fixture::zipOf("classes.dex", fixture::noiseBytes(500, 1), 8)));
    std::string victim = dir.file("victim");
    const std::vector<uint8_t> victimBytes = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(ziptest::writeBytes(victim, victimBytes));

    std::string existing = dir.file("existing");
    ASSERT_TRUE(ziptest::writeBytes(existing, victimBytes));
    std::string link = dir.file("link");
    // Opening through this link would overwrite the victim file, so the link itself has to count
    // as an existing name.
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    std::string dangling = dir.file("dangling");
    std::string danglingTarget = dir.file("not-there");
    // Following this link would create its missing target. An exclusive create refuses any
    // symbolic link, even a dangling one, with "File exists".
    ASSERT_EQ(symlink(danglingTarget.c_str(), dangling.c_str()), 0);
    std::string subdir = dir.file("subdir");
    ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
    // Here the parent directory is missing, which shows that the message carries the system's
    // actual reason.
    std::string inMissingDir = dir.file("no-such-dir/dex-temp");

    struct Row {
        std::string out;
        const char* reason;
    } rows[] = {
        {existing, "File exists"},
        {link, "File exists"},
        {dangling, "File exists"},
        {subdir, "File exists"},
        {inMissingDir, "No such file or directory"},
    };
    for (const Row& row : rows) {
        int before = ziptest::lowestFreeDescriptor();
        Extraction x = extract(zip, row.out);
        EXPECT_EQ(x.result, 5) << row.out;
        EXPECT_EQ(x.err, "Unable to create output file '" + row.out + "': " + row.reason + "\n");
        EXPECT_EQ(x.fd, -1);
        EXPECT_EQ(ziptest::lowestFreeDescriptor(), before) << row.out;
    }
    std::vector<uint8_t> now;
    ASSERT_TRUE(ziptest::readBytes(victim, now));
    EXPECT_EQ(now, victimBytes);
    ASSERT_TRUE(ziptest::readBytes(existing, now));
    EXPECT_EQ(now, victimBytes);
    struct stat info;
    // lstat looks at the link itself, so these checks show that the links were not replaced by
    // files.
    EXPECT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(lstat(dangling.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The target must still be missing, which proves that the dangling link was not followed.
    EXPECT_FALSE(ziptest::pathExists(danglingTarget));
    EXPECT_EQ(lstat(subdir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace

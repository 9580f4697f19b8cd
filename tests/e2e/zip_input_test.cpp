// Zip, jar and apk inputs: the classes.dex entry is extracted to the
// temporary file and reported as the plain file would be; archives that
// cannot serve are refused with the opener's messages, and the temporary
// file never outlives the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/example_images.h"
#include "fixtures/zip_writer.h"
#include "support/expect_run.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::ZipEntryRecipe;
using fixture::ZipRecipe;

ZipEntryRecipe entryOf(const std::string& name, Bytes content, uint16_t method) {
    ZipEntryRecipe e;
    e.name = name;
    e.content = std::move(content);
    e.method = method;
    return e;
}

// Uses lstat rather than stat, so a dangling symlink counts as existing. Any lstat failure reads
// as absent, not just a missing name.
bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not matched again. The pattern must not be empty, since an empty one matches at
    // every position and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class ZipInput : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_TRUE(dir.ok());
        dex = fixture::helloImage().bytes;
        temp = dir.file("dex-temp");
    }
    TempDir dir;
    Bytes dex;
    // Only a name: nothing creates the file here. It must be free before each run that gets it
    // with -t, because the tool refuses a name that exists.
    std::string temp;
};

TEST_F(ZipInput, ArchivesReportLikeThePlainFile) {
    Bytes rich = fixture::richImage().bytes;
    std::string plainDex = dir.writeFile("rich.dex", rich);
    ProcessResult plain = runQuorlex({"-f", "-h", plainDex});
    ASSERT_TRUE(plain.exited);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The opening line names the file as given on the command line.
    ASSERT_NE(plain.out.find("Opened '" + plainDex + "', DEX version '035'\n"), std::string::npos)
        << plain.out;

    struct Row {
        const char* name;
        ZipRecipe recipe;
    };
    std::vector<Row> rows;
    {
        ZipRecipe recipe;
        recipe.entries.push_back(entryOf("classes.dex", rich, 0));
        rows.push_back({"stored.zip", recipe});
    }
    {
        ZipRecipe recipe;
        recipe.entries.push_back(entryOf("classes.dex", rich, 8));
        rows.push_back({"deflated.jar", recipe});
    }
    {
        ZipRecipe recipe;
        recipe.entries.push_back(entryOf("META-INF/MANIFEST.MF", Bytes(200, 'm'), 8));
        recipe.entries.push_back(entryOf("res/raw/classes.dex", Bytes(50, 'x'), 0));
        recipe.entries.push_back(entryOf("classes.dex", rich, 8));
        recipe.entries.push_back(entryOf("resources.arsc", Bytes(300, 'r'), 0));
        recipe.comment = {'s', 'i', 'g', 'n', 'e', 'd'};
        rows.push_back({"after-others.apk", recipe});
    }
    {
        ZipRecipe recipe;
        recipe.entries.push_back(entryOf("AndroidManifest.xml", Bytes(120, 'a'), 8));
        recipe.entries.push_back(entryOf("classes.dex", rich, 8));
        recipe.entries[0].dataDescriptor = true;
        recipe.entries[1].dataDescriptor = true;
        rows.push_back({"streamed.apk", recipe});
    }
    for (const Row& row : rows) {
        std::string archive = dir.writeFile(row.name, fixture::buildZip(row.recipe).bytes);
        expectRun({"-f", "-h", "-t", temp, archive},
                  {replaceAll(plain.out, plainDex, archive), replaceAll(plain.err, plainDex, archive), 0}, {},
                  row.name);
        EXPECT_FALSE(exists(temp)) << row.name;
        expectRun({"-c", "-t", temp, archive},
                  {"Processing '" + archive + "'...\nChecksum verified\n", "", 0}, {}, row.name);
        EXPECT_FALSE(exists(temp)) << row.name;
    }
}

// Both inputs of one run use the same default name: the second extraction
// succeeds only if the first one's file was removed.
TEST_F(ZipInput, DefaultTemporaryNameIsUsedAndRemoved) {
    std::string archive = dir.writeFile("good.zip", fixture::zipOf("classes.dex", dex, 8));
    ProcessResult run = runQuorlex({"-c", archive, archive});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.out, "Processing '" + archive +
                           "'...\nChecksum verified\n"
                           "Processing '" +
                           archive + "'...\nChecksum verified\n");
    // Compared without stripPlatformLog, so a successful run must not print platform-log lines
    // either.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

// Without -t the temporary file is "/tmp/dex-temp-<pid>" (/tmp is writable
// here). The binary runs in a child whose pid the test learns before the
// exec, so the name is known in advance.
std::string defaultTempName(pid_t pid) { return "/tmp/dex-temp-" + std::to_string(pid); }

// A new file holding `text`; false when the name exists or cannot be made.
bool createFile(const char* path, const std::string& text) {
    // O_EXCL makes the call fail on any existing name, even a symlink, so the helper cannot
    // overwrite a file it did not make.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The close comes first in the expression, so the descriptor is released even when the write
    // failed or was short.
    return close(fd) == 0 && written;
}

// Removes a file, a link or an empty directory at the end of a scope.
struct RemovedAtEnd {
    // Empty until the beforeExec callback learns the child's pid; while it is empty the destructor
    // removes nothing.
    std::string path;
    ~RemovedAtEnd() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

// Each input of the run creates the default file, is read through it (the
// verifier's refusal names it) and removes it again: the next input can
// create it anew, and nothing is left after the run.
TEST_F(ZipInput, DefaultTemporaryNameIsNamedInMessagesAndRemoved) {
    ASSERT_EQ(access("/tmp", W_OK), 0);
    std::string good = dir.writeFile("good.zip", fixture::zipOf("classes.dex", dex, 8));
    // The entry has the right name but holds 400 bytes of 'q'. Extraction therefore succeeds and
    // verification fails, which is what makes the message name the temporary file instead of the
    // archive.
    std::string notDex = dir.writeFile("notdex.apk", fixture::zipOf("classes.dex", Bytes(400, 'q'), 8));
    std::string defaultName;
    RunOptions options;
    // Captured by reference because the name is known only once the child exists; the checks after
    // the run read it from the outer variable.
    options.beforeExec = [&defaultName](pid_t pid) {
        defaultName = defaultTempName(pid);
        EXPECT_FALSE(exists(defaultName)) << "a stale " << defaultName << " exists before the run";
    };
    // The bad input stands between two good ones. The third can succeed only if the file was also
    // removed after the failed verification, and if that failure did not end the run.
    ProcessResult run = runQuorlex({"-c", good, notDex, good}, options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
    // Without this check, a callback that never ran would leave the name empty, and the final test
    // for a leftover file would pass without testing anything.
    ASSERT_FALSE(defaultName.empty());
    EXPECT_EQ(run.out, "Processing '" + good + "'...\nChecksum verified\nProcessing '" + notDex +
                           "'...\nProcessing '" + good + "'...\nChecksum verified\n");
    EXPECT_EQ(stripPlatformLog(run.err), "ERROR: Failed structural verification of '" + defaultName + "'\n");
    // One failed input makes the status 1, although the last input succeeded.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(exists(defaultName));
}

// A stale file of the default name, of any kind, is refused and left as it
// was; what a link points to is not touched either.
TEST_F(ZipInput, StaleDefaultTemporaryNameIsRefusedAndLeftAlone) {
    ASSERT_EQ(access("/tmp", W_OK), 0);
    std::string archive = dir.writeFile("good.zip", fixture::zipOf("classes.dex", dex, 8));
    std::string victim = dir.writeFile("victim", std::string("precious"));
    // Never created. Opening a dangling link with O_CREAT but without O_EXCL would create its
    // target, so this path appearing would show that the link had been followed.
    std::string nowhere = dir.file("nowhere");
    enum Kind { File, Link, DanglingLink, Directory };
    const struct Row {
        Kind kind;
        const char* name;
    } rows[] = {{File, "a regular file"},
                {Link, "a symlink"},
                {DanglingLink, "a dangling symlink"},
                {Directory, "a directory"}};
    for (const Row& row : rows) {
        // Declared inside the loop, so each row's stale object is removed before the next row, and
        // also when an ASSERT leaves the test early.
        RemovedAtEnd stale;
        RunOptions options;
        options.beforeExec = [&](pid_t pid) {
            stale.path = defaultTempName(pid);
            const char* path = stale.path.c_str();
            bool made = false;
            switch (row.kind) {
                case File: made = createFile(path, "stale"); break;
                case Link: made = symlink(victim.c_str(), path) == 0; break;
                case DanglingLink: made = symlink(nowhere.c_str(), path) == 0; break;
                case Directory: made = mkdir(path, 0700) == 0; break;
            }
            EXPECT_TRUE(made) << "cannot make " << row.name << " at " << path;
        };
        ProcessResult run = runQuorlex({"-c", archive}, options);
        ASSERT_TRUE(run.exited) << row.name << ": signal " << run.termSignal;
        // Bound after the run, since the callback fills in the path while the child is being
        // started.
        const std::string& defaultName = stale.path;
        EXPECT_EQ(run.out, "Processing '" + archive + "'...\n") << row.name;
        EXPECT_EQ(stripPlatformLog(run.err),
                  "Unable to create output file '" + defaultName + "': File exists\n")
            << row.name;
        EXPECT_EQ(run.exitCode, 1) << row.name;

        struct stat info;
        // lstat looks at the name itself, so a link replaced by a regular file would not go
        // unnoticed.
        ASSERT_EQ(lstat(defaultName.c_str(), &info), 0) << row.name << " was removed";
        char target[4096];
        ssize_t length = readlink(defaultName.c_str(), target, sizeof target);
        // readlink adds no terminating zero, so the string is built from the returned length. For
        // a name that is not a link it returns -1, which gives an empty string here.
        std::string pointsTo = length < 0 ? "" : std::string(target, static_cast<size_t>(length));
        Bytes bytes;
        switch (row.kind) {
            case File:
                EXPECT_TRUE(S_ISREG(info.st_mode));
                ASSERT_TRUE(readFileBytes(defaultName, bytes));
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "stale");
                break;
            case Link: EXPECT_EQ(pointsTo, victim); break;
            case DanglingLink:
                EXPECT_EQ(pointsTo, nowhere);
                EXPECT_FALSE(exists(nowhere));
                break;
            case Directory:
                EXPECT_TRUE(S_ISDIR(info.st_mode));
                // rmdir succeeds only on an empty directory, so this also proves that nothing was
                // created inside it. The later removal by the stale guard then finds nothing,
                // which does no harm.
                EXPECT_EQ(rmdir(defaultName.c_str()), 0) << "the directory is no longer empty";
                break;
        }
    }
    Bytes bytes;
    ASSERT_TRUE(readFileBytes(victim, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
}

TEST_F(ZipInput, ArchivesThatCannotServe) {
    std::string noDex = dir.writeFile("nodex.zip", fixture::zipOf("Classes.dex", dex, 8));
    Bytes good = fixture::zipOf("classes.dex", dex, 8);
    std::string truncated =
        dir.writeFile("truncated.zip", Bytes(good.begin(), good.begin() + good.size() / 2));
    std::string dexNamedZip = dir.writeFile("really-a-dex.zip", dex);
    std::string notDex = dir.writeFile("notdex.apk", fixture::zipOf("classes.dex", Bytes(400, 'q'), 8));
    std::string missing = dir.file("missing.jar");
    Bytes sizeLie;
    {
        ZipRecipe recipe;
        recipe.entries.push_back(entryOf("classes.dex", dex, 8));
        recipe.entries[0].centralUncompressedSize = static_cast<uint32_t>(dex.size() - 1);
        sizeLie = fixture::buildZip(recipe).bytes;
    }
    std::string lie = dir.writeFile("lie.zip", sizeLie);

    struct Row {
        std::string archive;
        ExpectedRun expected;
    } rows[] = {
        {noDex,
         {"Processing '" + noDex + "'...\n",
          "Unable to find 'classes.dex' in '" + noDex + "'\nZip has no classes.dex\n", 1}},
        {truncated,
         {"Processing '" + truncated + "'...\n",
          "Unable to open '" + truncated +
              "' as zip archive\nNot Zip, retrying as DEX\n"
              "ERROR: Failed structural verification of '" +
              truncated + "'\n",
          1}},
        {dexNamedZip,
         {"Processing '" + dexNamedZip + "'...\nChecksum verified\n",
          "Unable to open '" + dexNamedZip + "' as zip archive\nNot Zip, retrying as DEX\n", 0}},
        {missing,
         {"Processing '" + missing + "'...\n",
          "Unable to open '" + missing +
              "' as zip archive\nNot Zip, retrying as DEX\n"
              "ERROR: unable to open '" +
              missing + "': No such file or directory\n",
          1}},
        {notDex,
         {"Processing '" + notDex + "'...\n", "ERROR: Failed structural verification of '" + temp + "'\n",
          1}},
        {lie, {"Processing '" + lie + "'...\n", "Extract of 'classes.dex' from '" + lie + "' failed\n", 1}},
    };
    for (const Row& row : rows) {
        expectRun({"-c", "-t", temp, row.archive}, row.expected, {}, row.archive);
        EXPECT_FALSE(exists(temp)) << row.archive;
    }
}

// The reader's own lines reach standard error through the platform log, with
// their priority letter, ahead of the opener's line; the default threshold
// keeps warnings and drops the debug-level "not zip" line.
TEST_F(ZipInput, ReaderLinesGoToThePlatformLog) {
    ZipRecipe bombRecipe;
    bombRecipe.entries.push_back(fixture::deflateBombEntry("classes.dex", 1024, 64ull << 20));
    std::string bomb = dir.writeFile("bomb.zip", fixture::buildZip(bombRecipe).bytes);
    ZipRecipe sigRecipe;
    sigRecipe.entries.push_back(entryOf("classes.dex", dex, 0));
    sigRecipe.entries[0].localSignature = 0x04034b51;
    fixture::BuiltZip badLocal = fixture::buildZip(sigRecipe);
    std::string local = dir.writeFile("badlocal.jar", badLocal.bytes);
    Bytes truncated(dex.begin(), dex.begin() + 21);
    std::string tiny = dir.writeFile("tiny.apk", truncated);

    struct Row {
        std::string archive;
        std::string log;
        std::string err;
    } rows[] = {
        {bomb, "W/brisolvm: Zip: size mismatch on inflated file (32768 vs 1024)\n",
         "Extract of 'classes.dex' from '" + bomb + "' failed\n"},
        {local,
         "W/brisolvm: Zip: didn't find signature at start of lfh, offset=" +
             std::to_string(badLocal.localOffsets[0]) + "\n",
         "Extract of 'classes.dex' from '" + local + "' failed\n"},
    };
    for (const Row& row : rows) {
        ProcessResult run = runQuorlex({"-c", "-t", temp, row.archive});
        ASSERT_TRUE(run.exited) << row.archive;
        EXPECT_EQ(run.out, "Processing '" + row.archive + "'...\n");
        EXPECT_EQ(run.err, row.log + row.err) << row.archive;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(exists(temp)) << row.archive;
    }
    // A 21-byte file fails the zip test silently, and the debug line of a
    // missing end record shows only when the threshold lets it through.
    RunOptions debug;
    debug.env.push_back({"QUORLEX_LOG", "debug"});
    ProcessResult run = runQuorlex({"-c", "-t", temp, tiny}, debug);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(platformLogOnly(run.err).find("Zip:"), std::string::npos) << run.err;
    std::string noEnd = dir.writeFile("noend.zip", Bytes(100, 'x'));
    run = runQuorlex({"-c", "-t", temp, noEnd}, debug);
    ASSERT_TRUE(run.exited);
    EXPECT_NE(run.err.find("D/brisolvm: Zip: EOCD not found, " + noEnd +
                           " is not zip\n"
                           "Unable to open '" +
                           noEnd + "' as zip archive\nNot Zip, retrying as DEX\n"),
              std::string::npos)
        << run.err;
    run = runQuorlex({"-c", "-t", temp, noEnd});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.err.find("Zip:"), std::string::npos) << run.err;
}

TEST_F(ZipInput, DeflateBombFailsFastAndLeavesNothing) {
    ZipRecipe recipe;
    recipe.entries.push_back(fixture::deflateBombEntry("classes.dex", 1024, 64ull << 20));
    std::string bomb = dir.writeFile("bomb.zip", fixture::buildZip(recipe).bytes);
    expectRun({"-c", "-t", temp, bomb},
              {"Processing '" + bomb + "'...\n", "Extract of 'classes.dex' from '" + bomb + "' failed\n", 1},
              {}, "bomb");
    EXPECT_FALSE(exists(temp));
}

// Under a file-size limit the extraction's write fails with EFBIG instead of
// the process being killed: the reports made before it are written, the
// temporary file is removed and the run fails.
TEST_F(ZipInput, AFileSizeLimitFailsTheExtractionCleanly) {
    const std::string small = dir.writeFile("small.dex", dex);
    const Bytes large(200 * 1024, 'q');
    struct Row {
        uint16_t method;
        const char* label;
    } rows[] = {{8, "Zip inflate"}, {0, "Zip copy"}};
    for (const Row& row : rows) {
        const std::string big = dir.writeFile("big.apk", fixture::zipOf("classes.dex", large, row.method));
        RunOptions options;
        options.fileSizeLimit = 100 * 1024;
        ProcessResult run = runQuorlex({"-c", "-t", temp, small, big}, options);
        ASSERT_TRUE(run.exited) << row.label << ": signal " << run.termSignal;
        EXPECT_EQ(run.exitCode, 1) << row.label;
        EXPECT_EQ(run.out, "Processing '" + small + "'...\nChecksum verified\nProcessing '" + big + "'...\n")
            << row.label;
        EXPECT_EQ(stripPlatformLog(run.err), "Extract of 'classes.dex' from '" + big + "' failed\n")
            << row.label;
        EXPECT_EQ(platformLogOnly(run.err),
                  std::string("E/brisolvm: ") + row.label + ": write failed: File too large\n")
            << row.label;
        EXPECT_FALSE(exists(temp)) << row.label;
    }
}

TEST_F(ZipInput, ATemporaryNameThatExistsIsRefusedAndLeftAlone) {
    std::string archive = dir.writeFile("good.zip", fixture::zipOf("classes.dex", dex, 8));
    std::string victim = dir.writeFile("victim", std::string("precious"));
    std::string file = dir.writeFile("existing", std::string("mine"));
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    std::string dangling = dir.file("dangling");
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    std::string inMissingDir = dir.file("no-such-dir/dex-temp");

    struct Row {
        std::string tempName;
        const char* reason;
    } rows[] = {
        {file, "File exists"},
        {link, "File exists"},
        {dangling, "File exists"},
        {inMissingDir, "No such file or directory"},
    };
    for (const Row& row : rows) {
        expectRun({"-c", "-t", row.tempName, archive},
                  {"Processing '" + archive + "'...\n",
                   "Unable to create output file '" + row.tempName + "': " + row.reason + "\n", 1},
                  {}, row.tempName);
    }
    Bytes bytes;
    ASSERT_TRUE(readFileBytes(victim, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
    ASSERT_TRUE(readFileBytes(file, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mine");
    EXPECT_TRUE(exists(link));
    EXPECT_TRUE(exists(dangling));
    EXPECT_FALSE(exists(dir.file("nowhere")));
}

}  // namespace

// The input opener leaves nothing behind on any failure: no descriptor, no
// mapping, no temporary file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/input_open.h"
#include "fileio/mapping.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"
#include "fixtures/zip_writer.h"
#include "support/capture_log.h"
#include "support/capture_output.h"
#include "support/run_process.h"

namespace {

// The listing includes the descriptor that opendir itself uses. It takes the lowest free number
// each time, so two snapshots are equal when nothing was opened or closed for good in between.
std::set<std::string> openDescriptors() {
    std::set<std::string> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) fds.insert(entry->d_name);
    closedir(dir);
    return fds;
}

// The kernel lists a mapped file by path even after its name is removed, with a suffix added, so a
// search for the path also finds a leaked mapping of an unlinked temporary file.
std::string mapsText() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

// Returns only what the action writes to stderr. Callers pass the action's result out through a
// variable captured by reference.
std::string stderrOf(const std::function<void()>& action) {
    StreamCapture err(stderr);
    action();
    return err.text();
}

// Uses lstat so that a symbolic link counts as existing even when its target does not.
bool pathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each row drives the opener into a different failure and then compares descriptors, mappings and
// files with the state before the call.
TEST(InputOpen, FailuresLeaveNothingOpenMappedOrCreated) {
    TempDir dir;
    std::string empty = dir.writeFile("e.dex", std::vector<uint8_t>{});
    std::string garbage = dir.writeFile("g.dex", std::string(200, 'x'));
    // This path and the next are only names; the files are not created, so opening them must fail.
    std::string missing = dir.file("m.dex");
    std::string missingZip = dir.file("m.zip");
    std::string noDex =
        dir.writeFile("nodex.zip", fixture::zipOf("other.dex", fixture::helloImage().bytes, 8));
    std::string badDex =
        dir.writeFile("bad.jar", fixture::zipOf("classes.dex", std::vector<uint8_t>(200, 'x'), 8));
    // An empty entry followed by another, so that its data does not start at the directory.
    fixture::ZipRecipe emptyEntry;
    emptyEntry.entries.resize(2);
    emptyEntry.entries[0].name = "classes.dex";
    emptyEntry.entries[1].name = "after.txt";
    emptyEntry.entries[1].content = std::vector<uint8_t>(10, 'a');
    std::string emptyDex = dir.writeFile("empty.apk", fixture::buildZip(emptyEntry).bytes);
    std::string good =
        dir.writeFile("good.zip", fixture::zipOf("classes.dex", fixture::helloImage().bytes, 8));
    std::string directory = dir.file("d.dex");
    // The name ends in .dex, so the directory passes the name check and is refused only at the
    // mapping step.
    EXPECT_EQ(mkdir(directory.c_str(), 0700), 0);
    std::string fifo = dir.file("f.dex");
    // A plain blocking open of a fifo for reading waits until a writer appears. The row below
    // expects an error instead, so a hang here means the opener blocked.
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string temp = dir.file("dex-temp");
    std::string existing = dir.writeFile("existing", std::string("keep me"));
    struct Row {
        const char* name;
        std::string input;
        std::string temp;  // empty: none given
        OpenResult result;
        std::string err;
    };
    // The bare suffix .dex is refused as a name, so something must precede it. A missing archive
    // gives three messages, because the opener tries the path again as a plain image. When an
    // extracted entry is refused, the message names the temporary file and not the archive.
    const Row rows[] = {
        {"short name", "a.dx", "", OpenBadName, "ERROR: filename must end in .dex, .zip, .jar, or .apk\n"},
        {"four characters", ".dex", "", OpenBadName,
         "ERROR: filename must end in .dex, .zip, .jar, or .apk\n"},
        {"empty", empty, "", OpenFailed, "ERROR: Unable to map '" + empty + "'\n"},
        {"missing", missing, "", OpenFailed,
         "ERROR: unable to open '" + missing + "': No such file or directory\n"},
        {"directory", directory, "", OpenFailed, "ERROR: Unable to map '" + directory + "'\n"},
        {"fifo without a writer", fifo, "", OpenFailed, "ERROR: Unable to map '" + fifo + "'\n"},
        {"refused by the verifier", garbage, "", OpenFailed,
         "ERROR: Failed structural verification of '" + garbage + "'\n"},
        {"missing archive", missingZip, temp, OpenFailed,
         "Unable to open '" + missingZip +
             "' as zip archive\nNot Zip, retrying as DEX\n"
             "ERROR: unable to open '" +
             missingZip + "': No such file or directory\n"},
        {"archive without classes.dex", noDex, temp, OpenNoClassesDex,
         "Unable to find 'classes.dex' in '" + noDex + "'\nZip has no classes.dex\n"},
        {"entry refused by the verifier", badDex, temp, OpenFailed,
         "ERROR: Failed structural verification of '" + temp + "'\n"},
        {"empty entry", emptyDex, temp, OpenFailed, "ERROR: Unable to map '" + temp + "'\n"},
        {"temporary name exists", good, existing, OpenCannotCreateTemp,
         "Unable to create output file '" + existing + "': File exists\n"},
    };
    for (const Row& row : rows) {
        std::set<std::string> fdsBefore = openDescriptors();
        CapturedLog log;
        MappedRegion region{};
        // Starts at a value that no row expects, so a call that never ran cannot pass.
        OpenResult result = OpenOk;
        // An empty string in the table stands for a null pointer, meaning that the caller offers
        // no temporary name.
        const char* tempName = row.temp.empty() ? nullptr : row.temp.c_str();
        std::string err = stderrOf([&] { result = openInputImage(row.input.c_str(), tempName, &region); });
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(err, row.err) << row.name;
        // The region must be empty after a failure, so a caller has nothing to release.
        EXPECT_EQ(region.regionStart, nullptr) << row.name;
        EXPECT_EQ(region.regionLength, 0u) << row.name;
        EXPECT_EQ(openDescriptors(), fdsBefore) << row.name;
        std::string maps = mapsText();
        EXPECT_EQ(maps.find(row.input), std::string::npos) << row.name;
        // Searched in each row, since an entry may have been extracted and mapped before the
        // verifier refused it.
        EXPECT_EQ(maps.find(temp), std::string::npos) << row.name;
        // Covers the rows that fail after extraction, where the temporary file had already been
        // created.
        EXPECT_FALSE(pathExists(temp)) << row.name;
    }
    // The row that offers an existing name must neither truncate nor remove that file.
    EXPECT_EQ(fileText(existing), "keep me");
}

// On success the mapping outlives both the name and the descriptor of the temporary file, since a
// mapping keeps its file's contents available by itself.
TEST(InputOpen, ArchiveEntryIsMappedFromTheTemporaryFileWhichIsGone) {
    TempDir dir;
    std::vector<uint8_t> bytes = fixture::helloImage().bytes;
    std::string archive = dir.writeFile("hello.apk", fixture::zipOf("classes.dex", bytes, 8));
    std::string temp = dir.file("dex-temp");
    std::set<std::string> fdsBefore = openDescriptors();
    MappedRegion region{};
    std::string err;
    OpenResult result = OpenFailed;
    err = stderrOf([&] { result = openInputImage(archive.c_str(), temp.c_str(), &region); });
    ASSERT_EQ(result, OpenOk);
    EXPECT_EQ(err, "");
    // Checked while the region is still mapped, so the name has to be gone before the opener
    // returns and not only at release.
    EXPECT_FALSE(pathExists(temp));
    EXPECT_EQ(openDescriptors(), fdsBefore);
    ASSERT_EQ(region.dataLength, bytes.size());
    // The bytes are read after the file lost its name, and they must equal the entry before
    // compression.
    EXPECT_EQ(std::memcmp(region.data, bytes.data(), bytes.size()), 0);
    releaseMapping(&region);
    EXPECT_EQ(region.regionStart, nullptr);
}

TEST(InputOpen, ValidImageIsMappedReadOnly) {
    TempDir dir;
    std::vector<uint8_t> bytes = fixture::helloImage().bytes;
    std::string path = dir.writeFile("hello.dex", bytes);
    std::set<std::string> fdsBefore = openDescriptors();
    MappedRegion region{};
    // A plain image needs no temporary file, so a null name is accepted here.
    ASSERT_EQ(openInputImage(path.c_str(), nullptr, &region), OpenOk);
    EXPECT_EQ(openDescriptors(), fdsBefore);
    ASSERT_EQ(region.dataLength, bytes.size());
    EXPECT_EQ(std::memcmp(region.data, bytes.data(), bytes.size()), 0);
    // The write runs in a child process, which must die of it. The parent's mapping is unaffected,
    // so it can still be released below; the empty pattern accepts whatever the child prints.
    EXPECT_DEATH(region.data[0] = 0, "");
    releaseMapping(&region);
}

// The opener hands its verification's finding to the caller: only an accepted
// plain image, from a file or an archive entry, has had its checksum summed.
TEST(InputOpen, VerifiedChecksumIsReportedForAnAcceptedPlainImageOnly) {
    TempDir dir;
    const std::vector<uint8_t> hello = fixture::helloImage().bytes;
    fixture::OptRecipe optRecipe;
    // The optimized file wraps the same image as the plain rows, so the different flag comes from
    // the wrapper and not from the contents.
    optRecipe.dex = hello;
    std::vector<uint8_t> badSum = hello;
    // The checksum covers the signature bytes, so changing one of them makes the stored checksum
    // wrong.
    badSum[fixture::hdr::kSignature] ^= 0x5a;
    const struct {
        const char* name;
        std::string input;
        OpenResult result;
        bool checksumVerified;
    } rows[] = {
        {"plain file", dir.writeFile("hello.dex", hello), OpenOk, true},
        {"archive entry", dir.writeFile("hello.zip", fixture::zipOf("classes.dex", hello, 8)), OpenOk, true},
        {"optimized file", dir.writeFile("hello-opt.dex", fixture::buildOpt(optRecipe).bytes), OpenOk, false},
        {"refused by the verifier", dir.writeFile("bad.dex", badSum), OpenFailed, false},
        {"short name", "a.dx", OpenBadName, false},
    };
    const std::string temp = dir.file("dex-temp");
    for (const auto& row : rows) {
        CapturedLog log;
        MappedRegion region{};
        OpenResult result = OpenFailed;
        // Starts as the opposite of the expected value, so an opener that leaves the flag unset
        // fails in each row, including those refused for their name.
        bool checksumVerified = !row.checksumVerified;
        (void)stderrOf(
            [&] { result = openInputImage(row.input.c_str(), temp.c_str(), &region, &checksumVerified); });
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(checksumVerified, row.checksumVerified) << row.name;
        // Only a successful open hands over a mapping that has to be released.
        if (result == OpenOk) releaseMapping(&region);
    }
}

}  // namespace

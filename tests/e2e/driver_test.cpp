// The command line and the per-file driver: usage errors, -c, the order of
// the report sections, failed and refused files, the -i tolerance, the
// opener's messages for unusable inputs, and write failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"
#include "support/expect_run.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compared byte for byte, and standard error has to end with it, so any change to the program's
// usage output must be made here as well. Option order, spacing and the closing newline all count.
const char kUsage[] =
    "quorlex: [-c] [-d] [-f] [-h] [-i] [-l layout] [-m] [-t tempfile] dexfile...\n"
    "\n"
    " -c : verify checksum and exit\n"
    " -d : disassemble code sections\n"
    " -f : display summary information from file header\n"
    " -h : display file header details\n"
    " -i : ignore checksum failures\n"
    " -l : output layout, either 'plain' or 'xml'\n"
    " -m : dump register maps (and nothing else)\n"
    " -t : temp file name (defaults to /sdcard/dex-temp-*)\n";

// A run in `workDir`.
RunOptions inDirectory(const std::string& workDir) {
    // With the working directory set, a test can pass a bare name such as "a.dex", and that bare
    // name is then what the announcement line shows.
    RunOptions options;
    options.workDir = workDir;
    return options;
}

// GoogleTest builds a new fixture object for each test, so each test gets its own directory and
// its own copies of the two valid files. Tests can therefore overwrite or add files without
// affecting one another.
class DriverTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test goes on with an unusable
    // directory. Both files carry the same hello image: `good` is the bare DEX and `opt` is that
    // DEX wrapped in an optimized-file header.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        good = dir.writeFile("good.dex", fixture::helloImage().bytes);
        fixture::OptRecipe recipe;
        recipe.dex = fixture::helloImage().bytes;
        opt = dir.writeFile("opt.odex", fixture::buildOpt(recipe).bytes);
    }
    TempDir dir;
    // Full path of the plain DEX file. Tests build their expected announcement lines from it,
    // because the program echoes names as they were given.
    std::string good;
    std::string opt;
};

// Standard output stays empty for a usage error, and what comes before the usage text depends on
// the mistake. With "-c -i" and no file, both complaints appear, the missing file first. A bad
// layout name gets no complaint of its own; "XML" and "Plain" show that layout names are
// case-sensitive.
TEST_F(DriverTest, UsageErrorsPrintTheUsageTextAndExitTwo) {
    struct Row {
        std::vector<std::string> args;
        // Standard error ahead of the usage text; empty when the usage text stands alone.
        std::string before;
    };
    const Row rows[] = {
        {{}, "quorlex: no file specified\n"},
        {{"-c", "-i"}, "quorlex: no file specified\nCan't specify both -c and -i\n"},
        {{"-c", "-i", good}, "Can't specify both -c and -i\n"},
        {{"-l", "XML", good}, ""},
        {{"-l", "Plain", good}, ""},
    };
    for (const Row& row : rows) expectRun(row.args, {"", row.before + kUsage, 2});
}

// getopt's own line (naming argv[0] and the option letter) comes first; the
// other usage errors are still collected and reported before the usage text.
TEST_F(DriverTest, GetoptDiagnosticsPrecedeTheUsageText) {
    struct Row {
        std::vector<std::string> args;
        char letter;        // the option getopt complains about
        // Compared exactly, unlike getopt's own line, of which only the start and the end are
        // checked. For "-c -i -t" it holds both collected complaints and then the usage text,
        // while "-x -l XML" leaves just the usage text.
        std::string after;  // standard error after getopt's line
    };
    const Row rows[] = {
        {{"-x", good}, 'x', kUsage},
        {{"-l"}, 'l', std::string("quorlex: no file specified\n") + kUsage},
        {{"-c", "-i", "-t"},
         't',
         std::string("quorlex: no file specified\nCan't specify both -c and -i\n") + kUsage},
        {{"-x", "-l", "XML", good}, 'x', kUsage},
    };
    for (const Row& row : rows) {
        ProcessResult result = runQuorlex(row.args);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 2) << row.letter;
        EXPECT_EQ(result.out, "") << row.letter;
        // Log lines go first, so that the first newline found below is the one ending getopt's
        // line.
        std::string err = stripPlatformLog(result.err);
        size_t lineEnd = err.find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << row.letter;
        std::string getoptLine = err.substr(0, lineEnd + 1);
        // The wording between the program name and the quoted letter belongs to the C library, so
        // it is not compared. For -x the line must start with the binary's path and ": " and end
        // with 'x' in quotes and a newline.
        std::string prefix = std::string(QUORLEX_BINARY) + ": ";
        std::string suffix = std::string("'") + row.letter + "'\n";
        EXPECT_EQ(getoptLine.substr(0, prefix.size()), prefix) << getoptLine;
        // The sizes are unsigned: with a line shorter than the suffix, the subtraction below would
        // wrap to a huge position and substr would throw. The fatal check ends the test before
        // that.
        ASSERT_GE(getoptLine.size(), suffix.size());
        EXPECT_EQ(getoptLine.substr(getoptLine.size() - suffix.size()), suffix) << getoptLine;
        EXPECT_EQ(err.substr(lineEnd + 1), row.after) << row.letter;
    }
}

TEST_F(DriverTest, ChecksumVerdictForPlainAndOptimizedFiles) {
    // Three names for the same bytes: upper case, "odex", and no dot at all. Each ends in "dex"
    // once case is ignored, and the empty standard error expected below shows that none of them
    // goes through the zip attempt.
    std::string upper = dir.writeFile("GOOD.DEX", fixture::helloImage().bytes);
    std::string odex = dir.writeFile("good.odex", fixture::helloImage().bytes);
    std::string bare = dir.writeFile("gooddex", fixture::helloImage().bytes);
    expectRun({"-c", good, opt}, {"Processing '" + good + "'...\nChecksum verified\nProcessing '" + opt +
                                      "'...\nChecksum verified\n",
                                  "", 0});
    // Five characters are enough for a name.
    dir.writeFile("a.dex", fixture::helloImage().bytes);
    // The counterpart of the four-character ".dex", which UnusableInputsAreRefusedWithoutHanging
    // expects to be refused for its name. The file is run from its own directory because a full
    // path would make the name longer.
    expectRun({"-c", "a.dex"}, {"Processing 'a.dex'...\nChecksum verified\n", "", 0},
              inDirectory(dir.path()));
    // Only the last three characters count, in any case: no zip attempt.
    for (const std::string& name : {upper, odex, bare}) {
        expectRun({"-c", name}, {"Processing '" + name + "'...\nChecksum verified\n", "", 0});
    }
    // -c beats every report option; -l xml turns the announcement off.
    expectRun({"-c", "-m", "-f", "-h", good}, {"Processing '" + good + "'...\nChecksum verified\n", "", 0});
    // The verdict line itself remains under xml; just the "Processing" line goes away.
    expectRun({"-c", "-l", "xml", good}, {"Checksum verified\n", "", 0});
}

TEST_F(DriverTest, ValidDexUnderAnotherNameGoesTheZipWayFirst) {
    // The name does not end in "dex", so the file is first tried as a zip archive. The two lines
    // on standard error are notices here, not a failure: the retry as DEX succeeds and the run
    // exits 0.
    std::string bin = dir.writeFile("good.bin", fixture::helloImage().bytes);
    expectRun({"-c", bin}, {"Processing '" + bin + "'...\nChecksum verified\n",
                            "Unable to open '" + bin + "' as zip archive\nNot Zip, retrying as DEX\n", 0});
}

// The file headers come before "<api>", and each class header just before its
// class, in the same text as in the plain layout.
TEST_F(DriverTest, SectionsComeInDispatchOrderInBothLayouts) {
    // The argument list is taken by value, so the file name can be appended after the options
    // without changing the caller's list.
    auto out = [&](std::vector<std::string> args) {
        args.push_back(good);
        ProcessResult result = runQuorlex(args);
        EXPECT_EQ(result.exitCode, 0);
        return result.out;
    };
    // One run per option set. The header blocks are then cut out of these outputs rather than
    // spelled out, so the test checks where the sections stand and not the fields inside them.
    std::string plain = out({}), withFile = out({"-f"}), withClass = out({"-h"}), xml = out({"-l", "xml"});
    std::string announce = "Processing '" + good + "'...\nOpened '" + good + "', DEX version '035'\n";
    ASSERT_EQ(plain.substr(0, announce.size()), announce);
    ASSERT_EQ(xml.substr(0, 6), "<api>\n");
    // The added text is one block right after the announcement, so the difference in length is its
    // length. If plain had 500 characters and withFile 800, the 300 characters after the
    // announcement would be the file headers.
    std::string fileHeaders = withFile.substr(announce.size(), withFile.size() - plain.size());
    // The same cut works for class headers while the image has a single class. With a second
    // class, its header would stand further down in the listing, and the added text would no
    // longer be one block.
    std::string classHeader = withClass.substr(announce.size(), withClass.size() - plain.size());
    // Both cuts are checked by their first 16 characters before use, so a wrong cut shows up here
    // and not as a confusing mismatch of whole reports.
    ASSERT_EQ(fileHeaders.substr(0, 16), "DEX file header:");
    ASSERT_EQ(classHeader.substr(0, 16), "Class #0 header:");
    EXPECT_EQ(withFile, announce + fileHeaders + plain.substr(announce.size()));
    EXPECT_EQ(out({"-f", "-h"}), announce + fileHeaders + classHeader + plain.substr(announce.size()));
    // In xml there is no announcement, so the file headers open the output. Dropping the first 6
    // characters of the xml report removes "<api>" and its newline, which are put back between the
    // two header blocks.
    EXPECT_EQ(out({"-f", "-h", "-l", "xml"}), fileHeaders + "<api>\n" + classHeader + xml.substr(6));
}

// A failed file does not stop the loop: the next file gets exactly the report
// it gets alone.
TEST_F(DriverTest, AFailedFileDoesNotChangeTheNextFilesReport) {
    // The reference report, announcement included, is reused unchanged as the tail of the expected
    // output below.
    ProcessResult alone = runQuorlex({"-f", good});
    ASSERT_TRUE(alone.exited);
    ASSERT_EQ(alone.exitCode, 0);
    std::string missing = dir.file("missing.dex");
    // The exit code is 1 although the last file succeeded: one failed file is enough to fail the
    // whole run.
    expectRun({"-f", missing, good},
              {"Processing '" + missing + "'...\n" + alone.out,
               "ERROR: unable to open '" + missing + "': No such file or directory\n", 1});
    // "abc" is refused for its name: the error speaks of the extension, not of a missing file.
    expectRun({"-f", "abc", good}, {"Processing 'abc'...\n" + alone.out,
                                    "ERROR: filename must end in .dex, .zip, .jar, or .apk\n", 1});
}

// Files that only -i lets through: refused without it, and with it reported
// exactly as their clean twin under the same name.
TEST_F(DriverTest, ToleratedFilesReportLikeTheirCleanTwins) {
    Bytes hello = fixture::helloImage().bytes;
    fixture::OptRecipe optRecipe;
    optRecipe.dex = hello;
    Bytes cleanOpt = fixture::buildOpt(optRecipe).bytes;

    // Each damaged image below differs from its clean twin in one respect. This one is the hello
    // image with 4 zero bytes past the size its header records.
    Bytes trailing = hello;
    trailing.insert(trailing.end(), 4, 0);
    Bytes badOptSum = cleanOpt;
    // Flipping one bit of the computed value yields a checksum that is certain to be wrong.
    fixture::pokeU32(badOptSum, fixture::opthdr::kChecksum, fixture::computeOptChecksum(badOptSum) ^ 0x10);
    // The embedded image is 8 bytes longer than its fileSize.
    fixture::OptRecipe longerRecipe;
    longerRecipe.dex = hello;
    longerRecipe.dex.insert(longerRecipe.dex.end(), 8, 0);
    Bytes longerEmbedded = fixture::buildOpt(longerRecipe).bytes;
    fixture::OptRecipe badSumRecipe;
    badSumRecipe.dex = hello;
    // The DEX is damaged before it is wrapped, so the bad checksum is the embedded image's and not
    // that of the optimized file around it.
    fixture::pokeU32(badSumRecipe.dex, fixture::hdr::kChecksum,
                     fixture::peekU32(hello, fixture::hdr::kChecksum) + 1);
    Bytes badEmbeddedSum = fixture::buildOpt(badSumRecipe).bytes;
    struct Row {
        const char* name;
        Bytes clean;
        Bytes tolerated;
    };
    const Row rows[] = {
        {"plain file with trailing bytes", hello, trailing},
        {"wrong optimized checksum", cleanOpt, badOptSum},
        {"embedded image longer than its file size", cleanOpt, longerEmbedded},
        {"wrong checksum of the embedded image", cleanOpt, badEmbeddedSum},
    };
    // The two twins need the same relative name, because the announcement and "Opened" lines
    // repeat it. Two directories with a foo.dex in each make the whole outputs comparable without
    // editing the names.
    std::string cleanDir = dir.file("clean"), toleratedDir = dir.file("tolerated");
    ASSERT_EQ(mkdir(cleanDir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(toleratedDir.c_str(), 0700), 0);
    for (const Row& row : rows) {
        // Both files are overwritten for each row, so every run in the loop sees the current pair.
        dir.writeFile("clean/foo.dex", row.clean);
        dir.writeFile("tolerated/foo.dex", row.tolerated);
        RunOptions inClean;
        inClean.workDir = cleanDir;
        // Without -i the damaged twin is announced and then refused, which proves that the
        // successful run further down is due to -i alone.
        expectRun({"foo.dex"}, {"Processing 'foo.dex'...\n", "ERROR: DEX parse failed\n", 1},
                  inDirectory(toleratedDir));
        // -f would show the header fields, which differ; the listing and the
        // class headers must not.
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-h"}}) {
            std::vector<std::string> args = options;
            args.push_back("foo.dex");
            ProcessResult clean = runQuorlex(args, inClean);
            ASSERT_EQ(clean.exitCode, 0) << row.name;
            // Two empty or cut-off reports would also be equal. Finding a class in the clean
            // report makes sure the comparison below is about a real listing.
            ASSERT_NE(clean.out.find("Class #0"), std::string::npos) << row.name;
            args.insert(args.begin(), "-i");
            expectRun(args, {clean.out, "", 0}, inDirectory(toleratedDir));
        }
    }
}

// A file that opens but is refused by the parser (or by the verifier, which
// -i never bypasses) fails with one line after its log lines, never a signal,
// and the next file is still reported.
TEST_F(DriverTest, RefusedFilesFailAloneAndTheNextFileIsReported) {
    Bytes hello = fixture::helloImage().bytes;
    const std::string size = std::to_string(hello.size());
    fixture::OptRecipe optRecipe;
    optRecipe.dex = hello;

    // A 64-byte embedded image ending the file, after a chunk area holding only AEND.
    Bytes shortEmbedded(112, 0);
    // Built by hand: 40 bytes of optimized header, 8 bytes of chunk area at offset 40, then the
    // 64-byte image at 48, which makes 112 in all. The embedded part has a good magic and version,
    // so its length is what gets it refused.
    std::memcpy(shortEmbedded.data(), "dey\n036\0", 8);
    std::memcpy(shortEmbedded.data() + 48, "dex\n035\0", 8);
    fixture::OptHeaderFields shortFields;
    shortFields.dexOffset = 48;
    shortFields.dexLength = 64;
    shortFields.depsOffset = 40;
    shortFields.optOffset = 40;
    shortFields.optLength = 8;
    fixture::setOptHeader(shortEmbedded, shortFields);
    // The chunk's size field stays zero from the initial fill, so these 8 bytes are a complete,
    // empty end chunk.
    fixture::pokeU32(shortEmbedded, 40, fixture::kChunkAend);

    Bytes hugeFileSize = fixture::buildOpt(optRecipe).bytes;
    // The embedded image starts at offset 40, right after the optimized header. The parser's
    // message prints this size as a signed number: 0xfffffff0 appears as -16.
    fixture::pokeU32(hugeFileSize, 40 + fixture::hdr::kFileSize, 0xfffffff0);

    Bytes longRange = fixture::buildOpt(optRecipe).bytes;
    fixture::OptHeaderFields rangeFields = fixture::readOptHeader(longRange);
    // The checksum range runs from depsOffset to optOffset plus this length. An optOffset of
    // 0x100, for example, would put the end at 0x800000ff, far outside the file.
    fixture::pokeU32(longRange, fixture::opthdr::kOptLength, 0x7fffffff);
    char rangeLine[160];
    // The end is added up in 64 bits, so the expected text cannot wrap for any 32-bit offset.
    std::snprintf(rangeLine, sizeof rangeLine,
                  "E/brisolvm: ERROR: opt checksum range 0x%x..0x%llx lies outside the file (length %zu)\n",
                  rangeFields.depsOffset,
                  static_cast<unsigned long long>(rangeFields.optOffset) + 0x7fffffffu, longRange.size());

    fixture::OptRecipe wrapRecipe = optRecipe;
    // No payload, but a stated size of 0xfffffff8. Adding the 8-byte chunk header gives
    // 0x100000000, which is 0 in 32 bits, so a walk using a wrapped sum would never leave this
    // chunk. The expected log shows it refused at its own offset with its full size, 4294967288.
    wrapRecipe.chunks = {{fixture::kChunkClkp, {}, 0xfffffff8u}};
    fixture::BuiltOpt wrapping = fixture::buildOpt(wrapRecipe);

    fixture::OptRecipe openRecipe = optRecipe;
    // The chunk is well formed with 4 bytes of payload, but nothing follows it. The expected
    // message still names this chunk, of size 4, as the place of the problem.
    openRecipe.chunks = {{fixture::kChunkRmap, {1, 2, 3, 4}, {}}};
    openRecipe.endWithAend = false;
    fixture::BuiltOpt unended = fixture::buildOpt(openRecipe);

    Bytes badOptSum = fixture::buildOpt(optRecipe).bytes;
    // Kept because the message gives the computed checksum first and the stored one second; the
    // stored one differs in its lowest bit.
    uint32_t optSum = fixture::computeOptChecksum(badOptSum);
    fixture::pokeU32(badOptSum, fixture::opthdr::kChecksum, optSum ^ 1);
    char optSumLine[96];
    std::snprintf(optSumLine, sizeof optSumLine, "E/brisolvm: ERROR: bad opt checksum (%08x vs %08x)\n",
                  optSum, optSum ^ 1);

    Bytes badVersion = fixture::buildOpt(optRecipe).bytes;
    // The three version digits follow the 4-byte magic, and the zero byte after them stays, hence
    // "30 33 36 00" in the log. The same "036" is accepted in the outer optimized header, as the
    // 64-byte case shows by getting as far as its embedded image.
    std::memcpy(badVersion.data() + 40 + 4, "036", 3);
    Bytes nestedMagic = fixture::buildOpt(optRecipe).bytes;
    std::memcpy(nestedMagic.data() + 40, "dey\n", 4);

    fixture::OptRecipe badSumRecipe = optRecipe;
    uint32_t dexSum = fixture::peekU32(hello, fixture::hdr::kChecksum);
    fixture::pokeU32(badSumRecipe.dex, fixture::hdr::kChecksum, dexSum ^ 2);
    char dexSumLine[96];
    std::snprintf(dexSumLine, sizeof dexSumLine, "E/brisolvm: ERROR: bad checksum (%08x vs %08x)\n", dexSum,
                  dexSum ^ 2);

    Bytes noClasses = hello;
    fixture::pokeU32(noClasses, fixture::hdr::kClassDefsSize, 0);
    // The class count lies in the checksummed part of the header. With the checksum made right
    // again, the missing classes are the one fault left in the image.
    fixture::refixChecksum(noClasses);
    fixture::OptRecipe noClassesRecipe;
    noClassesRecipe.dex = noClasses;

    Bytes trailing = hello;
    trailing.insert(trailing.end(), 4, 0);

    Bytes badSum = hello;
    fixture::pokeU32(badSum, fixture::hdr::kChecksum, fixture::peekU32(badSum, fixture::hdr::kChecksum) ^ 1);

    const std::string parseFailed = "ERROR: DEX parse failed\n";
    struct Row {
        const char* name;
        Bytes bytes;
        // Set on rows that must fail even with -i. The checksum and trailing-byte rows leave it
        // off, because -i would let those files through.
        bool tolerate;    // run with -i
        std::string log;  // the platform-log lines
        // Selects the expected error line. When the verifier refuses the file, the log lines are
        // not compared, so that row leaves `log` empty.
        bool verifierRefuses;
    };
    const Row rows[] = {
        {"embedded image shorter than a header", shortEmbedded, true,
         "E/brisolvm: too short to be a valid .dex\n", false},
        {"embedded file size 0xfffffff0", hugeFileSize, true,
         "E/brisolvm: ERROR: stored file size (-16) != expected (" + size + ")\n", false},
        {"optimized checksum range past the end", longRange, true, rangeLine, false},
        {"chunk size that would wrap", wrapping.bytes, false,
         "E/brisolvm: Opt data area problem for chunk of size 4294967288 at offset " +
             std::to_string(wrapping.chunkOffsets[0]) + "\n",
         false},
        {"chunk list without AEND", unended.bytes, true,
         "E/brisolvm: Opt data area problem for chunk of size 4 at offset " +
             std::to_string(unended.chunkOffsets[0]) + "\n",
         false},
        {"wrong optimized checksum", badOptSum, false, optSumLine, false},
        {"embedded version 036", badVersion, true, "E/brisolvm: bad dex version (0x30 33 36 00)\n", false},
        {"embedded magic of an optimized file", nestedMagic, true,
         "E/brisolvm: bad magic number (0x64 65 79 0a)\n", false},
        {"wrong checksum of the embedded image", fixture::buildOpt(badSumRecipe).bytes, false, dexSumLine,
         false},
        {"embedded image without classes", fixture::buildOpt(noClassesRecipe).bytes, true,
         "E/brisolvm: ERROR: DEX file has no classes in it, failing\n", false},
        {"plain file with trailing bytes", trailing, false,
         "W/brisolvm: WARNING: Odd length: expected " + size + ", got " + std::to_string(hello.size() + 4) +
             "\nE/brisolvm: ERROR: stored file size (" + size + ") != expected (" +
             std::to_string(hello.size() + 4) + ")\n",
         false},
        {"plain file without classes", fixture::buildDex(fixture::DexRecipe{}).bytes, true,
         "E/brisolvm: ERROR: DEX file has no classes in it, failing\n", false},
        {"plain file with a wrong checksum", badSum, true, "", true},
    };
    for (const Row& row : rows) {
        std::string bad = dir.writeFile("bad.dex", row.bytes);
        // Under -m the good file yields one short line, so the whole output can be written out
        // below. The bad file contributes its "Processing" line and no "Opened" line.
        std::vector<std::string> args = {"-m"};
        if (row.tolerate) args.push_back("-i");
        args.push_back(bad);
        args.push_back(good);
        RunOptions options;
        // A limit on each run, since some rows, such as the wrapping chunk size, could keep a
        // faulty parser looping.
        options.timeoutSeconds = 10;
        ProcessResult result = runQuorlex(args, options);
        // Fatal, because exit code and output say little about a process that was ended by a
        // signal.
        ASSERT_TRUE(result.exited) << row.name << ": signal " << result.termSignal;
        EXPECT_EQ(result.out, "Processing '" + bad + "'...\nProcessing '" + good + "'...\nOpened '" + good +
                                  "', DEX version '035'\nNo register maps found\n")
            << row.name;
        EXPECT_EQ(
            stripPlatformLog(result.err),
            row.verifierRefuses ? "ERROR: Failed structural verification of '" + bad + "'\n" : parseFailed)
            << row.name;
        if (!row.verifierRefuses) {
            EXPECT_EQ(platformLogOnly(result.err), row.log) << row.name;
        }
        // The run reports failure even though the good file came last and was listed in full.
        EXPECT_EQ(result.exitCode, 1) << row.name;
    }
}

TEST_F(DriverTest, UnusableInputsAreRefusedWithoutHanging) {
    std::string empty = dir.writeFile("e.dex", Bytes{});
    std::string directory = dir.file("d.dex");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    std::string fifo = dir.file("f.dex");
    // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does.
    // The program has to come back with an error instead of waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = dir.file("big.dex");
    // 2LL << 30 is 2147483648, one more than a signed 32-bit integer can hold; the LL suffix keeps
    // the shift itself from overflowing an int. The file is extended without writing data, so on
    // most file systems it takes almost no disk space.
    ASSERT_EQ(truncate(dir.writeFile("big.dex", Bytes{}).c_str(), 2LL << 30), 0);
    std::string missingZip = dir.file("m.apk");
    struct Row {
        std::string name;
        std::string err;
    };
    const Row rows[] = {
        {"a.dx", "ERROR: filename must end in .dex, .zip, .jar, or .apk\n"},
        {".dex", "ERROR: filename must end in .dex, .zip, .jar, or .apk\n"},
        {empty, "ERROR: Unable to map '" + empty + "'\n"},
        {directory, "ERROR: Unable to map '" + directory + "'\n"},
        {fifo, "ERROR: Unable to map '" + fifo + "'\n"},
        {big, "ERROR: Unable to map '" + big + "'\n"},
        {missingZip, "Unable to open '" + missingZip +
                         "' as zip archive\nNot Zip, retrying as DEX\n"
                         "ERROR: unable to open '" +
                         missingZip + "': No such file or directory\n"},
    };
    for (const Row& row : rows)
        expectRun({"-c", row.name}, {"Processing '" + row.name + "'...\n", row.err, 1});
}

TEST_F(DriverTest, ParserLogLinesAreFramedOnStandardError) {
    Bytes bytes = fixture::helloImage().bytes;
    bytes.insert(bytes.end(), 4, 0);
    std::string trailing = dir.writeFile("trail.dex", bytes);
    // Standard error is compared whole here, without the helper that removes log lines, so the
    // priority letter, the tag and the order of the lines are all checked.
    ProcessResult result = runQuorlex({"-c", trailing});
    std::string size = std::to_string(bytes.size());
    std::string stored = std::to_string(bytes.size() - 4);
    // The verifier only warns about the extra bytes; the parser refuses them.
    EXPECT_EQ(result.err, "W/brisolvm: WARNING: Odd length: expected " + stored + ", got " + size +
                              "\nE/brisolvm: ERROR: stored file size (" + stored + ") != expected (" + size +
                              ")\nERROR: DEX parse failed\n");
    RunOptions silent;
    // "silent" removes the log lines but not the final "ERROR: DEX parse failed", which is the
    // driver's own message and not part of the log.
    silent.env = {{"QUORLEX_LOG", "silent"}};
    EXPECT_EQ(runQuorlex({"-c", trailing}, silent).err, "ERROR: DEX parse failed\n");
    RunOptions debug;
    debug.env = {{"QUORLEX_LOG", "debug"}};
    EXPECT_NE(runQuorlex({"-c", good}, debug).err.find("D/brisolvm: creating instr width table\n"),
              std::string::npos);
}

// QUORLEX_LOG sets the lowest priority written: one run logs at debug (the
// width table at start-up), info (an unknown chunk of an optimized file),
// warning and error (a plain file with trailing bytes). An unknown value,
// an empty one, or none means "warn".
TEST_F(DriverTest, LogThresholdFromTheEnvironment) {
    fixture::OptRecipe chunkRecipe;
    chunkRecipe.dex = fixture::helloImage().bytes;
    // The chunk type appears in the info line both as a number and as four characters, highest
    // byte first: 0x58 is X, 0x59 is Y, 0x5A is Z and 0x57 is W. The logged size is the 3 payload
    // bytes, without header or padding.
    chunkRecipe.chunks = {{0x58595A57, Bytes(3, 0x22), {}}};
    std::string chunked = dir.writeFile("chunk.odex", fixture::buildOpt(chunkRecipe).bytes);
    Bytes bytes = fixture::helloImage().bytes;
    bytes.insert(bytes.end(), 4, 0);
    std::string trailing = dir.writeFile("trail.dex", bytes);
    const std::string size = std::to_string(bytes.size());
    const std::string stored = std::to_string(bytes.size() - 4);

    // One line per priority. The debug line is expected once although each run handles two files,
    // because the table is made once per process.
    const std::string d = "D/brisolvm: creating instr width table\n";
    const std::string i = "I/brisolvm: Unknown chunk 0x58595a57 (XYZW), size=3 in opt data area\n";
    const std::string w = "W/brisolvm: WARNING: Odd length: expected " + stored + ", got " + size + "\n";
    const std::string e = "E/brisolvm: ERROR: stored file size (" + stored + ") != expected (" + size + ")\n";
    struct Row {
        // Kept as a pointer so that a variable that is not set can be told from one set to the
        // empty string; both have a row.
        const char* value;  // null: not set
        std::string log;
    };
    const Row rows[] = {
        {"verbose", d + i + w + e},
        {"debug", d + i + w + e},
        {"info", i + w + e},
        {"warn", w + e},
        {"error", e},
        {"silent", ""},
        {nullptr, w + e},
        {"", w + e},
        {"loud", w + e},
        {"DEBUG", w + e},
    };
    for (const Row& row : rows) {
        const std::string label = row.value == nullptr ? "(unset)" : std::string("'") + row.value + "'";
        RunOptions options;
        if (row.value != nullptr) {
            options.env = {{"QUORLEX_LOG", row.value}};
        } else {
            // Removes the variable explicitly, so that a value inherited from the environment of
            // the test run cannot decide this row.
            options.unsetEnv = {"QUORLEX_LOG"};
        }
        ProcessResult result = runQuorlex({"-c", chunked, trailing}, options);
        ASSERT_TRUE(result.exited) << label;
        EXPECT_EQ(result.out,
                  "Processing '" + chunked + "'...\nChecksum verified\nProcessing '" + trailing + "'...\n")
            << label;
        // The driver's own error line follows the log in every row, so changing the threshold
        // never hides the failure itself.
        EXPECT_EQ(result.err, row.log + "ERROR: DEX parse failed\n") << label;
        EXPECT_EQ(result.exitCode, 1) << label;
    }
}

// On a terminal, standard output is line buffered: each file's report lines
// come before the diagnostics of the next file. Through a pipe the same run
// gives the same streams as ever.
TEST_F(DriverTest, ReportAndDiagnosticsInterleaveOnATerminal) {
    const std::string missing = dir.file("missing.dex");
    const std::string bad = dir.file("bad.dex");
    Bytes truncated = fixture::helloImage().bytes;
    // 30 bytes is less than a DEX header, so the file opens but fails structural verification.
    // That gives the run both kinds of failure, one on each side of a good file.
    truncated.resize(30);
    ASSERT_FALSE(dir.writeFile("bad.dex", truncated).empty());
    const std::vector<std::string> args = {"-c", missing, good, bad};
    RunOptions terminal;
    terminal.terminal = true;
    terminal.env = {{"QUORLEX_LOG", "silent"}};
    ProcessResult onTerminal = runQuorlex(args, terminal);
    ASSERT_TRUE(onTerminal.exited);
    EXPECT_EQ(onTerminal.exitCode, 1);
    // Both streams go to the same terminal, so `out` holds them together and `err` must be empty.
    // Each error has to stand directly below the "Processing" line of its own file, which holds
    // only if each report line is flushed when it ends.
    EXPECT_EQ(onTerminal.out, "Processing '" + missing +
                                  "'...\n"
                                  "ERROR: unable to open '" +
                                  missing +
                                  "': No such file or directory\n"
                                  "Processing '" +
                                  good +
                                  "'...\n"
                                  "Checksum verified\n"
                                  "Processing '" +
                                  bad +
                                  "'...\n"
                                  "ERROR: Failed structural verification of '" +
                                  bad + "'\n");
    EXPECT_EQ(onTerminal.err, "");

    RunOptions pipe;
    // The same log setting as on the terminal, so the kind of output is the only difference
    // between the two runs.
    pipe.env = terminal.env;
    ProcessResult piped = runQuorlex(args, pipe);
    ASSERT_TRUE(piped.exited);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.out, "Processing '" + missing + "'...\nProcessing '" + good +
                             "'...\nChecksum verified\n"
                             "Processing '" +
                             bad + "'...\n");
    EXPECT_EQ(piped.err, "ERROR: unable to open '" + missing +
                             "': No such file or directory\n"
                             "ERROR: Failed structural verification of '" +
                             bad + "'\n");
}

TEST_F(DriverTest, AFailedWriteToStandardOutputFailsTheRun) {
    // /dev/full opens normally but fails every write with "No space left on device". A shell makes
    // the redirection, and `exec` replaces it with the program, so the exit code is the program's
    // own. The file itself is valid; the failed write alone turns the result into 1.
    ProcessResult result = runProcess(
        "/bin/sh", {"-c", std::string("exec '") + QUORLEX_BINARY + "' -c '" + good + "' > /dev/full"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(stripPlatformLog(result.err),
              "ERROR: unable to write standard output: No space left on device\n");
}

// A report written to a file past the file-size limit: the write fails with
// EFBIG (the signal is ignored), the file holds the report up to the limit,
// and the run fails with the write-failure line.
TEST_F(DriverTest, AReportPastTheFileSizeLimitFailsTheRun) {
    const std::string rich = dir.writeFile("rich.dex", fixture::richImage().bytes);
    ProcessResult whole = runQuorlex({"-d", rich});
    ASSERT_TRUE(whole.exited);
    ASSERT_EQ(whole.exitCode, 0);
    constexpr size_t kLimit = 4096;
    // If the whole report fitted within the limit, no write would fail and the test would prove
    // nothing.
    ASSERT_GT(whole.out.size(), kLimit);

    RunOptions options;
    options.stdoutPath = dir.file("report.txt");
    options.fileSizeLimit = kLimit;
    ProcessResult limited = runQuorlex({"-d", rich}, options);
    // The default action of SIGXFSZ, the signal for passing the limit, ends the process; a normal
    // exit shows that it was not left at its default.
    ASSERT_TRUE(limited.exited) << "signal " << limited.termSignal;
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_EQ(limited.err, "ERROR: unable to write standard output: File too large\n");
    Bytes written;
    ASSERT_TRUE(readFileBytes(options.stdoutPath, written));
    // The file must hold exactly the first 4096 bytes of the unlimited report: nothing lost before
    // the limit and nothing written twice.
    EXPECT_EQ(std::string(written.begin(), written.end()), whole.out.substr(0, kLimit));
}

// A non-blocking pipe whose reader is slow: every write that would block
// waits until the pipe takes bytes again, so the reader gets the whole report,
// the same bytes as a file gets.
TEST_F(DriverTest, ASlowNonBlockingReaderGetsEveryByte) {
    const std::string rich = dir.writeFile("rich.dex", fixture::richImage().bytes);
    std::vector<std::string> args = {"-d"};
    // Naming one file 400 times makes a long report from a small image.
    for (int i = 0; i < 400; ++i) args.push_back(rich);

    RunOptions toFile;
    toFile.stdoutPath = dir.file("report.txt");
    ProcessResult filed = runQuorlex(args, toFile);
    ASSERT_TRUE(filed.exited);
    ASSERT_EQ(filed.exitCode, 0);
    Bytes expected;
    ASSERT_TRUE(readFileBytes(toFile.stdoutPath, expected));
    // 4 MiB is far more than a pipe normally buffers, so the writer is bound to find it full many
    // times during the slow run.
    ASSERT_GT(expected.size(), size_t{4} << 20);

    RunOptions slow;
    slow.nonBlockingOutput = true;
    slow.slowReaderMicros = 20;
    slow.timeoutSeconds = 120;
    ProcessResult piped = runQuorlex(args, slow);
    ASSERT_TRUE(piped.exited) << "signal " << piped.termSignal;
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    // The lengths are compared first, so that a failure shows how many bytes were lost or
    // repeated. The contents are compared with a plain ==, which keeps a mismatch from printing
    // both multi-megabyte strings.
    EXPECT_EQ(piped.out.size(), expected.size());
    EXPECT_TRUE(piped.out == std::string(expected.begin(), expected.end()));
}

}  // namespace

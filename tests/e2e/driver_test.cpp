// The command line and the per-file driver: usage errors, -c, failed files,
// the opener's messages for unusable inputs, and write failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

struct Expected {
    std::string out;
    std::string err;  // without platform-log lines
    int status;
};

void expectRun(const std::vector<std::string>& args, const Expected& expected, const std::string& workDir = "") {
    RunOptions options;
    options.workDir = workDir;
    ProcessResult result = runQuorlex(args, options);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.exited) << "signal " << result.termSignal << (result.timedOut ? " (timeout)" : "");
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    EXPECT_EQ(result.out, expected.out) << joined;
    EXPECT_EQ(stripPlatformLog(result.err), expected.err) << joined;
    EXPECT_EQ(result.exitCode, expected.status) << joined;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        good = dir.writeFile("good.dex", fixture::helloImage().bytes);
        fixture::OptSpec spec;
        spec.dex = fixture::helloImage().bytes;
        opt = dir.writeFile("opt.odex", fixture::buildOpt(spec).bytes);
    }
    TempDir dir;
    std::string good;
    std::string opt;
};

TEST_F(DriverTest, UsageErrorsPrintTheUsageTextAndExitTwo) {
    struct Row {
        std::vector<std::string> args;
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

TEST_F(DriverTest, GetoptDiagnosticsPrecedeTheUsageText) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-x", good}, std::vector<std::string>{"-l"}}) {
        ProcessResult result = runQuorlex(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        std::string err = stripPlatformLog(result.err);
        ASSERT_GE(err.size(), sizeof kUsage - 1);
        EXPECT_EQ(err.substr(err.size() - (sizeof kUsage - 1)), kUsage);
        EXPECT_NE(err.find(QUORLEX_BINARY), std::string::npos) << "getopt names argv[0]";
    }
}

TEST_F(DriverTest, ChecksumVerdictForPlainAndOptimizedFiles) {
    std::string upper = dir.writeFile("GOOD.DEX", fixture::helloImage().bytes);
    expectRun({"-c", good, opt}, {"Processing '" + good + "'...\nChecksum verified\nProcessing '" + opt +
                                      "'...\nChecksum verified\n", "", 0});
    expectRun({"-c", upper}, {"Processing '" + upper + "'...\nChecksum verified\n", "", 0});
    // -c beats every report option; -l xml turns the announcement off.
    expectRun({"-c", "-m", "-f", "-h", good}, {"Processing '" + good + "'...\nChecksum verified\n", "", 0});
    expectRun({"-c", "-l", "xml", good}, {"Checksum verified\n", "", 0});
}

TEST_F(DriverTest, ValidDexUnderAnotherNameGoesTheZipWayFirst) {
    std::string bin = dir.writeFile("good.bin", fixture::helloImage().bytes);
    expectRun({"-c", bin}, {"Processing '" + bin + "'...\nChecksum verified\n",
                            "Unable to open '" + bin + "' as zip archive\nNot Zip, retrying as DEX\n", 0});
}

TEST_F(DriverTest, AFailedFileDoesNotStopTheLoop) {
    std::string missing = dir.file("missing.dex");
    expectRun({"-c", missing, good},
              {"Processing '" + missing + "'...\nProcessing '" + good + "'...\nChecksum verified\n",
               "ERROR: unable to open '" + missing + "': No such file or directory\n", 1});
    expectRun({"-c", "abc", good}, {"Processing 'abc'...\nProcessing '" + good + "'...\nChecksum verified\n",
                                    "ERROR: filename must end in .dex, .zip, .jar, or .apk\n", 1});
}

TEST_F(DriverTest, UnusableInputsAreRefusedWithoutHanging) {
    std::string empty = dir.writeFile("e.dex", Bytes{});
    std::string directory = dir.file("d.dex");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    std::string fifo = dir.file("f.dex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = dir.file("big.dex");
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
        {missingZip, "Unable to open '" + missingZip + "' as zip archive\nNot Zip, retrying as DEX\n"
                     "ERROR: unable to open '" + missingZip + "': No such file or directory\n"},
    };
    for (const Row& row : rows) expectRun({"-c", row.name}, {"Processing '" + row.name + "'...\n", row.err, 1});
}

TEST_F(DriverTest, ParseFailuresAndTheTolerateOption) {
    Bytes trailingBytes = fixture::helloImage().bytes;
    trailingBytes.insert(trailingBytes.end(), 4, 0);
    std::string trailing = dir.writeFile("trail.dex", trailingBytes);
    expectRun({"-c", trailing}, {"Processing '" + trailing + "'...\n", "ERROR: DEX parse failed\n", 1});
    ProcessResult tolerated = runQuorlex({"-i", trailing});
    EXPECT_EQ(tolerated.exitCode, 0);

    Bytes badOpt = fixture::buildOpt([] {
                       fixture::OptSpec spec;
                       spec.dex = fixture::helloImage().bytes;
                       return spec;
                   }()).bytes;
    fixture::pokeU32(badOpt, fixture::opthdr::kChecksum, fixture::computeOptChecksum(badOpt) + 1);
    std::string optBad = dir.writeFile("optbad.dex", badOpt);
    expectRun({"-c", optBad}, {"Processing '" + optBad + "'...\n", "ERROR: DEX parse failed\n", 1});
    EXPECT_EQ(runQuorlex({"-i", optBad}).exitCode, 0);
}

TEST_F(DriverTest, ParserLogLinesAreFramedOnStandardError) {
    Bytes bytes = fixture::helloImage().bytes;
    bytes.insert(bytes.end(), 4, 0);
    std::string trailing = dir.writeFile("trail.dex", bytes);
    ProcessResult result = runQuorlex({"-c", trailing});
    std::string size = std::to_string(bytes.size());
    std::string stored = std::to_string(bytes.size() - 4);
    // The verifier only warns about the extra bytes; the parser refuses them.
    EXPECT_EQ(result.err, "W/brisolvm: WARNING: Odd length: expected " + stored + ", got " + size +
                              "\nE/brisolvm: ERROR: stored file size (" + stored + ") != expected (" + size +
                              ")\nERROR: DEX parse failed\n");
    RunOptions silent;
    silent.env = {{"QUORLEX_LOG", "silent"}};
    EXPECT_EQ(runQuorlex({"-c", trailing}, silent).err, "ERROR: DEX parse failed\n");
    RunOptions debug;
    debug.env = {{"QUORLEX_LOG", "debug"}};
    EXPECT_NE(runQuorlex({"-c", good}, debug).err.find("D/brisolvm: creating instr width table\n"),
              std::string::npos);
}

TEST_F(DriverTest, AFailedWriteToStandardOutputFailsTheRun) {
    ProcessResult result = runProcess("/bin/sh", {"-c", std::string("exec '") + QUORLEX_BINARY + "' -c '" + good +
                                                            "' > /dev/full"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(stripPlatformLog(result.err), "ERROR: unable to write standard output: No space left on device\n");
}

}  // namespace

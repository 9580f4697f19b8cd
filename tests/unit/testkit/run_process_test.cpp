// The process runner: separate streams, exit status, signals, timeout,
// environment and working directory; the log filter and the temp directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "support/run_process.h"

namespace {

ProcessResult sh(const std::string& script, const RunOptions& options = {}) {
    return runProcess("/bin/sh", {"-c", script}, options);
}

TEST(RunProcess, CapturesStreamsAndStatus) {
    // The write to stderr sits between two writes to stdout, so the pieces of each stream must be
    // joined without mixing the streams.
    ProcessResult r = sh("printf 'to out\\n'; printf 'to err' >&2; printf more; exit 3");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.out, "to out\nmore");
    EXPECT_EQ(r.err, "to err");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_FALSE(r.timedOut);
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Stderr is filled first, with far more than a pipe normally holds. A runner that read stdout
    // to its end before touching stderr would wait forever, because the child would be blocked
    // writing.
    ProcessResult r = sh("head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 400000 /dev/zero | tr '\\0' o");
    EXPECT_EQ(r.out, std::string(400000, 'o'));
    EXPECT_EQ(r.err, std::string(300000, 'e'));
    EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProcess, SignalTimeoutEnvironmentDirectoryAndInput) {
    // $$ is the shell's own process id, so the signal ends the direct child and there is no exit
    // code to report.
    ProcessResult killed = sh("kill -SEGV $$");
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.termSignal, SIGSEGV);

    RunOptions quick;
    quick.timeoutSeconds = 1;
    // With exec, sleep takes over the shell's process, so the kill at the timeout hits it directly
    // and no grandchild keeps the pipes open. Output written before the kill must survive.
    ProcessResult slow = sh("printf early; exec sleep 20", quick);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.termSignal, SIGKILL);
    EXPECT_EQ(slow.out, "early");

    RunOptions env;
    env.env = {{"QUORLEX_TEST_VAR", "v1"}, {"HOME", "/nowhere"}};
    env.unsetEnv = {"PATH"};
    // The program is given by absolute path, as PATH is removed from its environment.
    ProcessResult e = runProcess("/usr/bin/env", {}, env);
    EXPECT_NE(e.out.find("\nQUORLEX_TEST_VAR=v1\n"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("HOME=/nowhere\n"), std::string::npos);
    // The first and the last match coincide only if HOME= occurs once.
    EXPECT_EQ(e.out.find("HOME=/nowhere\n"), e.out.rfind("HOME="));  // replaced, not added
    // The newline put in front lets the search also find PATH on the first line, without matching
    // names that merely end in PATH.
    EXPECT_EQ(("\n" + e.out).find("\nPATH="), std::string::npos);

    TempDir dir;
    RunOptions where;
    where.workDir = dir.path();
    where.stdinData = "line from stdin";
    // cat returns only at end of input, so the runner must close the child's stdin after sending
    // the data.
    ProcessResult r = sh("pwd; cat", where);
    EXPECT_EQ(r.out, dir.path() + "\nline from stdin");

    ProcessResult missing = runProcess("/nonexistent/program", {});
    // A program that cannot be executed is reported with 127, the shell's usual code for a command
    // not found.
    EXPECT_EQ(missing.exitCode, 127);
}

TEST(RunProcess, Argv0) {
    // Without operands after the script, sh -c takes $0 from argv[0], which makes the passed name
    // visible.
    ProcessResult r = runProcess("/bin/sh", {"-c", "printf '%s' \"$0\""}, {}, "custom-name");
    EXPECT_EQ(r.out, "custom-name");
}

TEST(StripPlatformLog, RemovesOnlyFramedLogLines) {
    struct Case {
        const char* in;
        const char* stripped;
        const char* logOnly;
    } cases[] = {
        {"", "", ""},
        {"W/brisolvm: x\nERROR: real\n", "ERROR: real\n", "W/brisolvm: x\n"},
        {"ERROR: a\nE/brisolvm: b\nD/brisolvm: c\nnext", "ERROR: a\nnext", "E/brisolvm: b\nD/brisolvm: c\n"},
        {"F/brisolvm: no newline", "", "F/brisolvm: no newline"},
        // Not log lines: other letters, other tags, indented, no space.
        {"X/brisolvm: a\nW/other: b\n W/brisolvm: c\nW/brisolvm:d\n",
         "X/brisolvm: a\nW/other: b\n W/brisolvm: c\nW/brisolvm:d\n", ""},
    };
    // The two filters must split the input between them: each line lands in exactly one result, in
    // its original order, and a last line without a newline counts too.
    for (const Case& c : cases) {
        EXPECT_EQ(stripPlatformLog(c.in), c.stripped) << c.in;
        EXPECT_EQ(platformLogOnly(c.in), c.logOnly) << c.in;
    }
}

TEST(TempDir, WritesFilesAndRemovesEverything) {
    // Declared outside the block so that the path can still be checked once the TempDir is
    // destroyed.
    std::string path;
    {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        path = dir.path();
        std::string f = dir.writeFile("a.dex", std::vector<uint8_t>{1, 2, 3});
        EXPECT_EQ(f, path + "/a.dex");
        std::vector<uint8_t> back;
        ASSERT_TRUE(readFileBytes(f, back));
        EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3}));
        // A non-empty subdirectory forces the cleanup to be recursive.
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        dir.writeFile("sub/b.txt", std::string("text"));
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

}  // namespace

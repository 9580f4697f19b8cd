// The end-to-end check of one run of the built binary: its standard output,
// its standard error without the platform-log lines and its exit status, each
// compared exactly, and the platform-log lines too when the test names them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/run_process.h"

struct ExpectedRun {
    std::string out;
    std::string err;  // without platform-log lines
    int status;
    // When set, exactly these platform-log lines (each with its newline).
    std::optional<std::string> log = std::nullopt;
};

#ifdef QUORLEX_BINARY
// Runs quorlex with `args` and compares each stream; `what` names the run in
// failure messages (the arguments when empty).
inline void expectRun(const std::vector<std::string>& args, const ExpectedRun& expected,
                      const RunOptions& options = {}, std::string what = "") {
    if (what.empty()) {
        for (const std::string& arg : args) what += arg + " ";
    }
    ProcessResult run = runQuorlex(args, options);
    ASSERT_TRUE(run.started) << what << ": " << run.err;
    ASSERT_TRUE(run.exited) << what << ": signal " << run.termSignal << (run.timedOut ? " (timeout)" : "");
    EXPECT_EQ(run.out, expected.out) << what;
    EXPECT_EQ(stripPlatformLog(run.err), expected.err) << what;
    if (expected.log) {
        EXPECT_EQ(platformLogOnly(run.err), *expected.log) << what;
    }
    EXPECT_EQ(run.exitCode, expected.status) << what;
}
#endif

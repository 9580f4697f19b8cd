// The platform log: lines are formatted whole whatever their length, and the
// default sink frames them on standard error and filters by priority.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/korvane_log.h"
#include "support/capture_log.h"

namespace {

TEST(KorvaneLog, LongLinesReachTheSinkWhole) {
    std::string name(3000, 'n');
    name += "%d";  // an argument's text is never taken as a format
    CapturedLog log;
    __korvane_log_print(LogError, QUORLEX_LOG_TAG, "Malformed '%s' at %u (%d)\n", name.c_str(), 4000000000u, -7);
    __korvane_log_print(LogInfo, QUORLEX_LOG_TAG, "short %x", 0xabcu);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogError, "brisolvm", "Malformed '" + name + "' at 4000000000 (-7)\n"},
                                                 {LogInfo, "brisolvm", "short abc"}}));
}

TEST(KorvaneLog, DefaultSinkFramesWarningsAndErrorsOnStandardError) {
    if (std::getenv("QUORLEX_LOG") != nullptr) GTEST_SKIP() << "QUORLEX_LOG changes the threshold";
    struct Row {
        int priority;
        const char* text;
        const char* framed;  // "" when the line is dropped
    };
    const Row rows[] = {
        {LogVerbose, "v\n", ""},
        {LogDebug, "creating instr width table\n", ""},
        {LogInfo, "Unknown chunk\n", ""},
        {LogWarn, "WARNING: Odd length\n", "W/brisolvm: WARNING: Odd length\n"},
        {LogError, "Invalid debug info stream. class LA; proto ()V", "E/brisolvm: Invalid debug info stream. class LA; proto ()V\n"},
        {LogFatal, "", "F/brisolvm: \n"},
    };
    for (const Row& row : rows) {
        std::fflush(stderr);
        testing::internal::CaptureStderr();
        stderrLogSink(row.priority, QUORLEX_LOG_TAG, row.text);
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.framed) << row.priority;
    }
}

}  // namespace

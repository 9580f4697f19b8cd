// The platform log: lines are formatted whole whatever their length, and the
// default sink frames them on standard error and filters by priority.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/korvane_log.h"
#include "support/capture_log.h"
#include "support/capture_output.h"

namespace {

// Each line reaches the sink as long as the formatter made it: long lines
// whole, and a zero byte that %c put inside a line as the two characters \0.
TEST(KorvaneLog, FormattedLinesReachTheSinkWhole) {
    // The name is 3000 characters plus a literal "%d", and the first row passes -7 after it. If
    // the name were read as a format, its "%d" would take an argument.
    std::string name(3000, 'n');
    name += "%d";  // an argument's text is never taken as a format
    const std::string longZeros = std::string(600, 'z');
    struct Row {
        const char* what;
        // A plain function pointer, so only lambdas without captures fit. The long name therefore
        // comes in as a parameter, and the 600 z's are built again inside their lambda.
        void (*log)(const std::string& name);
        LogLine expected;
    };
    const Row rows[] = {
        {"long line",
         [](const std::string& n) {
             // 4000000000 does not fit a signed 32-bit int: read as %d it would print -294967296.
             __korvane_log_print(LogError, QUORLEX_LOG_TAG, "Malformed '%s' at %u (%d)\n", n.c_str(),
                                 4000000000u, -7);
         },
         {LogError, "brisolvm", "Malformed '" + name + "' at 4000000000 (-7)\n"}},
        {"short line",
         [](const std::string&) { __korvane_log_print(LogInfo, QUORLEX_LOG_TAG, "short %x", 0xabcu); },
         {LogInfo, "brisolvm", "short abc"}},
        {"empty shorty",
         [](const std::string&) {
             // The zero byte lands before the closing quote and newline, so a line cut at the
             // first zero byte would lose both.
             __korvane_log_print(LogError, QUORLEX_LOG_TAG, "Bogus shorty: '%c'\n", '\0');
         },
         {LogError, "brisolvm", "Bogus shorty: '\\0'\n"}},
        {"chunk type of zero bytes",
         [](const std::string&) {
             // The shifts take the four bytes from the highest down, and each is zero, so four
             // escapes in a row are expected.
             const uint32_t type = 0;
             __korvane_log_print(LogInfo, QUORLEX_LOG_TAG,
                                 "Unknown chunk 0x%08x (%c%c%c%c), size=%d in opt data area\n", type,
                                 static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                                 static_cast<char>(type >> 8), static_cast<char>(type), 4);
         },
         {LogInfo, "brisolvm", "Unknown chunk 0x00000000 (\\0\\0\\0\\0), size=4 in opt data area\n"}},
        {"zero bytes in a long line",
         [](const std::string&) {
             // The temporary string lives until the call returns, so its c_str() stays valid. The
             // final bar shows that text after the last zero byte is kept.
             __korvane_log_print(LogWarn, QUORLEX_LOG_TAG, "%c%s%c|", '\0', std::string(600, 'z').c_str(),
                                 '\0');
         },
         {LogWarn, "brisolvm", "\\0" + longZeros + "\\0|"}},
        {"other bytes as they are",
         [](const std::string&) { __korvane_log_print(LogWarn, QUORLEX_LOG_TAG, "%c%c\\0", '\x01', '\xff'); },
         {LogWarn, "brisolvm", "\x01\xff\\0"}},
    };
    for (const Row& row : rows) {
        // A new capture for each row: comparing the whole list also proves that the call gave
        // exactly one line.
        CapturedLog log;
        row.log(name);
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{row.expected})) << row.what;
    }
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
        {LogError, "Invalid debug info stream. class LA; proto ()V",
         "E/brisolvm: Invalid debug info stream. class LA; proto ()V\n"},
        {LogFatal, "", "F/brisolvm: \n"},
    };
    for (const Row& row : rows) {
        StreamCapture err(stderr);
        stderrLogSink(row.priority, QUORLEX_LOG_TAG, row.text);
        EXPECT_EQ(err.text(), row.framed) << row.priority;
    }
}

}  // namespace

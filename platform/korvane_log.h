// Our stand-in for the platform log: printf-style lines with a priority and a
// tag, handed to a replaceable sink. The default sink writes to standard error
// as "L/tag: text" and drops lines below the threshold set by QUORLEX_LOG.
#pragma once

#include <cstdarg>

enum LogPriority {
    LogVerbose = 2,
    LogDebug = 3,
    LogInfo = 4,
    LogWarn = 5,
    LogError = 6,
    LogFatal = 7,
};

// Every library line carries this tag.
#define QUORLEX_LOG_TAG "brisolvm"

// Receives each formatted line (without the frame; the text may or may not end
// in a newline, exactly as the caller formatted it).
using LogSink = void (*)(int priority, const char* tag, const char* text);

// Formats the line and hands it to the current sink. Returns 1.
int __korvane_log_print(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int __korvane_log_vprint(int priority, const char* tag, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Installs a sink and returns the previous one; null restores the default.
LogSink setLogSink(LogSink sink);

// The default sink: threshold filter, then "L/tag: text\n" on standard error.
void stderrLogSink(int priority, const char* tag, const char* text);

// Lowest priority the default sink writes, from QUORLEX_LOG (read once).
int logThreshold();

#define LOGD(...) __korvane_log_print(LogDebug, QUORLEX_LOG_TAG, __VA_ARGS__)
#define LOGI(...) __korvane_log_print(LogInfo, QUORLEX_LOG_TAG, __VA_ARGS__)
#define LOGW(...) __korvane_log_print(LogWarn, QUORLEX_LOG_TAG, __VA_ARGS__)
#define LOGE(...) __korvane_log_print(LogError, QUORLEX_LOG_TAG, __VA_ARGS__)

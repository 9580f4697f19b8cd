#include "platform/korvane_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

LogSink currentSink = stderrLogSink;

char priorityLetter(int priority) {
    static const char letters[] = "??VDIWEF";
    return (priority >= 2 && priority <= 7) ? letters[priority] : '?';
}

int thresholdFromEnvironment() {
    struct Level { const char* name; int priority; };
    static const Level levels[] = {
        {"verbose", LogVerbose}, {"debug", LogDebug}, {"info", LogInfo},
        {"warn", LogWarn},       {"error", LogError}, {"silent", LogFatal + 1},
    };
    const char* value = std::getenv("QUORLEX_LOG");
    if (value != nullptr) {
        for (const Level& level : levels) {
            if (std::strcmp(value, level.name) == 0) return level.priority;
        }
    }
    return LogWarn;
}

}  // namespace

int logThreshold() {
    static const int threshold = thresholdFromEnvironment();
    return threshold;
}

void stderrLogSink(int priority, const char* tag, const char* text) {
    if (priority < logThreshold()) return;
    size_t length = std::strlen(text);
    const char* newline = (length > 0 && text[length - 1] == '\n') ? "" : "\n";
    std::fprintf(stderr, "%c/%s: %s%s", priorityLetter(priority), tag, text, newline);
}

LogSink setLogSink(LogSink sink) {
    LogSink previous = currentSink;
    currentSink = sink != nullptr ? sink : stderrLogSink;
    return previous;
}

int __korvane_log_vprint(int priority, const char* tag, const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return 1;
    if (static_cast<size_t>(needed) < sizeof small) {
        currentSink(priority, tag, small);
        return 1;
    }
    size_t size = static_cast<size_t>(needed) + 1;
    char* large = static_cast<char*>(std::malloc(size));
    if (large == nullptr) {
        // No room for the whole line: the sink gets its first part.
        currentSink(priority, tag, small);
        return 1;
    }
    std::vsnprintf(large, size, format, args);
    currentSink(priority, tag, large);
    std::free(large);
    return 1;
}

int __korvane_log_print(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    __korvane_log_vprint(priority, tag, format, args);
    va_end(args);
    return 1;
}

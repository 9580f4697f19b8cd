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
    struct Level {
        const char* name;
        int priority;
    };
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

// Lines up to this size (terminator included) are formatted on the stack.
constexpr size_t kSmallLine = 512;

// Hands the `length` bytes of a formatted line to the sink. A zero byte that
// a conversion put inside the line is written as the two characters "\0", so
// the sink gets the whole line as one text.
void deliverLine(int priority, const char* tag, const char* text, size_t length) {
    if (std::memchr(text, '\0', length) == nullptr) {
        currentSink(priority, tag, text);
        return;
    }
    char small[2 * kSmallLine];
    const size_t room = 2 * length + 1;
    char* escaped = room <= sizeof small ? small : static_cast<char*>(std::malloc(room));
    if (escaped == nullptr) {
        // Without memory for the escaped form the line ends at its first zero.
        currentSink(priority, tag, text);
        return;
    }
    char* out = escaped;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\0') {
            *out++ = '\\';
            *out++ = '0';
        } else {
            *out++ = text[i];
        }
    }
    *out = '\0';
    currentSink(priority, tag, escaped);
    if (escaped != small) std::free(escaped);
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
    char small[kSmallLine];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return 1;
    size_t length = static_cast<size_t>(needed);
    if (length < sizeof small) {
        deliverLine(priority, tag, small, length);
        return 1;
    }
    char* large = static_cast<char*>(std::malloc(length + 1));
    if (large == nullptr) {
        // No room for the whole line: the sink gets its first part.
        deliverLine(priority, tag, small, sizeof small - 1);
        return 1;
    }
    std::vsnprintf(large, length + 1, format, args);
    deliverLine(priority, tag, large, length);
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

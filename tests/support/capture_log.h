// Captures platform-log lines for assertions; restores the previous sink when
// it goes out of scope. One instance at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/korvane_log.h"

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const LogLine& other) const {
        return priority == other.priority && tag == other.tag && text == other.text;
    }
};

class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // The texts alone, for brief comparisons.
    std::vector<std::string> texts() const;

private:
    static void sink(int priority, const char* tag, const char* text);
    static CapturedLog* active_;
    std::vector<LogLine> lines_;
    LogSink previous_;
};

// The lines the library writes, as the sink receives them: tag "brisolvm"
// and the text exactly as formatted.
inline LogLine logDebug(const std::string& text) { return {LogDebug, "brisolvm", text}; }
inline LogLine logInfo(const std::string& text) { return {LogInfo, "brisolvm", text}; }
inline LogLine logWarn(const std::string& text) { return {LogWarn, "brisolvm", text}; }
inline LogLine logError(const std::string& text) { return {LogError, "brisolvm", text}; }

// gtest printing of a captured line.
void PrintTo(const LogLine& line, std::ostream* os);

/*
 * Collects log lines by installing a static sink that finds the live instance through active_, and
 * puts the earlier sink back on destruction.
 */
#include "support/capture_log.h"

#include <ostream>

CapturedLog* CapturedLog::active_ = nullptr;

CapturedLog::CapturedLog() : previous_(setLogSink(&CapturedLog::sink)) { active_ = this; }

CapturedLog::~CapturedLog() {
    // Restored before active_ is cleared, so that later lines go to the earlier sink.
    setLogSink(previous_);
    active_ = nullptr;
}

void CapturedLog::sink(int priority, const char* tag, const char* text) {
    if (active_ != nullptr) active_->lines_.push_back({priority, tag, text});
}

std::vector<std::string> CapturedLog::texts() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines_) out.push_back(line.text);
    return out;
}

void PrintTo(const LogLine& line, std::ostream* os) {
    *os << "{" << line.priority << ", " << line.tag << ", \"" << line.text << "\"}";
}

// Running one item check directly on a few bytes: the bytes are placed so
// that the image's last byte sits just before a guard page, a verifier state
// is set up over them with chosen header counts, and the check's result and
// log lines are compared with the expected ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/capture_log.h"
#include "support/guard_page.h"
#include "verify/verify_callbacks.h"
#include "verify/verify_state.h"

namespace itemtest {

// Header counts the checks bound indexes with.
struct Counts {
    uint32_t strings = 10;
    uint32_t types = 10;
    uint32_t protos = 10;
    uint32_t fields = 10;
    uint32_t methods = 10;
};

constexpr auto warn = logWarn;
constexpr auto error = logError;

// A state over `bytes` held in a guarded buffer.
class GuardedImage {
public:
    explicit GuardedImage(const std::vector<uint8_t>& bytes, Counts counts = {}) : buffer_(bytes) {
        state_ = SwapVerifyState{};
        state_.imageBegin = buffer_.data();
        state_.imageLimit = buffer_.data() + buffer_.size();
        state_.imageLength = buffer_.size32();
        state_.pHeader = buffer_.data();
        state_.header.stringIdsSize = counts.strings;
        state_.header.typeIdsSize = counts.types;
        state_.header.protoIdsSize = counts.protos;
        state_.header.fieldIdsSize = counts.fields;
        state_.header.methodIdsSize = counts.methods;
    }
    bool ok() const { return buffer_.ok(); }
    const SwapVerifyState* state() const { return &state_; }
    const uint8_t* at(uint32_t off) const { return buffer_.data() + off; }
    // Offset of an address returned by a check (it may lie past the image).
    int64_t offsetOf(const uint8_t* p) const {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p) -
                                    reinterpret_cast<uintptr_t>(buffer_.data()));
    }

private:
    GuardedBuffer buffer_;
    SwapVerifyState state_;
};

// One case: the image bytes, where the item starts, and what the check must
// give: the end offset (-1 for a refusal) and the exact log lines.
struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
    int64_t end;
    std::vector<LogLine> lines;
    uint32_t at = 0;
    Counts counts = {};
};

inline void runRow(ItemCallback check, const Row& row) {
    SCOPED_TRACE(row.name);
    GuardedImage image(row.bytes, row.counts);
    ASSERT_TRUE(image.ok());
    CapturedLog log;
    const uint8_t* result = check(image.state(), image.at(row.at));
    int64_t end = result == nullptr ? -1 : image.offsetOf(result);
    EXPECT_EQ(end, row.end);
    EXPECT_EQ(log.lines(), row.lines);
}

inline void runRows(ItemCallback check, const std::vector<Row>& rows) {
    for (const Row& row : rows) runRow(check, row);
}

// Concatenation of byte runs, for readable rows.
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline std::vector<uint8_t> u32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline std::vector<uint8_t> u16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

inline std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

}  // namespace itemtest

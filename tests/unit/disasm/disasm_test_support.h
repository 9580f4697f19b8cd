// Shared helpers of the disassembler tests: the run-time instruction tables,
// a parsed image held in a guarded buffer, and capture of standard output and
// standard error around a call.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "disasm/opcode_tables.h"
#include "support/capture_output.h"
#include "support/guard_page.h"

namespace disasm_test {

// Builds instrWidthTable and instrFormatTable for the test's lifetime.
class InstructionTables {
public:
    InstructionTables() {
        instrWidthTable = makeWidthTable();
        instrFormatTable = makeFormatTable();
    }
    ~InstructionTables() {
        std::free(instrWidthTable);
        std::free(instrFormatTable);
        instrWidthTable = nullptr;
        instrFormatTable = nullptr;
    }
    bool ok() const { return instrWidthTable != nullptr && instrFormatTable != nullptr; }
};

// An image parsed from bytes placed right before a guard page.
class GuardedImage {
public:
    explicit GuardedImage(const std::vector<uint8_t>& bytes)
        : buffer_(bytes), image_(buffer_.ok() ? parseImage(buffer_.data(), buffer_.size32(), 0) : nullptr) {}
    ~GuardedImage() { releaseImage(image_); }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;
    DexImage* image() { return image_; }

private:
    GuardedBuffer buffer_;
    DexImage* image_;
};

// A copy of a parsed image's view, bound by hand as a test does it: it keeps
// no memos of its own and shares none with the image it was copied from, so
// that it can point at other bytes.
inline DexImage handBoundCopy(const DexImage& image) {
    DexImage copy = image;
    copy.memoOwner = nullptr;
    for (ImageMemo& memo : copy.memos) memo = ImageMemo{};
    return copy;
}

// Standard output or standard error captured around a call.
using ::StreamCapture;

}  // namespace disasm_test

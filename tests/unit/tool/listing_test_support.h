// Helpers for the report unit tests: an image parsed from a guarded buffer,
// standard output and standard error captured into strings, and a scope that
// restores the option record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "support/capture_output.h"
#include "support/guard_page.h"
#include "tool/dump_settings.h"

namespace listing_test {

// A parsed image whose last byte sits just before a guard page. Checksums are
// not tested, so mutated bytes need no re-fix.
class LoadedImage {
public:
    explicit LoadedImage(const std::vector<uint8_t>& bytes) : buffer_(bytes) {
        if (buffer_.ok()) {
            buffer_.setReadOnly(true);
            image_ = parseImage(buffer_.data(), buffer_.size32(), 0);
        }
    }
    ~LoadedImage() { releaseImage(image_); }
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    const DexImage* image() const { return image_; }

private:
    GuardedBuffer buffer_;
    DexImage* image_ = nullptr;
};

// Standard output and standard error captured around a call.
using Captured = CapturedOutput;
using ::captureOutput;

// Restores dumpSettings at the end of a test.
class SettingsScope {
public:
    SettingsScope() : saved_(dumpSettings) {}
    ~SettingsScope() { dumpSettings = saved_; }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    DumpSettings saved_;
};

// The option record of `quorlex [-d] [-l xml] [-l plain]`.
inline void setPlain(bool disassembly = false) {
    dumpSettings = DumpSettings{};
    dumpSettings.announceFiles = true;
    dumpSettings.layout = LayoutPlain;
    dumpSettings.wantDisassembly = disassembly;
}
inline void setXml() {
    dumpSettings = DumpSettings{};
    dumpSettings.layout = LayoutXml;
    dumpSettings.publicApiOnly = true;
}

}  // namespace listing_test

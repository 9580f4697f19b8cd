// The texts a listing prints for one method: its name, its class descriptor
// and its signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dex_image.h"
#include "core/image_access.h"
#include "core/method_signature.h"
#include "platform/line_writer.h"

struct MethodTexts {
    TextSpan name;             // points into the image, null when unresolvable
    TextSpan classDescriptor;  // points into the image, null when unresolvable
    bool resolved;             // the method id lies inside its table
    uint32_t protoIdx;
};

[[nodiscard]] MethodTexts resolveMethodTexts(const DexImage* image, uint32_t methodIdx);

// Writes the text copyMethodSignature makes of the method's prototype, or
// "???" where it makes none, straight from the image's descriptors.
void writeMethodSignature(LineWriter& w, const DexImage* image, const MethodTexts& texts);

// The signature formatted into inline storage (a heap block only for a long
// one), or "???" when it cannot be built.
class SignatureText {
public:
    SignatureText(const DexImage* image, const MethodTexts& texts);
    ~SignatureText() { scratchTextRelease(&scratch_); }
    SignatureText(const SignatureText&) = delete;
    SignatureText& operator=(const SignatureText&) = delete;

    // Zero-terminated.
    const char* text() const { return text_; }
    size_t length() const { return length_; }

private:
    ScratchText scratch_;
    const char* text_;
    size_t length_;
};

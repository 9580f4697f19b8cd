// The signature texts a listing prints for a method reference
// (core/method_ref.h): written into a line, or formatted as one text.
#pragma once

#include <cstddef>

#include "core/dex_image.h"
#include "core/method_ref.h"
#include "core/method_signature.h"
#include "platform/line_writer.h"

// Writes the text copyMethodSignature makes of the method's prototype, or
// "???" where it makes none, straight from the image's descriptors.
void writeMethodSignature(LineWriter& w, const DexImage* image, const MethodRefTexts& ref);

// The signature formatted into inline storage (a heap block only for a long
// one), or "???" when it cannot be built.
class SignatureText {
public:
    SignatureText(const DexImage* image, const MethodRefTexts& ref);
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

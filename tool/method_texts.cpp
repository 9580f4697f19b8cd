/*
 * Turns a resolved method prototype into signature text, either written directly into a line or
 * kept in an object, with a placeholder when it cannot be built.
 */
#include "tool/method_texts.h"

#include <cstring>

#include "core/unknown_text.h"

void writeMethodSignature(LineWriter& w, const DexImage* image, const MethodRefTexts& ref) {
    if (!signatureTextBuildable(ref)) {
        w.lit(kUnknownText);
        return;
    }
    writeSignaturePieces(w, image, ref.signature);
}

SignatureText::SignatureText(const DexImage* image, const MethodRefTexts& ref) {
    // Needed even when nothing gets formatted, because the destructor releases the scratch text
    // regardless.
    scratchTextInit(&scratch_);
    const char* built =
        ref.signatureResolves ? formatSignaturePieces(image, ref.signature, &scratch_) : nullptr;
    text_ = orUnknown(built);
    length_ = std::strlen(text_);
}

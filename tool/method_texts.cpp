#include "tool/method_texts.h"

#include <cstring>

#include "core/unknown_text.h"

MethodTexts resolveMethodTexts(const DexImage* image, uint32_t methodIdx) {
    MethodTexts texts{{nullptr, 0}, {nullptr, 0}, false, kNoIndex};
    MethodIdItem id;
    if (methodIdAt(image, methodIdx, &id)) {
        texts.name = stringSpan(image, id.nameIdx);
        texts.classDescriptor = typeDescriptorSpan(image, id.classIdx);
        texts.resolved = true;
        texts.protoIdx = id.protoIdx;
    }
    return texts;
}

void writeMethodSignature(LineWriter& w, const DexImage* image, const MethodTexts& texts) {
    const ProtoRef proto{image, texts.protoIdx};
    SignaturePieces pieces;
    if (!texts.resolved || !gatherSignaturePieces(&proto, &pieces)) {
        w.lit(kUnknownText);
        return;
    }
    writeSignaturePieces(w, image, pieces);
}

SignatureText::SignatureText(const DexImage* image, const MethodTexts& texts) {
    scratchTextInit(&scratch_);
    const ProtoRef proto{image, texts.protoIdx};
    const char* built = texts.resolved ? formatMethodSignature(&proto, &scratch_) : nullptr;
    text_ = orUnknown(built);
    length_ = std::strlen(text_);
}

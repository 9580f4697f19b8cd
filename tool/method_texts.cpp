#include "tool/method_texts.h"

#include <cstring>

#include "tool/unknown_text.h"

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

namespace {

// The descriptors of the first parameters, kept between measuring the
// signature and writing it.
constexpr uint32_t kKeptParameters = 16;

// The pieces of a signature.
struct SignaturePieces {
    TypeListView params;
    TextSpan kept[kKeptParameters];
    TextSpan returnType;
};

// False where formatMethodSignature builds no text: an unresolvable
// prototype, parameter list or descriptor, or a text (with "(", ")" and a
// terminator) longer than a 32-bit size.

[[nodiscard]] bool gatherPieces(const DexImage* image, uint32_t protoIdx, SignaturePieces* pieces) {
    ProtoIdItem item;
    if (!protoIdAt(image, protoIdx, &item) || !typeListAt(image, item.parametersOff, &pieces->params)) {
        return false;
    }
    uint64_t length = 3;
    for (uint32_t i = 0; i < pieces->params.size; ++i) {
        const TextSpan span = typeDescriptorSpan(image, typeListEntry(pieces->params, i));
        if (span.text == nullptr) return false;
        if (i < kKeptParameters) pieces->kept[i] = span;
        length += span.length;
        if (length > UINT32_MAX) return false;
    }
    pieces->returnType = typeDescriptorSpan(image, item.returnTypeIdx);
    if (pieces->returnType.text == nullptr) return false;
    return length + pieces->returnType.length <= UINT32_MAX;
}

TextSpan parameterSpan(const DexImage* image, const SignaturePieces& pieces, uint32_t i) {
    return i < kKeptParameters ? pieces.kept[i] : typeDescriptorSpan(image, typeListEntry(pieces.params, i));
}

}  // namespace

void writeMethodSignature(LineWriter& w, const DexImage* image, const MethodTexts& texts) {
    SignaturePieces pieces;
    if (!texts.resolved || !gatherPieces(image, texts.protoIdx, &pieces)) {
        w.lit(kUnknownText);
        return;
    }
    w.put('(');
    for (uint32_t i = 0; i < pieces.params.size; ++i) {
        const TextSpan span = parameterSpan(image, pieces, i);
        w.text(span.text, span.length);
    }
    w.put(')');
    w.text(pieces.returnType.text, pieces.returnType.length);
}

SignatureText::SignatureText(const DexImage* image, const MethodTexts& texts) {
    scratchTextInit(&scratch_);
    const ProtoRef proto{image, texts.protoIdx};
    const char* built = texts.resolved ? formatMethodSignature(&proto, &scratch_) : nullptr;
    text_ = orUnknown(built);
    length_ = std::strlen(text_);
}

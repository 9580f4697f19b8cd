#include "tool/method_texts.h"

#include "core/image_access.h"
#include "core/method_signature.h"

MethodTexts resolveMethodTexts(const DexImage* image, uint32_t methodIdx) {
    MethodTexts texts{nullptr, nullptr, nullptr};
    MethodIdItem id;
    if (methodIdAt(image, methodIdx, &id)) {
        texts.name = stringText(image, id.nameIdx);
        texts.classDescriptor = typeDescriptor(image, id.classIdx);
        ProtoRef proto{image, id.protoIdx};
        texts.signature.reset(copyMethodSignature(&proto));
    }
    return texts;
}

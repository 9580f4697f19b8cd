/*
 * Starts the class, name and signature as unresolved, then looks each up independently, so one
 * that fails leaves the others usable.
 */
#include "core/method_ref.h"

MethodRefTexts resolveMethodRef(const DexImage* image, uint32_t methodIdx) {
    MethodRefTexts ref;
    ref.classDescriptor = {nullptr, 0};
    ref.name = {nullptr, 0};
    ref.signatureResolves = false;
    MethodIdItem id;
    if (!methodIdAt(image, methodIdx, &id)) return ref;
    ref.classDescriptor = typeDescriptorSpan(image, id.classIdx);
    ref.name = stringSpan(image, id.nameIdx);
    const ProtoRef proto{image, id.protoIdx};
    ref.signatureResolves = findSignaturePieces(&proto, &ref.signature);
    return ref;
}

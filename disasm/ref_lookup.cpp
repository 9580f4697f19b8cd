/*
 * Follows an operand's index to its id record, and that record's own indexes to the class, name
 * and type or prototype. The output struct is assigned in one go after the last check, so a
 * failure cannot leave it half filled. For methods, one lookup builds the descriptor on the heap,
 * while the other hands back the parameter list for the caller to walk.
 */
#include "disasm/ref_lookup.h"

#include "core/method_signature.h"

const char* typeDescriptorAt(const DexImage* image, uint32_t typeIdx) {
    return typeDescriptor(image, typeIdx);
}

bool lookupFieldRef(const DexImage* image, uint32_t fieldIdx, RefDescription* ref) {
    FieldIdItem item;
    if (!fieldIdAt(image, fieldIdx, &item)) return false;
    const char* classDescriptor = typeDescriptor(image, item.classIdx);
    const char* name = stringText(image, item.nameIdx);
    const char* type = typeDescriptor(image, item.typeIdx);
    // A record that was read can still hold an index that does not resolve, so each text is
    // tested.
    if (classDescriptor == nullptr || name == nullptr || type == nullptr) return false;
    *ref = {classDescriptor, name, type, nullptr};
    return true;
}

bool lookupMethodRef(const DexImage* image, uint32_t methodIdx, RefDescription* ref) {
    MethodIdItem item;
    if (!methodIdAt(image, methodIdx, &item)) return false;
    const char* classDescriptor = typeDescriptor(image, item.classIdx);
    const char* name = stringText(image, item.nameIdx);
    if (classDescriptor == nullptr || name == nullptr) return false;
    // The signature builder resolves the prototype, its parameter list and
    // every type inside the image, and gives null when any of them fails.
    ProtoRef proto = {image, item.protoIdx};
    // Built last, so no earlier return has a heap text to free.
    char* descriptor = copyMethodSignature(&proto);
    if (descriptor == nullptr) return false;
    *ref = {classDescriptor, name, descriptor, descriptor};
    return true;
}

bool resolveMethodRef(const DexImage* image, uint32_t methodIdx, MethodRefParts* parts) {
    MethodIdItem item;
    ProtoIdItem proto;
    TypeListView params;
    if (!methodIdAt(image, methodIdx, &item)) return false;
    if (!protoIdAt(image, item.protoIdx, &proto)) return false;
    if (!typeListAt(image, proto.parametersOff, &params)) return false;
    const char* classDescriptor = typeDescriptor(image, item.classIdx);
    const char* name = stringText(image, item.nameIdx);
    const char* returnDescriptor = typeDescriptor(image, proto.returnTypeIdx);
    if (classDescriptor == nullptr || name == nullptr || returnDescriptor == nullptr) return false;
    // methodRefPieces emits text as it walks this list, so a bad third parameter must be found
    // here, before the first two are written. An empty list passes and prints as "()".
    for (uint32_t i = 0; i < params.size; ++i) {
        if (typeDescriptor(image, typeListEntry(params, i)) == nullptr) return false;
    }
    *parts = {classDescriptor, name, returnDescriptor, params};
    return true;
}

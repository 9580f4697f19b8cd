/*
 * Resolves a field or method index to its texts through locals, filling the caller's struct only
 * once every part is present.
 */
#include "disasm/ref_lookup.h"

#include "core/image_access.h"
#include "core/method_ref.h"
#include "core/method_signature.h"

bool lookupFieldRef(const DexImage* image, uint32_t fieldIdx, RefDescription* ref) {
    FieldIdItem item;
    if (!fieldIdAt(image, fieldIdx, &item)) return false;
    const char* classDescriptor = typeDescriptor(image, item.classIdx);
    const char* name = stringText(image, item.nameIdx);
    const char* type = typeDescriptor(image, item.typeIdx);
    // A valid record can still hold a class, name or type index that does not resolve, so each is
    // tested.
    if (classDescriptor == nullptr || name == nullptr || type == nullptr) return false;
    *ref = {classDescriptor, name, type, nullptr};
    return true;
}

bool lookupMethodRef(const DexImage* image, uint32_t methodIdx, RefDescription* ref) {
    const MethodRefTexts texts = resolveMethodRef(image, methodIdx);
    if (!methodRefResolved(texts)) return false;
    // The heap text is made last, so no failure return has to free it.
    char* descriptor = copySignaturePieces(image, texts.signature);
    if (descriptor == nullptr) return false;
    *ref = {texts.classDescriptor.text, texts.name.text, descriptor, descriptor};
    return true;
}

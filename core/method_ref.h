// A method reference resolved to the texts the reports print of it: its
// class descriptor, its name and the pieces of its signature, each found on
// its own inside the image. Nothing is built or allocated; the listings, the
// disassembly's method header and its operand texts all start from here.
#pragma once

#include <cstdint>

#include "core/dex_image.h"
#include "core/image_access.h"
#include "core/method_signature.h"

struct MethodRefTexts {
    TextSpan classDescriptor;  // null text when it does not resolve
    TextSpan name;             // null text when it does not resolve
    bool signatureResolves;    // every piece of `signature` was found
    SignaturePieces signature;
};

// What resolves of the method reference; a method id outside its table
// resolves nothing.
[[nodiscard]] MethodRefTexts resolveMethodRef(const DexImage* image, uint32_t methodIdx);

// True when every text of the reference resolved. Its signature may still be
// too long to be built as one text (signatureTextFits).
[[nodiscard]] inline bool methodRefResolved(const MethodRefTexts& ref) {
    return ref.classDescriptor.text != nullptr && ref.name.text != nullptr && ref.signatureResolves;
}

// True where the signature's text can be built, as copyMethodSignature builds
// it: it resolves and fits a u32 size.
[[nodiscard]] inline bool signatureTextBuildable(const MethodRefTexts& ref) {
    return ref.signatureResolves && signatureTextFits(ref.signature);
}

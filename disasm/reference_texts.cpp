#include "disasm/reference_texts.h"

#include <cstring>

#include "core/image_access.h"
#include "disasm/ref_lookup.h"

namespace {

// Hands each piece of a field reference's text to `put` and returns true, or
// returns false without a piece when the reference does not resolve.
template <typename Put>
bool fieldRefPieces(const DexImage* image, uint32_t fieldIdx, Put&& put) {
    RefDescription ref;
    if (!lookupFieldRef(image, fieldIdx, &ref)) return false;
    put(" ", 1);
    put(ref.classDescriptor, std::strlen(ref.classDescriptor));
    put(".", 1);
    put(ref.memberName, std::strlen(ref.memberName));
    put(":", 1);
    put(ref.memberDescriptor, std::strlen(ref.memberDescriptor));
    return true;
}

// The same for a method reference; its descriptor is written from the
// prototype, so nothing is allocated.
template <typename Put>
bool methodRefPieces(const DexImage* image, uint32_t methodIdx, Put&& put) {
    MethodRefParts parts;
    if (!resolveMethodRef(image, methodIdx, &parts)) return false;
    put(" ", 1);
    put(parts.classDescriptor, std::strlen(parts.classDescriptor));
    put(".", 1);
    put(parts.memberName, std::strlen(parts.memberName));
    put(":(", 2);
    for (uint32_t i = 0; i < parts.params.size; ++i) {
        // resolveMethodRef found every parameter type.
        const TextSpan param = typeDescriptorSpan(image, typeListEntry(parts.params, i));
        put(param.text, param.length);
    }
    put(")", 1);
    put(parts.returnDescriptor, std::strlen(parts.returnDescriptor));
    return true;
}

enum RefKind : uint32_t { FieldRef = 0, MethodRef = 1, kRefKinds = 2 };

template <typename Put>
bool refPieces(const DexImage* image, RefKind kind, uint32_t idx, Put&& put) {
    return kind == FieldRef ? fieldRefPieces(image, idx, put) : methodRefPieces(image, idx, put);
}

// Writes the text straight to the line.
void writeRefText(LineWriter& line, const DexImage* image, RefKind kind, uint32_t idx) {
    if (!refPieces(image, kind, idx, [&line](const char* s, size_t n) { line.text(s, n); })) {
        line.lit(" ???");
    }
}

}  // namespace

void putFieldRefText(LineWriter& line, const DexImage* image, uint32_t fieldIdx) {
    writeRefText(line, image, FieldRef, fieldIdx);
}

void putMethodRefText(LineWriter& line, const DexImage* image, uint32_t methodIdx) {
    writeRefText(line, image, MethodRef, methodIdx);
}

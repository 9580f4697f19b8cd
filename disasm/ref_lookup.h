// Field and method references of instructions, resolved to their texts in the
// image. Every index and offset is bounded by the image's tables and length; a
// reference that cannot be resolved in full gives false and no texts.
#pragma once

#include <cstdint>

#include "core/dex_image.h"
#include "core/image_access.h"

// The texts of a field or method reference. classDescriptor, memberName and a
// field's memberDescriptor point into the image and are never freed; a
// method's memberDescriptor is a heap text, handed over in heapDescriptor too,
// which the caller of lookupMethodRef frees once it has been printed.
struct RefDescription {
    const char* classDescriptor;  // as stored: "La/B;"
    const char* memberName;
    const char* memberDescriptor;  // field: its type; method: "(params)return"
    char* heapDescriptor;          // method: memberDescriptor, to be freed; field: null
};

// The descriptor text of a type operand (as stored: "La/B;", "[I"), or null
// when the index is not below type_ids_size or its text does not lie inside
// the image; instruction operands are not checked by the verifier.
[[nodiscard]] const char* typeDescriptorAt(const DexImage* image, uint32_t typeIdx);

// Fills `ref` and returns true when the field's record, its class, type and
// name all resolve; otherwise returns false and leaves `ref` untouched.
[[nodiscard]] bool lookupFieldRef(const DexImage* image, uint32_t fieldIdx, RefDescription* ref);

// Fills `ref` (memberDescriptor on the heap) and returns true when the
// method's record, class, name and prototype all resolve and the descriptor
// text could be allocated; otherwise returns false and leaves `ref` untouched.
[[nodiscard]] bool lookupMethodRef(const DexImage* image, uint32_t methodIdx, RefDescription* ref);

// A method reference resolved for printing its descriptor piece by piece,
// without building the text: every parameter type of `params` and the return
// type have been found to resolve.
struct MethodRefParts {
    const char* classDescriptor;
    const char* memberName;
    const char* returnDescriptor;
    TypeListView params;
};

// Fills `parts` and returns true when everything the printed reference names
// resolves; otherwise returns false and leaves `parts` untouched.
[[nodiscard]] bool resolveMethodRef(const DexImage* image, uint32_t methodIdx, MethodRefParts* parts);

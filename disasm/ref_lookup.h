// Field and method references of instructions, resolved to their texts in the
// image. Every index and offset is bounded by the image's tables and length; a
// reference that cannot be resolved in full gives false and no texts.
#pragma once

#include <cstdint>

#include "core/dex_image.h"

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

// Fills `ref` and returns true when the field's record, its class, type and
// name all resolve; otherwise returns false and leaves `ref` untouched.
[[nodiscard]] bool lookupFieldRef(const DexImage* image, uint32_t fieldIdx, RefDescription* ref);

// Fills `ref` (memberDescriptor on the heap) and returns true when the
// method's record, class, name and prototype all resolve (resolveMethodRef)
// and the descriptor text could be built; otherwise returns false and leaves
// `ref` untouched.
[[nodiscard]] bool lookupMethodRef(const DexImage* image, uint32_t methodIdx, RefDescription* ref);

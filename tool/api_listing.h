// The XML layout of the class listing (-l xml): public classes grouped in
// package elements, with their public and protected members. Texts from the
// image are printed byte for byte, without escaping. The class listing
// decides what is listed and in which order.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_format.h"
#include "core/dex_image.h"
#include "core/image_access.h"

// The package step for a well-formed class descriptor: closes the open
// package and opens the class's own when they differ. *openPackageName holds
// the open package's name (a heap text) or null.
void enterPackage(TextSpan descriptor, char** openPackageName);

// The package step (only for a `wellFormed` descriptor of the 'L'...';' form)
// and the opening of the class element. `descriptor` is null when it cannot
// be resolved.
void reportClassHeadXml(const DexImage* image, const ClassDefItem& classDef, TextSpan descriptor,
                        bool wellFormed, char** openPackageName);
// The closing tag of the class element.
void reportClassTailXml();

// Member elements; the caller has applied the exports filter.
void reportInterfaceXml(const DexImage* image, uint16_t typeIdx);
void reportFieldXml(const DexImage* image, const FieldEntry* field);
void reportMethodXml(const DexImage* image, const MethodEntry* method);

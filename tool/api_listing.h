// The XML branch of the class listing (-l xml): public classes grouped in
// package elements, with their public and protected members. Texts from the
// image are printed byte for byte, without escaping.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_format.h"
#include "core/dex_image.h"

// The package step for a well-formed class descriptor: closes the open
// package and opens the class's own when they differ. *openPackageName holds
// the open package's name (a heap text) or null.
void enterPackage(const char* descriptor, char** openPackageName);

// The class element of a listed class: `descriptor` is its descriptor text
// (null when it cannot be resolved), `wellFormed` whether it has the 'L'...';'
// form (only then is the package step taken), `members` its decoded class data.
void reportClassXml(const DexImage* image, const ClassDefItem* classDef, const char* descriptor,
                    bool wellFormed, const ClassDataRecord* members, char** openPackageName);

// Member elements; the caller has applied the exports filter.
void reportInterfaceXml(const DexImage* image, uint16_t typeIdx);
void reportFieldXml(const DexImage* image, const FieldEntry* field);
void reportMethodXml(const DexImage* image, const MethodEntry* method);

// The class listing: every class definition with its interfaces, fields and
// methods, in the plain layout or (with -l xml) as the XML API listing. The
// exports filter, the class-data read and the order of a class's pieces are
// shared by both layouts; each function hands the printing to the layout of
// dumpSettings.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_image.h"

// Lists class definition `classIndex` in the layout of dumpSettings.
// `openPackageName` is the dispatcher's slot for the open XML package (a heap
// text or null); the XML layout replaces it when it opens a package.
void reportClass(const DexImage* image, uint32_t classIndex, char** openPackageName);

// One interface of a class (its type index), at position `index` of its list.
void reportInterface(const DexImage* image, uint16_t typeIdx, uint32_t index);
// One static field, at position `index` of its list.
void reportField(const DexImage* image, const FieldEntry* field, uint32_t index);
// One instance field; the same as reportField.
void reportInstanceField(const DexImage* image, const FieldEntry* field, uint32_t index);
// One direct or virtual method, at position `index` of its list.
void reportMethod(const DexImage* image, const MethodEntry* method, uint32_t index);

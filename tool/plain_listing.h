// The plain layout of the class listing: one printer per piece of a listed
// class. The class listing decides what is listed and in which order.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_format.h"
#include "core/dex_image.h"
#include "core/image_access.h"

// The headings above a class's interfaces and its four member lists.
enum PlainHeading : uint32_t {
    HeadingInterfaces,
    HeadingStaticFields,
    HeadingInstanceFields,
    HeadingDirectMethods,
    HeadingVirtualMethods,
};

// The class number, descriptor, access flags and superclass lines.
// `descriptor` is the class's descriptor text (null when unresolvable).
void reportClassHeadPlain(const DexImage* image, uint32_t classIndex, const ClassDefItem& classDef,
                          TextSpan descriptor);
void reportListHeadingPlain(PlainHeading heading);
// The source-file line and the class's empty line.
void reportClassTailPlain(const DexImage* image, const ClassDefItem& classDef);

// Members, each with its position in its own list.
void reportInterfacePlain(const DexImage* image, uint16_t typeIdx, uint32_t index);
void reportFieldPlain(const DexImage* image, const FieldEntry* field, uint32_t index);
// A method's lines, its code section when it has code, and the empty line of -d.
void reportMethodPlain(const DexImage* image, const MethodEntry* method, uint32_t index);

// The texts a listing prints for one method: its name, its class descriptor
// and its signature. Unresolvable parts stay null.
#pragma once

#include <cstdint>

#include "core/dex_image.h"
#include "core/malloc_ptr.h"

struct MethodTexts {
    const char* name;             // points into the image
    const char* classDescriptor;  // points into the image
    MallocPtr<char> signature;    // heap text, null when it cannot be built
};

[[nodiscard]] MethodTexts resolveMethodTexts(const DexImage* image, uint32_t methodIdx);

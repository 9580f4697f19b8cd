// A benchmark image with the proportions of a real application: by default
// about 6,900 classes, 53,000 methods and 780,000 instructions (about 15 a
// method) in about 10 MB, with the instruction mix of application code,
// about 0.04 floating-point literals, 4.3 positions and 3 local lifetimes per
// method, tries in some methods, and tens of thousands of distinct strings,
// types, fields and methods, each used several times, many from other
// classes. Everything is drawn from one fixed-seed generator: the same class
// count always gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app_code.h"

namespace bench {

struct AppImageStats {
    uint32_t classes = 0, interfaces = 0;
    uint64_t methods = 0, methodsWithCode = 0;
    CodeStats code;
    // Ids of the image.
    size_t strings = 0, types = 0, protos = 0, fields = 0, methodIds = 0;
    // References written in the code, and the distinct entries they name.
    uint64_t uses[kRefKinds] = {}, distinct[kRefKinds] = {};
    uint64_t crossClassUses = 0;  // field and method references to another class's members
};

struct AppImage {
    std::vector<uint8_t> dex;
    std::vector<uint8_t> registerMaps;  // the RMAP pool of its optimized form
    AppImageStats stats;
};

// False (with a message on standard error) when the image cannot be made, as
// when the class count asks for more ids than 16-bit indexes reach.
[[nodiscard]] bool makeAppImage(int classes, AppImage* out);

void printAppImageStats(FILE* out, const AppImageStats& stats);

}  // namespace bench

// The code section of a method in the plain class listing: register and size
// facts, the disassembly under -d, try ranges with their handlers, source
// positions and local variables.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_image.h"
#include "core/image_access.h"

// Prints the whole block for a method whose codeOff is not 0. A code item
// that does not lie inside the image prints nothing.
void reportCodeItem(const DexImage* image, const MethodEntry* method);

// The catches section. Every try and handler is read inside the image; a
// structure that cannot be read ends the section after the lines printed.
void reportTryBlocks(const DexImage* image, const CodeItemView* codeItem);

// What the debug-information walks take of a method, looked up once for
// both: its class descriptor (null when unresolvable), its prototype index
// (one that resolves to nothing when the method is unresolvable) and its
// access flags.
struct DebugWalkFacts {
    const char* classDescriptor;
    uint32_t protoIdx;
    uint32_t accessFlags;
};
[[nodiscard]] DebugWalkFacts debugWalkFacts(const DexImage* image, const MethodEntry* method);

// The positions and locals sections: each prints its heading, then runs its
// own debug-information walk.
void reportLinePositions(const DexImage* image, const CodeItemView* codeItem, const DebugWalkFacts& facts);
void reportLocalVariables(const DexImage* image, const CodeItemView* codeItem, const DebugWalkFacts& facts);

// The walk's printing callbacks (the context is unused).
[[nodiscard]] int onLinePosition(void* context, uint32_t address, uint32_t line);
void onLocalVariable(void* context, uint16_t reg, uint32_t beginAddress, uint32_t endAddress,
                     const char* name, const char* descriptor, const char* signature);

// The -d disassembly of one method: a header line, then one line per
// instruction or data payload, on standard output.
#pragma once

#include <cstdint>

#include "core/class_data.h"
#include "core/dex_image.h"
#include "disasm/instruction_decoder.h"

// The instructions of one method as the walk reads them.
struct MethodCode {
    uint32_t codeOff;      // offset of the code_item from the image base
    const uint8_t* insns;  // first code unit (little-endian, any alignment)
    uint32_t insnsSize;    // code units as the code item states them
    uint32_t unitLimit;    // code units actually readable: insnsSize clamped to the image
};

// Prints the disassembly of a method with code (codeOff not 0). A code item
// whose 16-byte head does not lie inside the image prints nothing; a method
// whose reference cannot be resolved gets "???" texts in its header line.
// Uses instrWidthTable and instrFormatTable, which must have been built.
void disassembleMethod(const DexImage* image, const MethodEntry* method);

// Prints the line of the instruction or payload of `width` units at `index`
// (in code units from the first instruction), decoded into `fields`. Reads
// no code unit at or past code->unitLimit: when the width runs past it, the
// line shows the units that are there and no operands.
void printInstruction(const DexImage* image, const MethodCode* code, uint32_t index, uint64_t width,
                      const InstructionFields* fields);

// One newline on standard output.
void emitNewline();

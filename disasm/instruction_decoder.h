// Splits one instruction into its operands according to its format.
#pragma once

#include <cstdint>

// One decoded instruction. Signed operands (branch offsets, signed literals)
// are held sign-extended to 32 bits, all others zero-extended. Only `opcode`
// is written for every instruction; the other fields are written only by the
// formats that define them and otherwise keep what the caller's record held.
struct InstructionFields {
    uint32_t operandA;      // A/AA, argument or register count, or 10t/20t/30t offset
    uint32_t operandB;      // B/BBBB: register, index, literal or 32-bit offset
    uint64_t operandBWide;  // the literal of 51l
    uint32_t operandC;      // C/CCCC, first argument register, or first register of a range
    uint32_t argRegisters[5];
    uint32_t opcode;  // 0 to 255
};

// Decodes the instruction whose first code unit is at `insns` (little-endian
// units, any alignment), with the format of its opcode taken from
// `formatTable` (256 entries). Reads as many units as the format has, at most
// five; the caller makes sure they are there.
void unpackInstruction(const uint8_t* formatTable, const uint8_t* insns, InstructionFields* fields);

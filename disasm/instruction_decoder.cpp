/*
 * Turns the code units of one instruction into an InstructionFields record. unpackInstruction
 * reads unit 0, looks up the format of its opcode and runs the case that knows how that format
 * packs its bits. Later units are read only in the cases that use them, so a short instruction
 * touches no bytes beyond its own. The argument-list formats share unpackArgumentList and differ
 * in the count they accept.
 */
#include "disasm/instruction_decoder.h"

#include "core/le_bytes.h"
#include "disasm/opcode_tables.h"
#include "platform/korvane_log.h"

namespace {

// Code unit `n` of the instruction.
inline uint32_t unit(const uint8_t* insns, int n) { return readU16LE(insns + 2 * n); }

// Sign extension from 4, 8 and 16 bits into a 32-bit operand word.
inline uint32_t signExtend4(uint32_t v) {
    // Flipping bit 3 and subtracting 8 maps 0 to 7 onto themselves and 8 to 15 onto -8 to -1: 0xf
    // becomes 7, then -1, stored as 0xffffffff.
    return static_cast<uint32_t>(static_cast<int32_t>((v & 0xf) ^ 0x8u) - 8);
}
inline uint32_t signExtend8(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(v))));
}
inline uint32_t signExtend16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(v))));
}

// 35c, 35ms and 35mi: the argument count in bits 12-15 of unit 0, the index in
// unit 1, up to four registers as the nibbles of unit 2 (lowest first) and,
// where the format allows five, the fifth in bits 8-11 of unit 0. A count above
// `limit` is refused (false): the count and index are written, the registers
// and operandC are not.
bool unpackArgumentList(const uint8_t* insns, uint32_t u0, uint32_t limit, InstructionFields* fields) {
    uint32_t count = u0 >> 12;
    fields->operandA = count;
    fields->operandB = unit(insns, 1);
    if (count > limit) return false;
    uint32_t regs = unit(insns, 2);
    if (count == 5) fields->argRegisters[4] = (u0 >> 8) & 0xf;
    // Unit 2 has only four nibbles; a fifth register was already taken from unit 0 above.
    uint32_t nibbles = count < 4 ? count : 4;
    for (uint32_t i = 0; i < nibbles; ++i) fields->argRegisters[i] = (regs >> (4 * i)) & 0xf;
    // An empty list has no first register, so operandC keeps its earlier value, as do the
    // argRegisters slots past the count.
    if (count != 0) fields->operandC = fields->argRegisters[0];
    return true;
}

}  // namespace

void unpackInstruction(const uint8_t* formatTable, const uint8_t* insns, InstructionFields* fields) {
    const uint32_t u0 = unit(insns, 0);
    const uint32_t opcode = u0 & 0xff;
    const uint32_t highByte = u0 >> 8;
    const uint32_t nibbleA = (u0 >> 8) & 0xf;
    const uint32_t nibbleB = u0 >> 12;
    fields->opcode = opcode;

    // The opcode is masked to 8 bits, so the lookup stays within a table of 256 entries.
    const uint8_t format = formatTable[opcode];
    switch (format) {
        case Format10x:
        case Format11x: fields->operandA = highByte; break;
        case Format12x:
            fields->operandA = nibbleA;
            fields->operandB = nibbleB;
            break;
        case Format11n:
            fields->operandA = nibbleA;
            fields->operandB = signExtend4(nibbleB);
            break;
        // Offsets count code units: a high byte of 0xfe becomes -2, a branch two units back.
        case Format10t: fields->operandA = signExtend8(highByte); break;
        case Format20t: fields->operandA = signExtend16(unit(insns, 1)); break;
        case Format20bc:
        case Format22x:
        // The 16 bits are stored unshifted; high16Literal in the printer moves them to the top of
        // a 32-bit or 64-bit value, depending on the operand kind.
        case Format21h:
        case Format21c:
            fields->operandA = highByte;
            fields->operandB = unit(insns, 1);
            break;
        case Format21t:
        case Format21s:
            fields->operandA = highByte;
            fields->operandB = signExtend16(unit(insns, 1));
            break;
        case Format23x: {
            uint32_t u1 = unit(insns, 1);
            fields->operandA = highByte;
            fields->operandB = u1 & 0xff;
            fields->operandC = u1 >> 8;
            break;
        }
        // Unit 1 holds a register in its low byte and a signed literal in its high byte: 0xff02
        // gives operandB 2 and operandC -1.
        case Format22b: {
            uint32_t u1 = unit(insns, 1);
            fields->operandA = highByte;
            fields->operandB = u1 & 0xff;
            fields->operandC = signExtend8(u1 >> 8);
            break;
        }
        case Format22t:
        case Format22s:
            fields->operandA = nibbleA;
            fields->operandB = nibbleB;
            fields->operandC = signExtend16(unit(insns, 1));
            break;
        case Format22c:
        case Format22cs:
            fields->operandA = nibbleA;
            fields->operandB = nibbleB;
            fields->operandC = unit(insns, 1);
            break;
        case Format32x:
            fields->operandA = unit(insns, 1);
            fields->operandB = unit(insns, 2);
            break;
        // The low half comes first. The two units fill all 32 bits, so a negative offset needs no
        // extension: 0xfffe then 0xffff gives 0xfffffffe, which is -2.
        case Format30t: fields->operandA = unit(insns, 1) | (unit(insns, 2) << 16); break;
        case Format31t:
        case Format31i:
        case Format31c:
            fields->operandA = highByte;
            fields->operandB = unit(insns, 1) | (unit(insns, 2) << 16);
            break;
        case Format35c:
        case Format35ms:
            // A refusal is only logged. operandA still holds the refused count, so a reader of the
            // registers must check it against the same limit, as argumentList does.
            if (!unpackArgumentList(insns, u0, 5, fields)) {
                LOGW("Invalid arg count in 35c/35ms (%d)\n", static_cast<int>(fields->operandA));
            }
            break;
        case Format35mi:
            if (!unpackArgumentList(insns, u0, 4, fields)) {
                LOGW("Invalid arg count in 3inline (%d)\n", static_cast<int>(fields->operandA));
            }
            break;
        // The registers are consecutive: operandA 3 and operandC 16 mean v16, v17 and v18.
        case Format3rc:
        case Format3rms:
        case Format3rmi:
            fields->operandA = highByte;
            fields->operandB = unit(insns, 1);
            fields->operandC = unit(insns, 2);
            break;
        case Format51l:
            fields->operandA = highByte;
            // Each unit is widened to 64 bits before its shift, because shifting a 32-bit value by
            // 32 or 48 is undefined.
            fields->operandBWide =
                static_cast<uint64_t>(unit(insns, 1)) | (static_cast<uint64_t>(unit(insns, 2)) << 16) |
                (static_cast<uint64_t>(unit(insns, 3)) << 32) | (static_cast<uint64_t>(unit(insns, 4)) << 48);
            break;
        // The opcode has already been stored, but the operands keep what the record held before.
        default:
            LOGW("Can't decode unexpected format %d (op=%d)\n", static_cast<int>(format),
                 static_cast<int>(opcode));
            break;
    }
}

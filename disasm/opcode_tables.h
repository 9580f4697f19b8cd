// The instruction set as the disassembler knows it: for each of the 256 opcode
// values a mnemonic, an instruction format and a width in 16-bit code units,
// plus the builders of the two run-time tables that main makes at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

// Instruction format numbers, as stored in the format table. The numbering is
// fixed; 26 and 29 are reserved and no opcode carries them.
enum InstrFormat : uint8_t {
    FormatNone = 0,  // the unused opcodes and ^breakpoint
    Format10x = 1,
    Format12x = 2,
    Format11n = 3,
    Format11x = 4,
    Format10t = 5,
    Format20bc = 6,
    Format20t = 7,
    Format22x = 8,
    Format21t = 9,
    Format21s = 10,
    Format21h = 11,
    Format21c = 12,
    Format23x = 13,
    Format22b = 14,
    Format22t = 15,
    Format22s = 16,
    Format22c = 17,
    Format22cs = 18,
    Format32x = 19,
    Format30t = 20,
    Format31t = 21,
    Format31i = 22,
    Format31c = 23,
    Format35c = 24,
    Format35ms = 25,
    FormatReserved26 = 26,
    Format3rc = 27,
    Format3rms = 28,
    FormatReserved29 = 29,
    Format35mi = 30,
    Format3rmi = 31,
    Format51l = 32,
};

// What an instruction's index or literal operand stands for, beyond what its
// format says: the format fixes the operand layout, the kind how the index is
// shown (and for 21h, which literal the 16 bits are the top of). Only the
// formats 21c, 22c, 31c, 35c and 3rc carry an index kind and only 21h a
// literal kind; every other opcode is OperandPlain.
enum OperandKind : uint8_t {
    OperandPlain = 0,       // nothing beyond the format
    OperandString = 1,      // a string index: the text in quotes, "string@"
    OperandType = 2,        // a type index: the descriptor, "class@"
    OperandField = 3,       // a field index: class.name:type, "field@"
    OperandMethod = 4,      // a method index: class.name:descriptor, "method@"
    OperandHigh16 = 5,      // 21h: the top 16 bits of a 32-bit literal, "#int"
    OperandWideHigh16 = 6,  // 21h: the top 16 bits of a 64-bit literal, "#long"
};

// Constant tables, indexed by opcode. widthByOpcode has no entry for 0xff;
// its run-time width (0) is set by makeWidthTable. A negative width marks an
// optimized form; the walk uses the absolute value.
extern const uint8_t formatByOpcode[256];
extern const int32_t widthByOpcode[255];
extern const char* const opcodeMnemonicTable[256];
extern const uint8_t opcodeMnemonicLengthTable[256];  // the length of each mnemonic
extern const uint8_t operandKindByOpcode[256];        // OperandKind of each opcode

// The run-time tables, built by the entry at start-up and freed after the
// file loop: 256 signed widths in code units and 256 format numbers, indexed
// by opcode. Null until built.
extern int8_t* instrWidthTable;
extern uint8_t* instrFormatTable;

// 256 signed widths from widthByOpcode, entry 255 = 0. Logs its creation line
// first. The caller releases the table with free(); null when out of memory.
[[nodiscard]] int8_t* makeWidthTable();
// A heap copy of formatByOpcode, released with free(); null when out of memory.
[[nodiscard]] uint8_t* makeFormatTable();

// Mnemonic of an opcode (the low byte of a code unit); a constant text.
inline const char* opcodeMnemonic(uint8_t opcode) { return opcodeMnemonicTable[opcode]; }
inline size_t opcodeMnemonicLength(uint8_t opcode) { return opcodeMnemonicLengthTable[opcode]; }

#include "disasm/method_disasm.h"

#include <cstdio>
#include <cstring>

#include "core/dex_format.h"
#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/method_ref.h"
#include "core/method_signature.h"
#include "core/type_names.h"
#include "core/unknown_text.h"
#include "disasm/float_literal_text.h"
#include "disasm/opcode_tables.h"
#include "disasm/reference_texts.h"
#include "disasm/register_text.h"
#include "platform/line_writer.h"
#include "platform/number_text.h"
#include "platform/report_output.h"

namespace {

// Payload identifiers: the whole first code unit of a data pseudo-instruction.
constexpr uint16_t kPackedSwitchSignature = 0x0100;
constexpr uint16_t kSparseSwitchSignature = 0x0200;
constexpr uint16_t kArrayDataSignature = 0x0300;

// Columns of code units shown per line; the last one shows " ... " instead.
constexpr uint32_t kUnitColumns = 8;
// A column is a space and the unit's four hex digits.
constexpr size_t kUnitColumnWidth = 5;
constexpr size_t kUnitColumnsWidth = kUnitColumnWidth * kUnitColumns;

inline uint32_t codeUnit(const MethodCode* code, uint64_t index) {
    return readU16LE(code->insns + 2 * index);
}

// "%04x // %c%04x" of a branch: the target, then the signed offset, each of
// up to eight digits.
constexpr size_t kBranchTargetRoom = kHex32TextMax + 5 + kHex32TextMax;

void branchTarget(LineWriter& line, uint32_t index, uint32_t offset) {
    const bool backwards = static_cast<int32_t>(offset) < 0;
    char* p = putHex4(line.room(kBranchTargetRoom), index + offset);
    std::memcpy(p, " // ", 4);
    p[4] = backwards ? '-' : '+';
    line.advance(putHex4(p + 5, backwards ? 0u - offset : offset));
}

// " %s // class@%0Nx" of a type operand, or " ??? // class@%0Nx".
void classRef(LineWriter& line, const DexImage* image, uint32_t typeIdx, int digits) {
    line.put(' ');
    textOrUnknown(line, typeDescriptorSpan(image, typeIdx));
    line.lit(" // class@");
    line.hex(typeIdx, digits);
}

// " \"%s\" // string@%0Nx" of a string operand, or " ??? // string@%0Nx".
void stringRef(LineWriter& line, const DexImage* image, uint32_t stringIdx, int digits) {
    const TextSpan text = stringSpan(image, stringIdx);
    if (text.text != nullptr) {
        line.lit(" \"");
        line.text(text.text, text.length);
        line.put('"');
    } else {
        line.lit(" ???");
    }
    line.lit(" // string@");
    line.hex(stringIdx, digits);
}

// " %s.%s:%s // field@%0Nx", or " ??? // field@%0Nx".
void fieldRef(LineWriter& line, const DexImage* image, uint32_t fieldIdx, int digits) {
    writeFieldRefText(line, image, fieldIdx);
    line.lit(" // field@");
    line.hex(fieldIdx, digits);
}

// " %s.%s:%s // method@%0Nx", or " ??? // method@%0Nx".
void methodRef(LineWriter& line, const DexImage* image, uint32_t methodIdx, int digits) {
    writeMethodRefText(line, image, methodIdx);
    line.lit(" // method@");
    line.hex(methodIdx, digits);
}

// The item an index operand names, shown as its operand kind says, with the
// index in the comment in at least `digits` hex digits.
void indexRef(LineWriter& line, const DexImage* image, uint8_t kind, uint32_t idx, int digits) {
    switch (kind) {
        case OperandString: stringRef(line, image, idx, digits); break;
        case OperandType: classRef(line, image, idx, digits); break;
        case OperandField: fieldRef(line, image, idx, digits); break;
        case OperandMethod: methodRef(line, image, idx, digits); break;
        default:
            // Every opcode of a format with an index has one of the kinds
            // above; an index of no known kind names nothing.
            line.lit(" ???");
            break;
    }
}

// " {" and "}," around the registers of a full argument list, with ", "
// between them.
constexpr size_t kArgumentCapacity = sizeof(InstructionFields::argRegisters) / sizeof(uint32_t);
constexpr size_t kArgumentListRoom =
    2 + kArgumentCapacity * kRegisterTextMax + (kArgumentCapacity - 1) * 2 + 2;

// "{v%d, v%d, ...}," of an argument list. A count the decoder refused (above
// `limit`, at most the argument capacity) decoded no registers, so the list
// is shown empty.
void argumentList(LineWriter& line, const InstructionFields* f, uint32_t limit) {
    char* p = line.room(kArgumentListRoom);
    *p++ = ' ';
    *p++ = '{';
    if (f->operandA <= limit) {
        for (uint32_t i = 0; i < f->operandA; ++i) {
            if (i != 0) {
                *p++ = ',';
                *p++ = ' ';
            }
            p = putRegister(p, f->argRegisters[i]);
        }
    }
    *p++ = '}';
    *p++ = ',';
    line.advance(p);
}

// "{v%d, v%d, ...}," of a register range: A registers from C upwards.
void rangeList(LineWriter& line, const InstructionFields* f) {
    line.lit(" {");
    for (uint32_t i = 0; i < f->operandA; ++i) {
        char* p = line.room(2 + kRegisterTextMax);
        if (i != 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        line.advance(putRegister(p, f->operandC + i));
    }
    line.lit("},");
}

// " [%04x] // vtable #%04x" / " [%04x] // inline #%04x".
void linkedIndex(LineWriter& line, uint32_t index, bool inlineTable) {
    line.lit(" [");
    line.hex(index, 4);
    if (inlineTable) {
        line.lit("] // inline #");
    } else {
        line.lit("] // vtable #");
    }
    line.hex(index, 4);
}

// ", #int %d // #%0Nx": the literal as a signed number, then its low bits in hex.
void intLiteral(LineWriter& line, uint32_t value, uint32_t hexMask, int hexWidth) {
    line.lit(", #int ");
    line.dec(static_cast<int32_t>(value));
    line.lit(" // #");
    line.hex(value & hexMask, hexWidth);
}

// ", #int %d // #%x" of 16 bits that are the top of a 32-bit literal, or
// ", #long %lld // #%x" of the top of a 64-bit one, as the operand kind says;
// the comment shows the 16 bits as stored.
void high16Literal(LineWriter& line, uint8_t kind, uint32_t bits) {
    if (kind == OperandHigh16) {
        line.lit(", #int ");
        line.dec(static_cast<int32_t>(bits << 16));
    } else {
        line.lit(", #long ");
        line.dec(static_cast<int64_t>(static_cast<uint64_t>(bits) << 48));
    }
    line.lit(" // #");
    line.hex(bits, 1);
}

// " v%d, v%d" of the A and B registers.
void twoRegs(LineWriter& line, uint32_t a, uint32_t b) {
    char* p = line.room(1 + kRegisterTextMax + 2 + kRegisterTextMax);
    *p++ = ' ';
    p = putRegister(p, a);
    *p++ = ',';
    *p++ = ' ';
    line.advance(putRegister(p, b));
}

// The operands: the format gives their layout, the opcode's operand kind what
// an index or a 21h literal stands for.
void printOperands(LineWriter& line, const DexImage* image, uint32_t index, const InstructionFields* f) {
    const uint32_t a = f->operandA;
    const uint32_t b = f->operandB;
    const uint32_t c = f->operandC;
    const uint8_t opcode = static_cast<uint8_t>(f->opcode);
    const uint8_t format = instrFormatTable[opcode];
    const uint8_t kind = operandKindByOpcode[opcode];
    switch (format) {
        case Format10x: break;
        case Format12x:
        case Format22x:
        case Format32x: twoRegs(line, a, b); break;
        case Format11n:
            writeRegister(line, a);
            intLiteral(line, b, 0xff, 1);
            break;
        case Format11x: writeRegister(line, a); break;
        case Format10t:
        case Format20t:
            line.put(' ');
            branchTarget(line, index, a);
            break;
        case Format20bc: line.lit(" ???"); break;
        case Format21t:
            writeRegister(line, a);
            line.lit(", ");
            branchTarget(line, index, b);
            break;
        case Format21s:
            writeRegister(line, a);
            intLiteral(line, b, 0xffff, 1);
            break;
        case Format21h:
            writeRegister(line, a);
            high16Literal(line, kind, b);
            break;
        case Format21c:
            writeRegister(line, a);
            line.put(',');
            indexRef(line, image, kind, b, 4);
            break;
        case Format23x:
            twoRegs(line, a, b);
            line.put(',');
            writeRegister(line, c);
            break;
        case Format22b:
            twoRegs(line, a, b);
            intLiteral(line, c, 0xff, 2);
            break;
        case Format22t:
            twoRegs(line, a, b);
            line.lit(", ");
            branchTarget(line, index, c);
            break;
        case Format22s:
            twoRegs(line, a, b);
            intLiteral(line, c, 0xffff, 4);
            break;
        case Format22c:
            twoRegs(line, a, b);
            line.put(',');
            indexRef(line, image, kind, c, 4);
            break;
        case Format22cs:
            twoRegs(line, a, b);
            line.lit(", [obj+");
            line.hex(c, 4);
            line.put(']');
            break;
        case Format30t:
            line.lit(" #");
            line.hex(a, 8);
            break;
        case Format31t:
            writeRegister(line, a);
            line.lit(", ");
            line.hex(index + b, 8);
            line.lit(" // +");
            line.hex(b, 8);
            break;
        case Format31i: {
            float value;
            std::memcpy(&value, &b, sizeof value);
            writeRegister(line, a);
            line.lit(", #float ");
            line.advance(putFloatLiteralText(line.room(kFloatLiteralTextRoom), static_cast<double>(value)));
            line.lit(" // #");
            line.hex(b, 8);
            break;
        }
        case Format31c:
            writeRegister(line, a);
            line.put(',');
            indexRef(line, image, kind, b, 8);
            break;
        case Format35c:
            argumentList(line, f, 5);
            indexRef(line, image, kind, b, 4);
            break;
        case Format35ms:
            argumentList(line, f, 5);
            linkedIndex(line, b, false);
            break;
        case Format35mi:
            argumentList(line, f, 4);
            linkedIndex(line, b, true);
            break;
        case Format3rc:
            rangeList(line, f);
            indexRef(line, image, kind, b, 4);
            break;
        case Format3rms:
            rangeList(line, f);
            linkedIndex(line, b, false);
            break;
        case Format3rmi:
            rangeList(line, f);
            linkedIndex(line, b, true);
            break;
        case Format51l: {
            double value;
            std::memcpy(&value, &f->operandBWide, sizeof value);
            writeRegister(line, a);
            line.lit(", #double ");
            line.advance(putFloatLiteralText(line.room(kFloatLiteralTextRoom), value));
            line.lit(" // #");
            line.hex(f->operandBWide, 16);
            break;
        }
        default:
            // The opcodes without a format never get here (their width is
            // 0); a number beyond the known formats has no operand layout.
            if (format > Format51l) line.lit(" ???");
            break;
    }
}

// Code units at the start of a payload that hold its size: the identifier and
// the size (switches), or the identifier, the element width and the 32-bit
// element count (array data). 0 when `unit0` is no payload identifier.
uint64_t payloadHeadUnits(uint32_t unit0) {
    switch (unit0) {
        case kPackedSwitchSignature:
        case kSparseSwitchSignature: return 2;
        case kArrayDataSignature: return 4;
        default: return 0;
    }
}

// The width that the head of the payload at `index` states; its head units
// are inside the code.
uint64_t statedPayloadWidth(const MethodCode* code, uint32_t index, uint32_t unit0) {
    const uint64_t u1 = codeUnit(code, static_cast<uint64_t>(index) + 1);
    if (unit0 == kPackedSwitchSignature) return (u1 + 2) * 2;
    if (unit0 == kSparseSwitchSignature) return u1 * 4 + 2;
    // Element width times element count: at most 2^16 * 2^32, no wrap in 64 bits.
    const uint64_t size = codeUnit(code, static_cast<uint64_t>(index) + 2) |
                          (codeUnit(code, static_cast<uint64_t>(index) + 3) << 16);
    return (size * u1 + 1) / 2 + 4;
}

// The width of the payload at `index` whose identifier is `unit0`, or 0 when
// the unit is not a payload identifier. A payload whose size units are not all
// inside the code gets the units that remain, and `cut` is set.
uint64_t payloadWidth(const MethodCode* code, uint32_t index, uint32_t unit0, bool* cut) {
    const uint64_t headUnits = payloadHeadUnits(unit0);
    if (headUnits == 0) return 0;
    const uint64_t remaining = static_cast<uint64_t>(code->unitLimit) - index;
    if (remaining < headUnits) {
        *cut = true;
        return remaining;
    }
    return statedPayloadWidth(code, index, unit0);
}

// The width in code units of the instruction or payload at `index`: a
// payload's own, else the opcode's from the width table (its absolute value).
// 0 for an opcode without a width.
uint64_t instructionWidth(const MethodCode* code, uint32_t index, uint32_t unit0, bool* cut) {
    const uint64_t width = payloadWidth(code, index, unit0, cut);
    if (width != 0) return width;
    const int8_t tableWidth = instrWidthTable[unit0 & 0xff];
    return static_cast<uint64_t>(tableWidth < 0 ? -tableWidth : tableWidth);
}

// Room for the columns of an instruction line ("%06x:" of up to eight
// digits, the code-unit columns, "|%04x: " of up to eight digits) and for
// the head of the header line ("%06x:", blank columns, "|[%06x] ").
constexpr size_t kInstructionColumnsRoom = kHex32TextMax + 1 + kUnitColumnsWidth + 1 + kHex32TextMax + 2;
constexpr size_t kHeaderColumnsRoom = kHex32TextMax + 1 + kUnitColumnsWidth + 2 + kHex32TextMax + 2;
constexpr size_t kColumnsRoom =
    kInstructionColumnsRoom > kHeaderColumnsRoom ? kInstructionColumnsRoom : kHeaderColumnsRoom;

// "%06x:" of the instruction's byte offset, then the eight code-unit columns
// and "|%04x: " of its index, written in one pass. Units at or past the
// code's limit are shown blank.
char* putColumns(char* p, const MethodCode* code, uint32_t index, uint64_t width) {
    const uint64_t remaining = static_cast<uint64_t>(code->unitLimit) - index;
    p = putHex6(
        p, static_cast<uint32_t>(code->codeOff + kCodeItemHeaderSize + 2 * static_cast<uint64_t>(index)));
    *p++ = ':';
    std::memset(p, ' ', kUnitColumnsWidth);
    // The last column shows " ... " when the instruction has more units.
    const uint64_t shown = width < remaining ? width : remaining;
    const uint32_t unitColumns = static_cast<uint32_t>(shown < kUnitColumns - 1 ? shown : kUnitColumns - 1);
    const uint8_t* unit = code->insns + 2 * static_cast<uint64_t>(index);
    for (uint32_t k = 0; k < unitColumns; ++k, unit += 2) {
        putHexByte(putHexByte(p + kUnitColumnWidth * k + 1, unit[0]), unit[1]);
    }
    if (width >= kUnitColumns) std::memcpy(p + kUnitColumnWidth * (kUnitColumns - 1), " ... ", 5);
    p += kUnitColumnsWidth;
    *p++ = '|';
    p = putHex4(p, index);
    *p++ = ':';
    *p++ = ' ';
    return p;
}

// The name after the columns: the mnemonic, or for opcode 0 a payload's
// label and width or "nop // spacer".
void printName(LineWriter& line, uint8_t opcode, uint32_t unit0, uint64_t width) {
    if (opcode != 0) {
        line.text(opcodeMnemonic(opcode), opcodeMnemonicLength(opcode));
        return;
    }
    switch (unit0) {
        case kPackedSwitchSignature: line.lit("packed-switch-data ("); break;
        case kSparseSwitchSignature: line.lit("sparse-switch-data ("); break;
        case kArrayDataSignature: line.lit("array-data ("); break;
        default: line.lit("nop // spacer"); return;
    }
    // A width from a hostile array-data size can pass 2^31: printed as a
    // 64-bit number, the same text for every sane size.
    line.dec(static_cast<int64_t>(width));
    line.lit(" units)");
}

// The code of the method whose code item is at `codeOff`, its units clamped to
// the image; false when the item's head does not lie inside the image.
bool methodCodeAt(const DexImage* image, uint32_t codeOff, MethodCode* code) {
    const uint8_t* item = imageBytes(image, codeOff, kCodeItemHeaderSize);
    if (item == nullptr) return false;
    const CodeItemHeader header = decodeCodeItemHeader(item);
    const uint64_t insnsOff = static_cast<uint64_t>(codeOff) + kCodeItemHeaderSize;
    const uint64_t unitsInImage = (image->imageLength - insnsOff) / 2;
    code->codeOff = codeOff;
    code->insns = image->pBase + insnsOff;
    code->insnsSize = header.insnsSize;
    code->unitLimit =
        header.insnsSize < unitsInImage ? header.insnsSize : static_cast<uint32_t>(unitsInImage);
    return true;
}

// One line per instruction or payload, until the code ends or an instruction
// cannot be shown in full.
void walkInstructions(const DexImage* image, const MethodCode* code) {
    // One record for the whole method: a format leaves the fields it does not
    // define as the previous instruction left them.
    InstructionFields fields{};
    uint32_t index = 0;
    while (index < code->unitLimit) {
        const uint32_t unit0 = codeUnit(code, index);
        const uint64_t remaining = static_cast<uint64_t>(code->unitLimit) - index;
        bool cut = false;
        const uint64_t width = instructionWidth(code, index, unit0, &cut);
        if (width == 0) {
            std::fprintf(stderr, "GLITCH: zero-width instruction at idx=0x%04x\n", index);
            break;
        }
        if (cut || width > remaining) {
            // The instruction runs past the code: show the units that are
            // there, decode nothing, and end the method.
            fields.opcode = unit0 & 0xff;
            printInstruction(image, code, index, width, &fields);
            std::fprintf(stderr, "GLITCH: truncated instruction at idx=0x%04x\n", index);
            break;
        }
        unpackInstruction(instrFormatTable, code->insns + 2 * static_cast<uint64_t>(index), &fields);
        printInstruction(image, code, index, width, &fields);
        index += static_cast<uint32_t>(width);
    }
    if (index == code->unitLimit && code->unitLimit < code->insnsSize) {
        // The image ends inside the stated code: the instruction at the
        // image's end is not there to be shown.
        std::fprintf(stderr, "GLITCH: truncated instruction at idx=0x%04x\n", index);
    }
}

// "%06x:                                        |[%06x] %s.%s:%s\n" with the
// readable class name, the raw name and the descriptor, written piece by
// piece: no text is built for it.
void printHeaderLine(const DexImage* image, uint32_t codeOff, uint32_t methodIdx) {
    // The class, name and descriptor, all resolved (the descriptor where its
    // text can be built), or "???" for all three.
    const MethodRefTexts ref = resolveMethodRef(image, methodIdx);
    const bool resolved = methodRefResolved(ref) && signatureTextFits(ref.signature);
    LineWriter line;
    char* p = putHex6(line.room(kColumnsRoom), codeOff);
    *p++ = ':';
    std::memset(p, ' ', kUnitColumnsWidth);
    p += kUnitColumnsWidth;
    *p++ = '|';
    *p++ = '[';
    p = putHex6(p, codeOff);
    *p++ = ']';
    *p++ = ' ';
    line.advance(p);
    if (!resolved) {
        line.lit("???.???:???\n");
        return;
    }
    writeReadableTypeName(line, ref.classDescriptor.text, ref.classDescriptor.length);
    line.put('.');
    line.text(ref.name.text, ref.name.length);
    line.put(':');
    writeSignaturePieces(line, image, ref.signature);
    line.put('\n');
}

}  // namespace

void emitNewline() { out::newline(); }

void printInstruction(const DexImage* image, const MethodCode* code, uint32_t index, uint64_t width,
                      const InstructionFields* fields) {
    if (index >= code->unitLimit) return;
    const uint64_t remaining = static_cast<uint64_t>(code->unitLimit) - index;
    {
        LineWriter line;
        line.advance(putColumns(line.room(kColumnsRoom), code, index, width));
        printName(line, static_cast<uint8_t>(fields->opcode), codeUnit(code, index), width);
        if (width <= remaining) printOperands(line, image, index, fields);
    }
    emitNewline();
}

void disassembleMethod(const DexImage* image, const MethodEntry* method) {
    MethodCode code;
    if (!methodCodeAt(image, method->codeOff, &code)) return;

    printHeaderLine(image, code.codeOff, method->methodIdx);

    walkInstructions(image, &code);
}

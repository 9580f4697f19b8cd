#include "disasm/method_disasm.h"

#include <cstdio>
#include <cstring>

#include "core/dex_format.h"
#include "core/image_access.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "core/type_names.h"
#include "disasm/line_writer.h"
#include "disasm/opcode_tables.h"
#include "disasm/ref_lookup.h"

namespace {

// Payload identifiers: the whole first code unit of a data pseudo-instruction.
constexpr uint16_t kPackedSwitchSignature = 0x0100;
constexpr uint16_t kSparseSwitchSignature = 0x0200;
constexpr uint16_t kArrayDataSignature = 0x0300;

// Columns of code units shown per line; the last one shows " ... " instead.
constexpr uint32_t kUnitColumns = 8;

inline uint32_t codeUnit(const MethodCode* code, uint64_t index) {
    return readU16LE(code->insns + 2 * index);
}

// "%04x // %c%04x" of a branch: the target, then the signed offset.
void branchTarget(LineWriter& out, uint32_t index, uint32_t offset) {
    const bool backwards = static_cast<int32_t>(offset) < 0;
    out.hex(index + offset, 4);
    out.lit(" // ");
    out.put(backwards ? '-' : '+');
    out.hex(backwards ? 0u - offset : offset, 4);
}

// " %s // class@%0Nx" of a type operand, or " ??? // class@%0Nx".
void classRef(LineWriter& out, const DexImage* image, uint32_t typeIdx, int digits) {
    const char* descriptor = typeDescriptorAt(image, typeIdx);
    out.put(' ');
    if (descriptor != nullptr) {
        out.text(descriptor);
    } else {
        out.lit("???");
    }
    out.lit(" // class@");
    out.hex(typeIdx, digits);
}

// " \"%s\" // string@%0Nx" of a string operand, or " ??? // string@%0Nx".
void stringRef(LineWriter& out, const DexImage* image, uint32_t stringIdx, int digits) {
    const char* text = stringText(image, stringIdx);
    if (text != nullptr) {
        out.lit(" \"");
        out.text(text);
        out.lit("\"");
    } else {
        out.lit(" ???");
    }
    out.lit(" // string@");
    out.hex(stringIdx, digits);
}

// " %s.%s:%s // field@%0Nx", or " ??? // field@%0Nx".
void fieldRef(LineWriter& out, const DexImage* image, uint32_t fieldIdx, int digits) {
    RefDescription ref;
    if (lookupFieldRef(image, fieldIdx, &ref)) {
        out.put(' ');
        out.text(ref.classDescriptor);
        out.put('.');
        out.text(ref.memberName);
        out.put(':');
        out.text(ref.memberDescriptor);
    } else {
        out.lit(" ???");
    }
    out.lit(" // field@");
    out.hex(fieldIdx, digits);
}

// " %s.%s:%s // method@%0Nx", or " ??? // method@%0Nx". The descriptor is
// written piece by piece from the prototype, so nothing is allocated.
void methodRef(LineWriter& out, const DexImage* image, uint32_t methodIdx, int digits) {
    MethodRefParts parts;
    if (resolveMethodRef(image, methodIdx, &parts)) {
        out.put(' ');
        out.text(parts.classDescriptor);
        out.put('.');
        out.text(parts.memberName);
        out.lit(":(");
        for (uint32_t i = 0; i < parts.params.size; ++i) {
            out.text(typeDescriptor(image, typeListEntry(parts.params, i)));
        }
        out.put(')');
        out.text(parts.returnDescriptor);
    } else {
        out.lit(" ???");
    }
    out.lit(" // method@");
    out.hex(methodIdx, digits);
}

// The item an index operand names, shown as its operand kind says, with the
// index in the comment in at least `digits` hex digits.
void indexRef(LineWriter& out, const DexImage* image, uint8_t kind, uint32_t idx, int digits) {
    switch (kind) {
        case OperandString: stringRef(out, image, idx, digits); break;
        case OperandType: classRef(out, image, idx, digits); break;
        case OperandField: fieldRef(out, image, idx, digits); break;
        case OperandMethod: methodRef(out, image, idx, digits); break;
        default:
            // Every opcode of a format with an index has one of the kinds
            // above; an index of no known kind names nothing.
            out.lit(" ???");
            break;
    }
}

// "{v%d, v%d, ...}," of an argument list. A count the decoder refused (above
// `limit`) decoded no registers, so the list is shown empty.
void argumentList(LineWriter& out, const InstructionFields* f, uint32_t limit) {
    out.lit(" {");
    if (f->operandA <= limit) {
        for (uint32_t i = 0; i < f->operandA; ++i) {
            if (i != 0) out.lit(", ");
            out.put('v');
            out.dec(static_cast<int32_t>(f->argRegisters[i]));
        }
    }
    out.lit("},");
}

// "{v%d, v%d, ...}," of a register range: A registers from C upwards.
void rangeList(LineWriter& out, const InstructionFields* f) {
    out.lit(" {");
    for (uint32_t i = 0; i < f->operandA; ++i) {
        if (i != 0) out.lit(", ");
        out.put('v');
        out.dec(static_cast<int32_t>(f->operandC + i));
    }
    out.lit("},");
}

// " [%04x] // vtable #%04x" / " [%04x] // inline #%04x".
void linkedIndex(LineWriter& out, uint32_t index, bool inlineTable) {
    out.lit(" [");
    out.hex(index, 4);
    if (inlineTable) {
        out.lit("] // inline #");
    } else {
        out.lit("] // vtable #");
    }
    out.hex(index, 4);
}

// ", #int %d // #%0Nx": the literal as a signed number, then its low bits in hex.
void intLiteral(LineWriter& out, uint32_t value, uint32_t hexMask, int hexWidth) {
    out.lit(", #int ");
    out.dec(static_cast<int32_t>(value));
    out.lit(" // #");
    out.hex(value & hexMask, hexWidth);
}

// ", #int %d // #%x" of 16 bits that are the top of a 32-bit literal, or
// ", #long %lld // #%x" of the top of a 64-bit one, as the operand kind says;
// the comment shows the 16 bits as stored.
void high16Literal(LineWriter& out, uint8_t kind, uint32_t bits) {
    if (kind == OperandHigh16) {
        out.lit(", #int ");
        out.dec(static_cast<int32_t>(bits << 16));
    } else {
        out.lit(", #long ");
        out.dec(static_cast<int64_t>(static_cast<uint64_t>(bits) << 48));
    }
    out.lit(" // #");
    out.hex(bits, 1);
}

// " v%d, v%d" of the A and B registers.
void twoRegs(LineWriter& out, uint32_t a, uint32_t b) {
    out.reg(a);
    out.put(',');
    out.reg(b);
}

// The operands: the format gives their layout, the opcode's operand kind what
// an index or a 21h literal stands for.
void printOperands(LineWriter& out, const DexImage* image, uint32_t index, const InstructionFields* f) {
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
        case Format32x: twoRegs(out, a, b); break;
        case Format11n:
            out.reg(a);
            intLiteral(out, b, 0xff, 1);
            break;
        case Format11x: out.reg(a); break;
        case Format10t:
        case Format20t:
            out.put(' ');
            branchTarget(out, index, a);
            break;
        case Format20bc: out.lit(" ???"); break;
        case Format21t:
            out.reg(a);
            out.lit(", ");
            branchTarget(out, index, b);
            break;
        case Format21s:
            out.reg(a);
            intLiteral(out, b, 0xffff, 1);
            break;
        case Format21h:
            out.reg(a);
            high16Literal(out, kind, b);
            break;
        case Format21c:
            out.reg(a);
            out.put(',');
            indexRef(out, image, kind, b, 4);
            break;
        case Format23x:
            twoRegs(out, a, b);
            out.put(',');
            out.reg(c);
            break;
        case Format22b:
            twoRegs(out, a, b);
            intLiteral(out, c, 0xff, 2);
            break;
        case Format22t:
            twoRegs(out, a, b);
            out.lit(", ");
            branchTarget(out, index, c);
            break;
        case Format22s:
            twoRegs(out, a, b);
            intLiteral(out, c, 0xffff, 4);
            break;
        case Format22c:
            twoRegs(out, a, b);
            out.put(',');
            indexRef(out, image, kind, c, 4);
            break;
        case Format22cs:
            twoRegs(out, a, b);
            out.lit(", [obj+");
            out.hex(c, 4);
            out.put(']');
            break;
        case Format30t:
            out.lit(" #");
            out.hex(a, 8);
            break;
        case Format31t:
            out.reg(a);
            out.lit(", ");
            out.hex(index + b, 8);
            out.lit(" // +");
            out.hex(b, 8);
            break;
        case Format31i: {
            float value;
            std::memcpy(&value, &b, sizeof value);
            out.reg(a);
            out.lit(", #float ");
            out.fixed(static_cast<double>(value));
            out.lit(" // #");
            out.hex(b, 8);
            break;
        }
        case Format31c:
            out.reg(a);
            out.put(',');
            indexRef(out, image, kind, b, 8);
            break;
        case Format35c:
            argumentList(out, f, 5);
            indexRef(out, image, kind, b, 4);
            break;
        case Format35ms:
            argumentList(out, f, 5);
            linkedIndex(out, b, false);
            break;
        case Format35mi:
            argumentList(out, f, 4);
            linkedIndex(out, b, true);
            break;
        case Format3rc:
            rangeList(out, f);
            indexRef(out, image, kind, b, 4);
            break;
        case Format3rms:
            rangeList(out, f);
            linkedIndex(out, b, false);
            break;
        case Format3rmi:
            rangeList(out, f);
            linkedIndex(out, b, true);
            break;
        case Format51l: {
            double value;
            std::memcpy(&value, &f->operandBWide, sizeof value);
            out.reg(a);
            out.lit(", #double ");
            out.fixed(value);
            out.lit(" // #");
            out.hex64(f->operandBWide, 16);
            break;
        }
        default:
            // The opcodes without a format never get here (their width is
            // 0); a number beyond the known formats has no operand layout.
            if (format > Format51l) out.lit(" ???");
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

// "%06x:" of the instruction's byte offset, then the eight code-unit columns,
// written in place. Units at or past the code's limit are shown blank.
void printUnitColumns(LineWriter& out, const MethodCode* code, uint32_t index, uint64_t width) {
    const uint64_t remaining = static_cast<uint64_t>(code->unitLimit) - index;
    out.hex(static_cast<uint32_t>(code->codeOff + kCodeItemHeaderSize + 2 * static_cast<uint64_t>(index)), 6);
    char* col = out.raw(1 + 5 * kUnitColumns);
    *col++ = ':';
    const uint64_t shown = width < remaining ? width : remaining;
    for (uint32_t k = 0; k < kUnitColumns; ++k, col += 5) {
        if (k == kUnitColumns - 1 && k < width) {
            std::memcpy(col, " ... ", 5);
        } else if (k < shown) {
            const uint8_t* unit = code->insns + 2 * (static_cast<uint64_t>(index) + k);
            col[0] = ' ';
            col[1] = LineWriter::kHexDigits[unit[0] >> 4];
            col[2] = LineWriter::kHexDigits[unit[0] & 0xf];
            col[3] = LineWriter::kHexDigits[unit[1] >> 4];
            col[4] = LineWriter::kHexDigits[unit[1] & 0xf];
        } else {
            std::memcpy(col, "     ", 5);
        }
    }
}

// The label of the payload whose identifier is `unit0`, up to its width, or
// null when the unit is not a payload identifier.
const char* payloadLabel(uint32_t unit0) {
    switch (unit0) {
        case kPackedSwitchSignature: return "packed-switch-data (";
        case kSparseSwitchSignature: return "sparse-switch-data (";
        case kArrayDataSignature: return "array-data (";
        default: return nullptr;
    }
}

// "|%04x: " and the name: the mnemonic, or for opcode 0 a payload's label and
// width or "nop // spacer".
void printName(LineWriter& out, uint32_t index, uint8_t opcode, uint32_t unit0, uint64_t width) {
    out.put('|');
    out.hex(index, 4);
    out.lit(": ");
    if (opcode != 0) {
        out.text(opcodeMnemonic(opcode));
        return;
    }
    const char* label = payloadLabel(unit0);
    if (label == nullptr) {
        out.lit("nop // spacer");
        return;
    }
    out.text(label);
    // A width from a hostile array-data size can pass 2^31: printed as a
    // 64-bit number, the same text for every sane size.
    out.dec(static_cast<int64_t>(width));
    out.lit(" units)");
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

}  // namespace

void emitNewline() { std::putchar('\n'); }

void printInstruction(const DexImage* image, const MethodCode* code, uint32_t index, uint64_t width,
                      const InstructionFields* fields) {
    if (index >= code->unitLimit) return;
    const uint64_t remaining = static_cast<uint64_t>(code->unitLimit) - index;
    LineWriter out;
    printUnitColumns(out, code, index, width);
    printName(out, index, static_cast<uint8_t>(fields->opcode), codeUnit(code, index), width);
    if (width <= remaining) printOperands(out, image, index, fields);
    out.flush();
    emitNewline();
}

void disassembleMethod(const DexImage* image, const MethodEntry* method) {
    MethodCode code;
    if (!methodCodeAt(image, method->codeOff, &code)) return;

    // The header line: readable class name, raw name and descriptor, or "???"
    // for whatever cannot be resolved.
    RefDescription ref = {"???", "???", "???", nullptr};
    MallocPtr<char> descriptor;
    MallocPtr<char> readableClass;
    if (lookupMethodRef(image, method->methodIdx, &ref)) {
        descriptor.reset(ref.heapDescriptor);
        readableClass.reset(readableTypeName(ref.classDescriptor));
    }
    std::printf("%06x:                                        |[%06x] %s.%s:%s\n", code.codeOff, code.codeOff,
                readableClass != nullptr ? readableClass.get() : "???", ref.memberName, ref.memberDescriptor);

    walkInstructions(image, &code);
}

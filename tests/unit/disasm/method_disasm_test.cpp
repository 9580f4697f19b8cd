// The method disassembly, line by line: header, code-unit columns, every
// operand form, payloads, and the walk's behaviour on code that is cut short
// or names things that are not there.
#include "disasm/method_disasm.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disasm_test_support.h"
#include "fixtures/dex_builder.h"
#include "support/capture_log.h"
#include "support/failing_memo_allocator.h"

namespace {

using disasm_test::GuardedImage;
using disasm_test::handBoundCopy;
using disasm_test::InstructionTables;
using disasm_test::StreamCapture;
using fixture::IndexResolver;
using Units = std::vector<uint16_t>;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

const char kClass[] = "Lpkg/Demo;";
const char kPrintStream[] = "Ljava/io/PrintStream;";
const char kPrintln[] = "(Ljava/lang/String;)V";

// A string operand printed as its bytes: quotes, backslashes, control and
// non-ASCII bytes are not escaped, and the text is longer than a line buffer.
const std::string kRawText = "say \"\\t\"\t\xc3\xa9 " + std::string(1500, 'z') + " end";

// Classes whose method reference "far:(II)V" has an operand text of exactly
// 1024 bytes, as much as a line writer's room holds, and of one byte more.
const std::string kRoomLongClass = "Lpkg/" + std::string(1007, 'k') + ";";
const std::string kPastRoomClass = "Lpkg/" + std::string(1008, 't') + ";";

// One instruction (or payload) of a test method and the text its line shows
// after "|%04x: ".
struct Row {
    Units units;
    std::string text;
};

using RowMaker = std::vector<Row> (*)(const IndexResolver& r);

// An image whose class Lpkg/Demo; has the static method run(I)V with the given
// code, plus the references the rows use.
fixture::BuiltDex buildImage(const fixture::InsnGenerator& insns) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass(kClass);
    c.addStaticField("count", "I");
    c.addInstanceField("name", "Ljava/lang/String;");
    fixture::MethodRecipe& m = c.addDirectMethod("run", "(I)V", ACC_PUBLIC | ACC_STATIC);
    m.code = fixture::CodeRecipe{};
    m.code->registersSize = 6;
    m.code->insSize = 1;
    m.code->outsSize = 3;
    m.code->insns = insns;
    recipe.addMethodRef(kPrintStream, "println", kPrintln);
    recipe.addString("hello");
    recipe.addString(kRawText);
    recipe.addType("[I");
    recipe.addMethodRef(kRoomLongClass, "far", "(II)V");
    recipe.addMethodRef(kPastRoomClass, "far", "(II)V");
    return fixture::buildDex(recipe);
}

fixture::BuiltDex buildImage(RowMaker rows) {
    return buildImage([rows](const IndexResolver& r) {
        Units all;
        for (const Row& row : rows(r)) all.insert(all.end(), row.units.begin(), row.units.end());
        return all;
    });
}

// The eight code-unit columns of a line.
std::string columns(const Units& units) {
    std::string out;
    for (size_t k = 0; k < 8; ++k) {
        if (k >= units.size()) {
            out += "     ";
        } else if (k == 7) {
            out += " ... ";
        } else {
            out += format(" %02x%02x", units[k] & 0xff, units[k] >> 8);
        }
    }
    return out;
}

std::string headerLine(uint32_t codeOff, const std::string& rest) {
    return format("%06x:                                        |[%06x] ", codeOff, codeOff) + rest + "\n";
}

std::string expectedLines(uint32_t codeOff, const std::vector<Row>& rows) {
    std::string out;
    uint32_t index = 0;
    for (const Row& row : rows) {
        out += format("%06x:", codeOff + 16 + 2 * index) + columns(row.units) + format("|%04x: ", index) +
               row.text + "\n";
        index += static_cast<uint32_t>(row.units.size());
    }
    return out;
}

struct Output {
    std::string out;
    std::string err;
};

Output disassemble(DexImage* image, uint32_t methodIdx, uint32_t codeOff) {
    MethodEntry entry = {methodIdx, ACC_PUBLIC | ACC_STATIC, codeOff};
    StreamCapture err(stderr);
    StreamCapture out(stdout);
    disassembleMethod(image, &entry);
    return {out.text(), err.text()};
}

uint16_t u16(uint64_t v) { return static_cast<uint16_t>(v); }

std::vector<Row> mixedRows(const IndexResolver& r) {
    const uint32_t s = r.stringIndex("hello");
    const uint32_t t = r.typeIndex(kClass);
    const uint32_t f = r.fieldIndex(kClass, "count", "I");
    const uint32_t m = r.methodIndex(kPrintStream, "println", kPrintln);
    const uint32_t run = r.methodIndex(kClass, "run", "(I)V");
    const std::string println =
        format("Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@%04x", m);
    return {
        /* 0 */ {{0xf012}, "const/4 v0, #int -1 // #ff"},
        /* 1 */ {{0x0115, 0x8000}, "const/high16 v1, #int -2147483648 // #8000"},
        /* 3 */ {{0x0219, 0x4000}, "const-wide/high16 v2, #long 4611686018427387904 // #4000"},
        /* 5 */ {{0x0114, 0x0000, 0x3f80}, "const v1, #float 1.000000 // #3f800000"},
        /* 8 */
        {{0x0218, 0x0000, 0x0000, 0x0000, 0x3ff0}, "const-wide v2, #double 1.000000 // #3ff0000000000000"},
        /* 13 */ {{0x0228}, "goto 000f // +0002"},
        /* 14 */ {{0x0000}, "nop // spacer"},
        /* 15 */ {{0x0038, 0xfff1}, "if-eqz v0, 0000 // -000f"},
        /* 17 */ {{0x002a, 0xfffe, 0xffff}, "goto/32 #fffffffe"},
        /* 20 */ {{0xfe28}, "goto 0012 // -0002"},
        /* 21 */ {{0x001a, u16(s)}, format("const-string v0, \"hello\" // string@%04x", s)},
        /* 23 */ {{0x0122, u16(t)}, format("new-instance v1, Lpkg/Demo; // class@%04x", t)},
        /* 25 */ {{0x0060, u16(f)}, format("sget v0, Lpkg/Demo;.count:I // field@%04x", f)},
        /* 27 */ {{0x1052, 0x7fff}, "iget v0, v1, ??? // field@7fff"},
        /* 29 */ {{0x206e, u16(m), 0x0010}, "invoke-virtual {v0, v1}, " + println},
        /* 32 */
        {{0x0071, u16(run), 0x0000}, format("invoke-static {}, Lpkg/Demo;.run:(I)V // method@%04x", run)},
        /* 35 */ {{0x0374, u16(m), 0x0001}, "invoke-virtual/range {v1, v2, v3}, " + println},
        /* 38 */ {{0x002b, 0x000a, 0x0000}, "packed-switch v0, 00000030 // +0000000a"},
        /* 41 */ {{0x012c, 0x0017, 0x0000}, "sparse-switch v1, 00000040 // +00000017"},
        /* 44 */ {{0x0226, 0x000e, 0x0000}, "fill-array-data v2, 0000003a // +0000000e"},
        /* 47 */ {{0x000e}, "return-void"},
        /* 48 */
        {{0x0100, 0x0003, 0x000a, 0x0000, 0x0009, 0x0000, 0x0009, 0x0000, 0x0009, 0x0000},
         "packed-switch-data (10 units)"},
        /* 58 */ {{0x0300, 0x0001, 0x0003, 0x0000, 0x0201, 0x0003}, "array-data (6 units)"},
        /* 64 */ {{0x0200, 0x0001, 0x0005, 0x0000, 0xffe9, 0xffff}, "sparse-switch-data (6 units)"},
    };
}

// Every other format and operand form, optimized forms included.
std::vector<Row> formatRows(const IndexResolver& r) {
    const uint32_t s = r.stringIndex("hello");
    const uint32_t t = r.typeIndex(kClass);
    const uint32_t arr = r.typeIndex("[I");
    const uint32_t count = r.fieldIndex(kClass, "count", "I");
    const uint32_t name = r.fieldIndex(kClass, "name", "Ljava/lang/String;");
    const uint32_t m = r.methodIndex(kPrintStream, "println", kPrintln);
    const std::string println =
        format("Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@%04x", m);
    const std::string nameRef = format("Lpkg/Demo;.name:Ljava/lang/String; // field@%04x", name);
    return {
        {{0x3201}, "move v2, v3"},
        {{0x0502, 0x0100}, "move/from16 v5, v256"},
        {{0x0009, 0xffff, 0x0001}, "move-object/16 v65535, v1"},
        {{0x030a}, "move-result v3"},
        {{0x0010}, "return-wide v0"},
        {{0x7312}, "const/4 v3, #int 7 // #7"},
        {{0x0413, 0xfffe}, "const/16 v4, #int -2 // #fffe"},
        {{0x0416, 0x1234}, "const-wide/16 v4, #int 4660 // #1234"},
        {{0x0417, 0x0000, 0xbf80}, "const-wide/32 v4, #float -1.000000 // #bf800000"},
        {{0x011b, u16(s), 0x0000}, format("const-string/jumbo v1, \"hello\" // string@%08x", s)},
        {{0x021c, u16(t)}, format("const-class v2, Lpkg/Demo; // class@%04x", t)},
        {{0x021f, u16(t)}, format("check-cast v2, Lpkg/Demo; // class@%04x", t)},
        {{0x3220, u16(t)}, format("instance-of v2, v3, Lpkg/Demo; // class@%04x", t)},
        {{0x1023, u16(arr)}, format("new-array v0, v1, [I // class@%04x", arr)},
        {{0x3124, u16(arr), 0x0210}, format("filled-new-array {v0, v1, v2}, [I // class@%04x", arr)},
        {{0x0225, u16(arr), 0x0004}, format("filled-new-array/range {v4, v5}, [I // class@%04x", arr)},
        {{0x0029, 0xffd8}, "goto/16 fffffff9 // -0028"},
        {{0x012d, 0x0302}, "cmpl-float v1, v2, v3"},
        {{0x2137, 0x0004}, "if-le v1, v2, 0029 // +0004"},
        {{0x0044, 0xff80}, "aget v0, v128, v255"},
        {{0x01d8, 0xff03}, "add-int/lit8 v1, v3, #int -1 // #ff"},
        {{0x21d1, 0x8000}, "rsub-int v1, v2, #int -32768 // #8000"},
        {{0x1054, u16(name)}, "iget-object v0, v1, " + nameRef},
        {{0x0167, u16(count)}, format("sput v1, Lpkg/Demo;.count:I // field@%04x", count)},
        {{0x10e7, u16(name)}, "+iget-object-volatile v0, v1, " + nameRef},
        {{0x00fd, u16(count)}, format("+sget-object-volatile v0, Lpkg/Demo;.count:I // field@%04x", count)},
        {{0x10f2, 0x0008}, "+iget-quick v0, v1, [obj+0008]"},
        {{0x5172, u16(m), 0x3210}, "invoke-interface {v0, v1, v2, v3, v1}, " + println},
        {{0x10f0, u16(m), 0x0002}, "+invoke-direct-empty {v2}, " + println},
        {{0x20f8, 0x0011, 0x0010}, "+invoke-virtual-quick {v0, v1}, [0011] // vtable #0011"},
        {{0x02f9, 0x0012, 0x0003}, "+invoke-virtual-quick/range {v3, v4}, [0012] // vtable #0012"},
        {{0x30ee, 0x0003, 0x0210}, "+execute-inline {v0, v1, v2}, [0003] // inline #0003"},
        {{0x00ef, 0x0004, 0x0000}, "+execute-inline/range {}, [0004] // inline #0004"},
        {{0x01ed, 0x0007}, "^throw-verification-error ???"},
        {{0x00b0}, "add-int/2addr v0, v0"},
        {{0x000e}, "return-void"},
    };
}

class MethodDisasm : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tables.ok()); }

    // Builds the image, disassembles run(I)V and compares the whole output.
    void expectListing(RowMaker makeRows) {
        fixture::BuiltDex dex = buildImage(makeRows);
        GuardedImage guarded(dex.bytes);
        ASSERT_NE(guarded.image(), nullptr);
        const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
        const uint32_t run = dex.ids.methodIndex(kClass, "run", "(I)V");
        CapturedLog log;
        Output got = disassemble(guarded.image(), run, codeOff);
        EXPECT_EQ(got.out,
                  headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, makeRows(dex.ids)));
        EXPECT_EQ(got.err, "");
        EXPECT_TRUE(log.lines().empty());
    }

    InstructionTables tables;
};

TEST_F(MethodDisasm, MixedBodyWithBranchesAndPayloads) { expectListing(mixedRows); }

TEST_F(MethodDisasm, EveryOtherOperandForm) { expectListing(formatRows); }

// A few lines written out in full, columns and all.
TEST_F(MethodDisasm, LineLayoutInFull) {
    fixture::BuiltDex dex = buildImage(fixture::fixedInsns(
        {0x000e, 0x0100, 0x0003, 0x000a, 0x0000, 0x0009, 0x0000, 0x0009, 0x0000, 0x0009, 0x0000}));
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    Output got = disassemble(guarded.image(), dex.ids.methodIndex(kClass, "run", "(I)V"), codeOff);
    EXPECT_EQ(got.out,
              format("%06x:                                        |[%06x] pkg.Demo.run:(I)V\n"
                     "%06x: 0e00                                   |0000: return-void\n"
                     "%06x: 0001 0300 0a00 0000 0900 0000 0900 ... |0001: packed-switch-data (10 units)\n",
                     codeOff, codeOff, codeOff + 16, codeOff + 18));
}

// Operand values at the ends of their ranges. The expected text of each line
// is made by printf itself from the line's conversion, so that the
// disassembler's own number formatting is held to printf's output: negative
// literals, every sign and mask of the comments, zero padding, branch targets
// that wrap below the method's start, and register lists longer than a line
// buffer.
std::vector<Row> edgeRows(const IndexResolver& r) {
    const uint32_t arr = r.typeIndex("[I");
    const uint32_t raw = r.stringIndex(kRawText);
    std::vector<Row> rows;
    uint32_t at = 0;  // index of the next row
    auto add = [&rows, &at](Units units, std::string text) {
        at += static_cast<uint32_t>(units.size());
        rows.push_back({std::move(units), std::move(text)});
    };
    const char* const lit = "%s v%d, #int %d // #%x";
    add({0x8f12}, format(lit, "const/4", 15, -8, -8 & 0xff));
    add({0x7f12}, format(lit, "const/4", 15, 7, 7));
    add({0xff13, 0x8000}, format(lit, "const/16", 255, -32768, -32768 & 0xffff));
    add({0x0013, 0x7fff}, format(lit, "const/16", 0, 32767, 0x7fff));
    add({0x0016, 0xffff}, format(lit, "const-wide/16", 0, -1, 0xffff));
    add({0x0015, 0xffff}, format(lit, "const/high16", 0, static_cast<int32_t>(0xffffu << 16), 0xffffu));
    add({0x0015, 0x0001}, format(lit, "const/high16", 0, 0x10000, 1u));
    const char* const wide = "const-wide/high16 v%d, #long %lld // #%x";
    for (uint16_t unit : std::vector<uint16_t>{0x8000, 0xffff, 0x0000}) {
        add({0x0019, unit},
            format(wide, 0, static_cast<long long>(static_cast<int64_t>(static_cast<uint64_t>(unit) << 48)),
                   static_cast<unsigned>(unit)));
    }
    const char* const lit8 = "%s v%d, v%d, #int %d // #%02x";
    add({0xffd8, 0x80ff}, format(lit8, "add-int/lit8", 255, 255, -128, -128 & 0xff));
    add({0x00d8, 0x7f00}, format(lit8, "add-int/lit8", 0, 0, 127, 0x7f));
    add({0x00de, 0x0000}, format(lit8, "or-int/lit8", 0, 0, 0, 0));
    const char* const lit16 = "%s v%d, v%d, #int %d // #%04x";
    add({0xffd0, 0x8000}, format(lit16, "add-int/lit16", 15, 15, -32768, -32768 & 0xffff));
    add({0x00d7, 0x0001}, format(lit16, "xor-int/lit16", 0, 0, 1, 1));
    const char* const jump = "%s %04x // %c%04x";
    add({0x7f28}, format(jump, "goto", at + 127, '+', 127));
    add({0x8028}, format(jump, "goto", at - 128, '-', 128));
    add({0x0029, 0x8000}, format(jump, "goto/16", at - 32768, '-', 32768));
    add({0x0029, 0x7fff}, format(jump, "goto/16", at + 32767, '+', 32767));
    add({0xff38, 0x8000}, format("if-eqz v%d, %04x // %c%04x", 255, at - 32768, '-', 32768));
    add({0x0039, 0x0000}, format("if-nez v%d, %04x // %c%04x", 0, at, '+', 0));
    add({0xff32, 0xfffd}, format("if-eq v%d, v%d, %04x // %c%04x", 15, 15, at - 3, '-', 3));
    add({0x002a, 0xffff, 0x7fff}, format("goto/32 #%08x", 0x7fffffffu));
    add({0x002a, 0x0000, 0x8000}, format("goto/32 #%08x", 0x80000000u));
    add({0x002a, 0x0000, 0x0000}, format("goto/32 #%08x", 0u));
    add({0xff26, 0xfff0, 0xffff},
        format("fill-array-data v%d, %08x // +%08x", 255, at + 0xfffffff0u, 0xfffffff0u));
    add({0x002b, 0x0000, 0x8000},
        format("packed-switch v%d, %08x // +%08x", 0, at + 0x80000000u, 0x80000000u));
    add({0xff02, 0xffff}, "move/from16 v255, v65535");
    add({0x0006, 0xffff, 0x0000}, "move-wide/16 v65535, v0");
    add({0xff0b}, "move-result-wide v255");
    add({0xff45, 0xff00}, "aget-wide v255, v0, v255");
    add({0xfff2, 0xffff}, "+iget-quick v15, v15, [obj+ffff]");
    add({0x5ff8, 0xffff, 0xffff}, "+invoke-virtual-quick {v15, v15, v15, v15, v15}, [ffff] // vtable #ffff");
    add({0x40ee, 0xffff, 0xffff}, "+execute-inline {v15, v15, v15, v15}, [ffff] // inline #ffff");
    add({0x01ef, 0x0002, 0xffff}, "+execute-inline/range {v65535}, [0002] // inline #0002");
    add({0x5f24, static_cast<uint16_t>(arr), 0xffff},
        format("filled-new-array {v15, v15, v15, v15, v15}, [I // class@%04x", arr));
    // 255 registers from v65280: a line of more than 2,000 characters.
    std::string range = "+invoke-super-quick/range {";
    for (uint32_t i = 0; i < 255; ++i) range += format(i == 0 ? "v%d" : ", v%d", 0xff00 + i);
    add({0xfffb, 0x0001, 0xff00}, range + "}, [0001] // vtable #0001");
    add({0x001a, static_cast<uint16_t>(raw)},
        "const-string v0, \"" + kRawText + format("\" // string@%04x", raw));
    add({0x000e}, "return-void");
    return rows;
}

TEST_F(MethodDisasm, EdgeOperandValuesPrintAsPrintfDoes) { expectListing(edgeRows); }

// An index past 0xffff and an offset past 0xffffff widen their fields as
// "%04x" and "%06x" do, branch targets included.
TEST_F(MethodDisasm, LargeIndexAndOffsetWidenTheirFields) {
    fixture::BuiltDex dex = buildImage(fixture::fixedInsns({0x000e}));
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    constexpr uint32_t kIndex = 0x12345;
    struct Case {
        Units units;
        std::string text;
    };
    const Case cases[] = {
        {{0x0029, 0x8000}, format("goto/16 %04x // -8000", kIndex - 0x8000)},
        {{0x0038, 0x7fff}, format("if-eqz v0, %04x // +7fff", kIndex + 0x7fff)},
        {{0x0000}, "nop // spacer"},
        {{0x0100, 0x0000, 0x0000, 0x0000}, "packed-switch-data (4 units)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> units(2 * (kIndex + c.units.size()));
        for (size_t i = 0; i < c.units.size(); ++i) fixture::pokeU16(units, 2 * (kIndex + i), c.units[i]);
        MethodCode code = {0xfffff0, units.data(), static_cast<uint32_t>(units.size() / 2),
                           static_cast<uint32_t>(units.size() / 2)};
        InstructionFields fields{};
        unpackInstruction(instrFormatTable, units.data() + 2 * kIndex, &fields);
        StreamCapture out(stdout);
        printInstruction(guarded.image(), &code, kIndex, c.units.size(), &fields);
        EXPECT_EQ(out.text(), format("%06x:", 0xfffff0u + 16 + 2 * kIndex) + columns(c.units) +
                                  format("|%04x: ", kIndex) + c.text + "\n");
    }
}

struct StopCase {
    const char* what;
    Units insns;
    std::vector<Row> rows;  // the lines shown (their units as shown in the columns)
    const char* err;
};

// Code that stops the walk: opcodes without a width, and instructions or
// payloads that run past the method's last code unit. Nothing past the code
// is read (the image sits before a guard page only when the code is last, so
// the bound is checked through the exact lines: no operands, no hidden units).
const StopCase kStopCases[] = {
    {"unused opcode",
     {0x0012, 0x003e, 0x000e},
     {{{0x0012}, "const/4 v0, #int 0 // #0"}},
     "GLITCH: zero-width instruction at idx=0x0001\n"},
    {"breakpoint",
     {0x000e, 0x00ec, 0x000e},
     {{{0x000e}, "return-void"}},
     "GLITCH: zero-width instruction at idx=0x0001\n"},
    {"unused 0xff first", {0x00ff}, {}, "GLITCH: zero-width instruction at idx=0x0000\n"},
    {"invoke cut after one unit",
     {0x000e, 0x206e},
     {{{0x000e}, "return-void"}, {{0x206e}, "invoke-virtual"}},
     "GLITCH: truncated instruction at idx=0x0001\n"},
    {"const-wide cut after three units",
     {0x0018, 0x0001, 0x0002},
     {{{0x0018, 0x0001, 0x0002}, "const-wide"}},
     "GLITCH: truncated instruction at idx=0x0000\n"},
    {"packed-switch identifier as last unit",
     {0x000e, 0x0100},
     {{{0x000e}, "return-void"}, {{0x0100}, "packed-switch-data (1 units)"}},
     "GLITCH: truncated instruction at idx=0x0001\n"},
    {"array-data head cut",
     {0x0300, 0x0001, 0x0003},
     {{{0x0300, 0x0001, 0x0003}, "array-data (3 units)"}},
     "GLITCH: truncated instruction at idx=0x0000\n"},
};

TEST_F(MethodDisasm, StopsAtZeroWidthOrCutInstruction) {
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(c.what);
        fixture::BuiltDex dex = buildImage(fixture::fixedInsns(c.insns));
        GuardedImage guarded(dex.bytes);
        ASSERT_NE(guarded.image(), nullptr);
        const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
        Output got = disassemble(guarded.image(), dex.ids.methodIndex(kClass, "run", "(I)V"), codeOff);
        EXPECT_EQ(got.out, headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, c.rows));
        EXPECT_EQ(got.err, c.err);
    }
}

// Payloads whose stated size reaches past the code: the units that are there,
// blanks for the rest, " ... " when the stated width is 8 or more.
TEST_F(MethodDisasm, PayloadLargerThanTheCode) {
    struct Case {
        Units insns;
        std::string line;
    };
    const Case cases[] = {
        {{0x0100, 0x0005, 0x0000, 0x0000},
         " 0001 0500 0000 0000                ... |0000: packed-switch-data (14 units)"},
        {{0x0200, 0x0001, 0x0000},
         " 0002 0100 0000                         |0000: sparse-switch-data (6 units)"},
        // Element width 2 and 0xfffffffc elements: exactly 2^32 units, which
        // must neither wrap to 0 nor loop.
        {{0x0300, 0x0002, 0xfffc, 0xffff},
         " 0003 0200 fcff ffff                ... |0000: array-data (4294967296 units)"},
    };
    for (const Case& c : cases) {
        fixture::BuiltDex dex = buildImage(fixture::fixedInsns(c.insns));
        GuardedImage guarded(dex.bytes);
        ASSERT_NE(guarded.image(), nullptr);
        const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
        Output got = disassemble(guarded.image(), dex.ids.methodIndex(kClass, "run", "(I)V"), codeOff);
        EXPECT_EQ(got.out,
                  headerLine(codeOff, "pkg.Demo.run:(I)V") + format("%06x:", codeOff + 16) + c.line + "\n");
        EXPECT_EQ(got.err, "GLITCH: truncated instruction at idx=0x0000\n");
    }
}

// An image that ends inside the code (an optimized file's embedded image is
// not verified): the walk stops at the image's end with the truncation notice,
// even where the image ends between two instructions, and a code item whose
// head is not inside prints nothing. The image's last byte sits before a guard
// page.
TEST_F(MethodDisasm, CodeCutByTheImageEnd) {
    const Units code = {0x000e, 0x000e, 0x206e, 0x0000, 0x0000, 0x000e};
    fixture::BuiltDex dex = buildImage(fixture::fixedInsns(code));
    GuardedImage whole(dex.bytes);
    ASSERT_NE(whole.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    const uint32_t run = dex.ids.methodIndex(kClass, "run", "(I)V");
    struct Case {
        uint32_t length;  // image bytes kept
        std::vector<Row> rows;
        const char* err;
        bool header;
    };
    const Case cases[] = {
        {codeOff + 16 + 8,
         {{{0x000e}, "return-void"}, {{0x000e}, "return-void"}, {{0x206e, 0x0000}, "invoke-virtual"}},
         "GLITCH: truncated instruction at idx=0x0002\n",
         true},
        {codeOff + 16 + 5,
         {{{0x000e}, "return-void"}, {{0x000e}, "return-void"}},
         "GLITCH: truncated instruction at idx=0x0002\n",
         true},
        {codeOff + 16 + 4,
         {{{0x000e}, "return-void"}, {{0x000e}, "return-void"}},
         "GLITCH: truncated instruction at idx=0x0002\n",
         true},
        {codeOff + 16, {}, "GLITCH: truncated instruction at idx=0x0000\n", true},
        {codeOff + 15, {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> head(dex.bytes.begin(), dex.bytes.begin() + c.length);
        GuardedBuffer buffer(head);
        ASSERT_TRUE(buffer.ok());
        DexImage cut = handBoundCopy(*whole.image());
        cut.pHeader = buffer.data();
        cut.pBase = buffer.data();
        cut.imageLength = c.length;
        Output got = disassemble(&cut, run, codeOff);
        // The method's texts lie before its code, so the header still resolves.
        EXPECT_EQ(got.out,
                  c.header ? headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, c.rows) : "");
        EXPECT_EQ(got.err, c.err);
    }
}

// The literal texts of 31i and 51l must be exactly printf's "%f", whatever the
// bits: zeros of both signs, integral values on both sides of the fast path's
// limit, fractions, huge values, infinities and NaNs, printed afresh or kept
// from an earlier line.
TEST_F(MethodDisasm, FloatingLiteralsPrintAsPrintfDoes) {
    const uint32_t floats[] = {0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x3f000000,
                               0x4b7fffff, 0x5e8ac723, 0x7f7fffff, 0x00000001, 0x7f800000,
                               0xff800000, 0x7fc00000, 0xffc00000, 0xc61c4000};
    const uint64_t doubles[] = {0x0000000000000000ull, 0x8000000000000000ull, 0x3ff0000000000000ull,
                                0x43abc16d674ec7ffull, 0x43abc16d674ec800ull, 0xc3e0000000000000ull,
                                0x7fefffffffffffffull, 0xffefffffffffffffull, 0x3fb999999999999aull,
                                0x0000000000000001ull, 0x7ff0000000000000ull, 0x7ff8000000000000ull,
                                0xfff8000000000001ull, 0x4330000000000001ull};
    std::vector<Row> rows;
    for (uint32_t bits : floats) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        rows.push_back({{0x0014, u16(bits), u16(bits >> 16)},
                        format("const v0, #float %f // #%08x", static_cast<double>(value), bits)});
    }
    for (uint64_t bits : doubles) {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        rows.push_back(
            {{0x0018, u16(bits), u16(bits >> 16), u16(bits >> 32), u16(bits >> 48)},
             format("const-wide v0, #double %f // #%016llx", value, static_cast<unsigned long long>(bits))});
    }
    // Every value twice: the second time its text is the one kept from the
    // first, unless another value took its place in the meantime.
    const std::vector<Row> once = rows;
    rows.insert(rows.end(), once.begin(), once.end());
    Units all;
    for (const Row& row : rows) all.insert(all.end(), row.units.begin(), row.units.end());
    fixture::BuiltDex dex = buildImage(fixture::fixedInsns(all));
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    Output got = disassemble(guarded.image(), dex.ids.methodIndex(kClass, "run", "(I)V"), codeOff);
    EXPECT_EQ(got.out, headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, rows));
}

// Random code at the very end of the image, before a guard page, with the
// stated size sometimes larger than what is there: every read stays inside
// (a stray read faults), and the walk always ends.
TEST_F(MethodDisasm, RandomCodeStaysInsideTheImage) {
    constexpr uint32_t kUnits = 48;
    fixture::BuiltDex dex = buildImage(fixture::fixedInsns(Units(kUnits, 0x0000)));
    GuardedImage whole(dex.bytes);
    ASSERT_NE(whole.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    const uint32_t run = dex.ids.methodIndex(kClass, "run", "(I)V");
    const uint32_t end = codeOff + 16 + 2 * kUnits;

    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    CapturedLog log;
    std::string listing, notices;
    {
        StreamCapture err(stderr);
        StreamCapture out(stdout);
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> bytes(dex.bytes.begin(), dex.bytes.begin() + end);
            for (uint32_t i = codeOff + 16; i < end; ++i) bytes[i] = static_cast<uint8_t>(next());
            // Start with a payload identifier, or an opcode with a reference
            // and random operands.
            const uint16_t starts[] = {0x0100, 0x0200, 0x0300, 0x006e, 0x001a, 0x0052, 0x0074, 0x0018};
            const uint16_t first = starts[round % 8];
            fixture::pokeU16(bytes, codeOff + 16,
                             static_cast<uint16_t>(first < 0x0400 ? first : first | (next() & 0xff00)));
            if (round % 3 == 0) fixture::pokeU32(bytes, codeOff + 12, static_cast<uint32_t>(next()));
            GuardedBuffer buffer(bytes);
            ASSERT_TRUE(buffer.ok());
            DexImage cut = handBoundCopy(*whole.image());
            cut.pHeader = buffer.data();
            cut.pBase = buffer.data();
            cut.imageLength = end;
            MethodEntry entry = {round % 5 == 0 ? static_cast<uint32_t>(next()) : run, ACC_PUBLIC, codeOff};
            disassembleMethod(&cut, &entry);
        }
        listing = out.text();
        notices = err.text();
    }
    EXPECT_NE(listing.find("packed-switch-data ("), std::string::npos);
    EXPECT_NE(listing.find("array-data ("), std::string::npos);
    EXPECT_NE(listing.find("] ???.???:???"), std::string::npos);
    EXPECT_NE(notices.find("GLITCH: truncated instruction"), std::string::npos);
    EXPECT_NE(notices.find("GLITCH: zero-width instruction"), std::string::npos);
}

// Operands naming strings, types, fields and methods that are not in the
// tables, and argument counts that the decoder refuses.
std::vector<Row> outOfRangeRows(const IndexResolver& r) {
    const uint32_t strings = static_cast<uint32_t>(r.strings.size());
    const uint32_t types = static_cast<uint32_t>(r.types.size());
    const uint32_t m = r.methodIndex(kPrintStream, "println", kPrintln);
    const std::string println =
        format("Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@%04x", m);
    return {
        {{0x001a, u16(strings)}, format("const-string v0, ??? // string@%04x", strings)},
        {{0x001b, 0xffff, 0xffff}, "const-string/jumbo v0, ??? // string@ffffffff"},
        {{0x0122, u16(types)}, format("new-instance v1, ??? // class@%04x", types)},
        {{0x0120, 0xffff}, "instance-of v1, v0, ??? // class@ffff"},
        {{0x1024, 0xfff0, 0x0000}, "filled-new-array {v0}, ??? // class@fff0"},
        {{0x0025, 0xfff1, 0x0000}, "filled-new-array/range {}, ??? // class@fff1"},
        {{0x0060, 0xffff}, "sget v0, ??? // field@ffff"},
        {{0x1071, 0xffff, 0x0000}, "invoke-static {v0}, ??? // method@ffff"},
        {{0x0176, 0xfffe, 0x0000}, "invoke-direct/range {v0}, ??? // method@fffe"},
        {{0x606e, u16(m), 0x3210}, "invoke-virtual {}, " + println},
        {{0xf46e, u16(m), 0x3210}, "invoke-virtual {}, " + println},
        {{0x50ee, 0x0002, 0x4321}, "+execute-inline {}, [0002] // inline #0002"},
        {{0x000e}, "return-void"},
    };
}

TEST_F(MethodDisasm, UnresolvableOperandsAndRefusedCounts) {
    fixture::BuiltDex dex = buildImage(outOfRangeRows);
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    CapturedLog log;
    Output got = disassemble(guarded.image(), dex.ids.methodIndex(kClass, "run", "(I)V"), codeOff);
    EXPECT_EQ(got.out,
              headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, outOfRangeRows(dex.ids)));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Invalid arg count in 35c/35ms (6)\n",
                                                     "Invalid arg count in 35c/35ms (15)\n",
                                                     "Invalid arg count in 3inline (5)\n"}));
}

// Field and method references named again and again, resolved or not, with
// texts as long as a line writer's room and one byte longer.
std::vector<Row> referenceRows(const IndexResolver& r) {
    const uint32_t count = r.fieldIndex(kClass, "count", "I");
    const uint32_t m = r.methodIndex(kPrintStream, "println", kPrintln);
    const uint32_t kept = r.methodIndex(kRoomLongClass, "far", "(II)V");
    const uint32_t tooLong = r.methodIndex(kPastRoomClass, "far", "(II)V");
    std::vector<Row> rows;
    for (int round = 0; round < 2; ++round) {
        rows.push_back({{0x0060, u16(count)}, format("sget v0, Lpkg/Demo;.count:I // field@%04x", count)});
        rows.push_back({{0x1052, 0x7fff}, "iget v0, v1, ??? // field@7fff"});
        rows.push_back({{0x206e, u16(m), 0x0010},
                        format("invoke-virtual {v0, v1}, Ljava/io/PrintStream;.println:(Ljava/lang/String;)V "
                               "// method@%04x",
                               m)});
        rows.push_back(
            {{0x2071, u16(kept), 0x0010},
             "invoke-static {v0, v1}, " + kRoomLongClass + format(".far:(II)V // method@%04x", kept)});
        rows.push_back(
            {{0x2071, u16(tooLong), 0x0010},
             "invoke-static {v0, v1}, " + kPastRoomClass + format(".far:(II)V // method@%04x", tooLong)});
        rows.push_back({{0x0071, 0xffff, 0x0000}, "invoke-static {}, ??? // method@ffff"});
    }
    rows.push_back({{0x000e}, "return-void"});
    return rows;
}

// A parsed image builds each reference text once and copies it afterwards,
// in the same walk and in the next; a view bound by hand keeps none and
// builds them every time. All three print the same.
TEST_F(MethodDisasm, ReferenceTextsKeptOrBuiltAgain) {
    fixture::BuiltDex dex = buildImage(referenceRows);
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    const uint32_t run = dex.ids.methodIndex(kClass, "run", "(I)V");
    const std::string expected =
        headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, referenceRows(dex.ids));
    EXPECT_EQ(disassemble(guarded.image(), run, codeOff).out, expected);
    EXPECT_EQ(disassemble(guarded.image(), run, codeOff).out, expected);
    DexImage view = handBoundCopy(*guarded.image());
    EXPECT_EQ(disassemble(&view, run, codeOff).out, expected);
}

// Memo memory that runs out at any point (the span memo, the reference
// texts' head, a table of kept texts, the text buffer): the listing stays
// the same, each memo that could not be made is asked for at most once, and a
// second listing asks for nothing more.
TEST_F(MethodDisasm, MemosWhoseMemoryRunsOutAreNotAskedForAgain) {
    fixture::BuiltDex dex = buildImage(referenceRows);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    const uint32_t run = dex.ids.methodIndex(kClass, "run", "(I)V");
    const std::string expected =
        headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, referenceRows(dex.ids));
    for (unsigned failFrom = 1; failFrom <= 8; ++failFrom) {
        GuardedImage guarded(dex.bytes);
        ASSERT_NE(guarded.image(), nullptr);
        FailingMemoAllocator failing(failFrom);
        EXPECT_EQ(disassemble(guarded.image(), run, codeOff).out, expected) << failFrom;
        EXPECT_LE(failing.failures(), 2u) << failFrom;
        const unsigned afterFirst = failing.attempts();
        EXPECT_EQ(disassemble(guarded.image(), run, codeOff).out, expected) << failFrom;
        EXPECT_EQ(failing.attempts(), afterFirst) << failFrom;
    }
}

// Operand texts of 1 MiB each, more in all than the memo keeps: those past
// its budget are built each time, and every line is the same.
TEST_F(MethodDisasm, TextsPastTheMemoBudgetAreBuiltEachTime) {
    fixture::DexRecipe recipe;
    std::vector<std::string> classes;
    for (char c = 'a'; c < 'a' + 20; ++c) classes.push_back("Lbig/" + std::string(1u << 20, c) + ";");
    for (const std::string& cls : classes) recipe.addMethodRef(cls, "m", "()V");
    fixture::MethodRecipe& m =
        recipe.addClass(kClass).addDirectMethod("run", "(I)V", ACC_PUBLIC | ACC_STATIC);
    m.code = fixture::CodeRecipe{};
    m.code->registersSize = 1;
    m.code->insSize = 1;
    m.code->insns = [&classes](const IndexResolver& r) {
        Units units;
        for (int round = 0; round < 2; ++round) {
            for (const std::string& cls : classes) {
                units.insert(units.end(), {0x0071, u16(r.methodIndex(cls, "m", "()V")), 0x0000});
            }
        }
        units.push_back(0x000e);
        return units;
    };
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    std::vector<Row> rows;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& cls : classes) {
            const uint32_t idx = dex.ids.methodIndex(cls, "m", "()V");
            rows.push_back({{0x0071, u16(idx), 0x0000},
                            "invoke-static {}, " + cls + format(".m:()V // method@%04x", idx)});
        }
    }
    rows.push_back({{0x000e}, "return-void"});
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    const std::string expected = headerLine(codeOff, "pkg.Demo.run:(I)V") + expectedLines(codeOff, rows);
    EXPECT_TRUE(disassemble(guarded.image(), dex.ids.methodIndex(kClass, "run", "(I)V"), codeOff).out ==
                expected);
}

// A method index outside the table (or one whose texts cannot be found)
// keeps the header's layout with "???" texts.
TEST_F(MethodDisasm, HeaderOfAnUnresolvableMethod) {
    fixture::BuiltDex dex = buildImage(fixture::fixedInsns({0x000e}));
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t codeOff = dex.codeOff(kClass, "run", "(I)V");
    const uint32_t methods = static_cast<uint32_t>(dex.ids.methods.size());
    for (uint32_t methodIdx : {methods, 0xffffffffu}) {
        Output got = disassemble(guarded.image(), methodIdx, codeOff);
        EXPECT_EQ(got.out,
                  headerLine(codeOff, "???.???:???") + expectedLines(codeOff, {{{0x000e}, "return-void"}}));
    }
}

}  // namespace

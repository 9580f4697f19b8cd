/*
 * Cross-checks the tables that describe the 256 opcodes: width, format, operand kind and mnemonic.
 * The format number ties them together: its identifier gives the expected width, and it also sets
 * the default operand kind. The first test builds the width and format tables on the heap and
 * compares them with the static arrays, the second pins exact entries, and the third derives the
 * operand kind from the format plus a short list of exceptions. A change to one table therefore
 * has to be matched in the others, and in the lists kept here.
 */
#include "disasm/opcode_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "support/capture_log.h"

namespace {

// The published identifier of each format number; its first digit is the
// format's size in code units. Reserved numbers have none.
const char* const kFormatIds[33] = {
    "",    "10x", "12x", "11n",  "11x", "10t", "20bc", "20t",  "22x",  "21t",  "21s",
    "21h", "21c", "23x", "22b",  "22t", "22s", "22c",  "22cs", "32x",  "30t",  "31t",
    "31i", "31c", "35c", "35ms", "",    "3rc", "3rms", "",     "35mi", "3rmi", "51l",
};

// Reads the leading digit as a number, so "22x" gives 2 and "51l" gives 5, while an empty
// identifier gives 0. The argument indexes a 33-entry array without a check, so callers must first
// make sure it is at most 32.
int formatUnits(uint8_t format) {
    const char* id = kFormatIds[format];
    return id[0] == '\0' ? 0 : id[0] - '0';
}

// Lets unique_ptr release the tables with free; its default deleter would use delete, which must
// not be mixed with memory meant for free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

TEST(OpcodeTables, EveryOpcodeWidthAgreesWithItsFormatAndMark) {
    CapturedLog log;
    std::unique_ptr<int8_t, FreeDeleter> widths(makeWidthTable());
    std::unique_ptr<uint8_t, FreeDeleter> formats(makeFormatTable());
    ASSERT_NE(widths, nullptr);
    ASSERT_NE(formats, nullptr);

    // Eleven of these twelve opcodes are named UNUSED; the twelfth, 0xec, is ^breakpoint, which
    // has a name but no width of its own. This is why the count after the loop is 11 and not 12.
    const std::set<int> zeroWidth = {0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x73, 0x79, 0x7a, 0xec, 0xf1, 0xff};
    int unused = 0;
    std::set<std::string> names;
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        const int width = widths.get()[op];
        const uint8_t format = formats.get()[op];
        const std::string name = opcodeMnemonic(static_cast<uint8_t>(op));
        EXPECT_EQ(opcodeMnemonicLength(static_cast<uint8_t>(op)), name.size());
        // An ASSERT, because the value indexes kFormatIds further down and a larger one would read
        // past that array.
        ASSERT_LE(format, Format51l);
        EXPECT_NE(format, FormatReserved26);
        EXPECT_NE(format, FormatReserved29);
        EXPECT_EQ(format, formatByOpcode[op]);
        // Opcode 255 is left out of this comparison; its built width is checked on its own after
        // the loop.
        if (op < 255) {
            EXPECT_EQ(width, widthByOpcode[op]);
        }
        // The sign of a width is a mark and not part of the size, so it is dropped first:
        // +iget-quick has format 22cs and a negative width, and its absolute value must be 2.
        EXPECT_EQ(std::abs(width), formatUnits(format));
        // The '^' prefix alone does not decide the mark. Both ^breakpoint and
        // ^throw-verification-error carry it, but the first has width 0 and so cannot be negative.
        const bool optimizedMark = name[0] == '+' || name == "^throw-verification-error";
        EXPECT_EQ(width < 0, optimizedMark) << name;
        EXPECT_EQ(width == 0, zeroWidth.count(op) == 1) << name;
        EXPECT_EQ(format == FormatNone, width == 0) << name;
        // UNUSED is shared by several opcodes, so it is counted and kept out of the uniqueness
        // check that the other names must pass.
        if (name == "UNUSED") {
            ++unused;
        } else {
            EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
        }
    }
    EXPECT_EQ(unused, 11);
    EXPECT_EQ(widths.get()[255], 0);
    // The log is captured before both tables are built, so this also shows that building the
    // format table logs nothing.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogDebug, "brisolvm", "creating instr width table\n"}}));
}

TEST(OpcodeTables, MnemonicsAtRangeBoundaries) {
    struct Case {
        int op;
        const char* name;
        uint8_t format;
    };
    // Many entries sit where a run of similar opcodes starts or ends, so that a table shifted by
    // one place is noticed: 0xaf is still a three-register 23x, and 0xb0 right after it is a 12x.
    const Case cases[] = {
        {0x00, "nop", Format10x},
        {0x0d, "move-exception", Format11x},
        {0x18, "const-wide", Format51l},
        {0x19, "const-wide/high16", Format21h},
        {0x25, "filled-new-array/range", Format3rc},
        {0x26, "fill-array-data", Format31t},
        {0x7b, "neg-int", Format12x},
        {0x8f, "int-to-short", Format12x},
        {0x90, "add-int", Format23x},
        {0xaf, "rem-double", Format23x},
        {0xb0, "add-int/2addr", Format12x},
        {0xcf, "rem-double/2addr", Format12x},
        {0xd1, "rsub-int", Format22s},
        {0xd9, "rsub-int/lit8", Format22b},
        {0xe2, "ushr-int/lit8", Format22b},
        {0xe3, "+iget-volatile", Format22c},
        {0xe6, "+sput-volatile", Format21c},
        {0xe7, "+iget-object-volatile", Format22c},
        {0xe9, "+iput-wide-volatile", Format22c},
        {0xeb, "+sput-wide-volatile", Format21c},
        {0xec, "^breakpoint", FormatNone},
        {0xed, "^throw-verification-error", Format20bc},
        {0xee, "+execute-inline", Format35mi},
        {0xef, "+execute-inline/range", Format3rmi},
        {0xf0, "+invoke-direct-empty", Format35c},
        {0xf1, "UNUSED", FormatNone},
        {0xf2, "+iget-quick", Format22cs},
        {0xf7, "+iput-object-quick", Format22cs},
        {0xf8, "+invoke-virtual-quick", Format35ms},
        {0xfb, "+invoke-super-quick/range", Format3rms},
        {0xfc, "+iput-object-volatile", Format22c},
        {0xfe, "+sput-object-volatile", Format21c},
        {0xff, "UNUSED", FormatNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_STREQ(opcodeMnemonic(static_cast<uint8_t>(c.op)), c.name);
        EXPECT_EQ(formatByOpcode[c.op], c.format);
    }
}

// The operand kind of every opcode: the index formats name what their index
// stands for, the two 21h opcodes which literal their 16 bits are the top of,
// and every other opcode has nothing beyond its format.
TEST(OpcodeTables, OperandKindOfEveryOpcode) {
    // The opcodes whose kind is not the one their format implies by default.
    const std::map<int, uint8_t> special = {
        {0x15, OperandHigh16}, {0x19, OperandWideHigh16}, {0x1a, OperandString}, {0x1b, OperandString},
        {0x1c, OperandType},   {0x1f, OperandType},       {0x20, OperandType},   {0x22, OperandType},
        {0x23, OperandType},   {0x24, OperandType},       {0x25, OperandType},
    };
    // The format sets the default and the exception list then overrides it. Opcode 0x25 has format
    // 3rc, which first gives OperandMethod, and its entry in the list turns that into OperandType.
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        const uint8_t format = formatByOpcode[op];
        uint8_t expected = OperandPlain;
        if (format == Format21c || format == Format22c) expected = OperandField;
        if (format == Format35c || format == Format3rc) expected = OperandMethod;
        const auto it = special.find(op);
        if (it != special.end()) expected = it->second;
        EXPECT_EQ(operandKindByOpcode[op], expected) << opcodeMnemonic(static_cast<uint8_t>(op));
    }
    // Checks the exception list itself: a string or type index needs a format that carries an
    // index, and the two remaining entries, 0x15 and 0x19, must be 21h.
    for (const auto& entry : special) {
        const uint8_t format = formatByOpcode[entry.first];
        const bool fits = entry.second == OperandString ? format == Format21c || format == Format31c
                          : entry.second == OperandType ? format == Format21c || format == Format22c ||
                                                              format == Format35c || format == Format3rc
                                                        : format == Format21h;
        EXPECT_TRUE(fits) << entry.first;
    }
}

}  // namespace

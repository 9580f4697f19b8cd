#include "disasm/instruction_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/opcode_tables.h"
#include "support/capture_log.h"

namespace {

constexpr uint32_t S = 0xa5a5a5a5u;             // "not written"
constexpr uint64_t SW = 0xa5a5a5a5a5a5a5a5ull;  // "not written", 64-bit

// Filling every byte with 0xa5 makes an untouched 32-bit field read as S and an untouched 64-bit
// one as SW, so the pattern here and those two constants must change together.
InstructionFields sentinelRecord() {
    InstructionFields f;
    std::memset(&f, 0xa5, sizeof f);
    return f;
}

// The record's fields are compared as unsigned, so a sign-extended operand is expected modulo
// 2^32: neg(-2) is 0xfffffffe.
uint32_t neg(int32_t v) { return static_cast<uint32_t>(v); }

// Little-endian bytes of code units, placed one byte off an even address so
// that the decoder must not rely on alignment.
struct Units {
    // The extra leading byte is what shifts the code units to an odd offset; unit i fills bytes 1
    // + 2i and 2 + 2i.
    explicit Units(const std::vector<uint16_t>& units) : bytes(1 + 2 * units.size()) {
        for (size_t i = 0; i < units.size(); ++i) {
            // The low byte goes first: 0xba01 is stored as 01, ba.
            bytes[1 + 2 * i] = static_cast<uint8_t>(units[i]);
            bytes[2 + 2 * i] = static_cast<uint8_t>(units[i] >> 8);
        }
    }
    // Points into the vector, so the Units object must outlive the decoding call.
    const uint8_t* insns() const { return bytes.data() + 1; }
    std::vector<uint8_t> bytes;
};

struct DecodeCase {
    const char* what;
    std::vector<uint16_t> units;
    uint32_t a, b;
    // Only the 51l rows expect a value here; every other format must leave it at SW.
    uint64_t bWide;
    // In the rows that list argument registers this repeats args[0]; with a count of zero or a
    // refused count it stays S.
    uint32_t c;
    // Filled only up to the count: with count 2, the unit 0xfe76 gives 6 and 7, and its upper
    // nibbles are ignored.
    uint32_t args[5];
    const char* log;  // expected warning text, or null
};

// Nibbles are taken from the low end. In "35c count 5", 0x546e holds opcode 0x6e, fifth register 4
// and count 5, and 0x3210 supplies registers 0, 1, 2, 3. A refused count still expects operands A
// and B to be set. Signedness can differ within one unit: in the 22b row, 0xff80 gives B as
// unsigned 0x80 but C as -1.
const DecodeCase kCases[] = {
    {"10x nop", {0x0000}, 0, S, SW, S, {S, S, S, S, S}, nullptr},
    {"11x return", {0x7f0f}, 0x7f, S, SW, S, {S, S, S, S, S}, nullptr},
    {"12x move", {0xba01}, 0xa, 0xb, SW, S, {S, S, S, S, S}, nullptr},
    {"11n const/4 -1", {0xf012}, 0, neg(-1), SW, S, {S, S, S, S, S}, nullptr},
    {"11n const/4 7", {0x7312}, 3, 7, SW, S, {S, S, S, S, S}, nullptr},
    {"11n const/4 -8", {0x8112}, 1, neg(-8), SW, S, {S, S, S, S, S}, nullptr},
    {"10t goto -2", {0xfe28}, neg(-2), S, SW, S, {S, S, S, S, S}, nullptr},
    {"10t goto 127", {0x7f28}, 127, S, SW, S, {S, S, S, S, S}, nullptr},
    {"20t goto/16 -32768", {0x0029, 0x8000}, neg(-32768), S, SW, S, {S, S, S, S, S}, nullptr},
    {"20bc throw-verification-error", {0x12ed, 0xbeef}, 0x12, 0xbeef, SW, S, {S, S, S, S, S}, nullptr},
    {"22x move/from16", {0x0a02, 0xfffe}, 0x0a, 0xfffe, SW, S, {S, S, S, S, S}, nullptr},
    {"21t if-eqz -3", {0x0538, 0xfffd}, 5, neg(-3), SW, S, {S, S, S, S, S}, nullptr},
    {"21s const/16 -1", {0x0213, 0xffff}, 2, neg(-1), SW, S, {S, S, S, S, S}, nullptr},
    {"21s const-wide/16 0x7fff", {0x0216, 0x7fff}, 2, 0x7fff, SW, S, {S, S, S, S, S}, nullptr},
    {"21h const/high16 unshifted", {0x0115, 0x8000}, 1, 0x8000, SW, S, {S, S, S, S, S}, nullptr},
    {"21c const-string", {0x031a, 0xffff}, 3, 0xffff, SW, S, {S, S, S, S, S}, nullptr},
    {"23x aget unsigned", {0x0144, 0xff80}, 1, 0x80, SW, 0xff, {S, S, S, S, S}, nullptr},
    {"22b add-int/lit8 -1", {0x01d8, 0xff80}, 1, 0x80, SW, neg(-1), {S, S, S, S, S}, nullptr},
    {"22t if-eq -2", {0x2132, 0xfffe}, 1, 2, SW, neg(-2), {S, S, S, S, S}, nullptr},
    {"22s add-int/lit16 -32768", {0xf1d0, 0x8000}, 1, 0xf, SW, neg(-32768), {S, S, S, S, S}, nullptr},
    {"22c iget unsigned", {0xf152, 0x8001}, 1, 0xf, SW, 0x8001, {S, S, S, S, S}, nullptr},
    {"22cs +iget-quick", {0x21f2, 0x0010}, 1, 2, SW, 0x10, {S, S, S, S, S}, nullptr},
    {"32x move/16", {0x0003, 0xffff, 0x1234}, 0xffff, 0x1234, SW, S, {S, S, S, S, S}, nullptr},
    {"30t goto/32 -2", {0x002a, 0xfffe, 0xffff}, neg(-2), S, SW, S, {S, S, S, S, S}, nullptr},
    {"31t fill-array-data", {0x0726, 0x5678, 0x1234}, 7, 0x12345678, SW, S, {S, S, S, S, S}, nullptr},
    {"31i const", {0x0014, 0x0000, 0x3f80}, 0, 0x3f800000, SW, S, {S, S, S, S, S}, nullptr},
    {"31c const-string/jumbo", {0x021b, 0x0001, 0x8000}, 2, 0x80000001, SW, S, {S, S, S, S, S}, nullptr},
    {"35c count 5", {0x546e, 0x0009, 0x3210}, 5, 9, SW, 0, {0, 1, 2, 3, 4}, nullptr},
    {"35c count 2", {0x206e, 0x0001, 0xfe76}, 2, 1, SW, 6, {6, 7, S, S, S}, nullptr},
    {"35c count 0", {0x0071, 0x0003, 0xffff}, 0, 3, SW, S, {S, S, S, S, S}, nullptr},
    {"35c count 6 refused",
     {0x606e, 0x0004, 0x3210},
     6,
     4,
     SW,
     S,
     {S, S, S, S, S},
     "Invalid arg count in 35c/35ms (6)\n"},
    {"35c count 15 refused",
     {0xff24, 0x0004, 0x3210},
     15,
     4,
     SW,
     S,
     {S, S, S, S, S},
     "Invalid arg count in 35c/35ms (15)\n"},
    {"35ms count 1", {0x10f8, 0x0021, 0x000c}, 1, 0x21, SW, 0xc, {0xc, S, S, S, S}, nullptr},
    {"35mi count 4", {0x40ee, 0x0002, 0x4321}, 4, 2, SW, 1, {1, 2, 3, 4, S}, nullptr},
    {"35mi count 5 refused",
     {0x5fee, 0x0002, 0x4321},
     5,
     2,
     SW,
     S,
     {S, S, S, S, S},
     "Invalid arg count in 3inline (5)\n"},
    {"3rc invoke-virtual/range", {0x0374, 0x0010, 0xfff0}, 3, 0x10, SW, 0xfff0, {S, S, S, S, S}, nullptr},
    {"3rms", {0xfff9, 0x0001, 0x0002}, 0xff, 1, SW, 2, {S, S, S, S, S}, nullptr},
    {"3rmi", {0x02ef, 0x0003, 0x0004}, 2, 3, SW, 4, {S, S, S, S, S}, nullptr},
    {"51l top unit only",
     {0x0418, 0x0000, 0x0000, 0x0000, 0x3ff0},
     4,
     S,
     0x3ff0000000000000ull,
     S,
     {S, S, S, S, S},
     nullptr},
    {"51l order",
     {0x0018, 0x4444, 0x3333, 0x2222, 0x1111},
     0,
     S,
     0x1111222233334444ull,
     S,
     {S, S, S, S, S},
     nullptr},
    {"unused opcode 0x3e",
     {0x123e},
     S,
     S,
     SW,
     S,
     {S, S, S, S, S},
     "Can't decode unexpected format 0 (op=62)\n"},
};

class DecoderCase : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderCase, FillsExactlyTheFormatsFields) {
    const DecodeCase& c = GetParam();
    uint8_t* formats = makeFormatTable();
    ASSERT_NE(formats, nullptr);
    Units units(c.units);
    InstructionFields f = sentinelRecord();
    // Must exist before the decoder runs, or the warning would not be captured.
    CapturedLog log;
    unpackInstruction(formats, units.insns(), &f);
    std::free(formats);

    // The opcode is expected even in rows whose format cannot be decoded.
    EXPECT_EQ(f.opcode, static_cast<uint32_t>(c.units[0] & 0xff));
    EXPECT_EQ(f.operandA, c.a);
    EXPECT_EQ(f.operandB, c.b);
    EXPECT_EQ(f.operandBWide, c.bWide);
    EXPECT_EQ(f.operandC, c.c);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.argRegisters[i], c.args[i]) << "arg " << i;
    if (c.log == nullptr) {
        EXPECT_TRUE(log.lines().empty());
    } else {
        // Comparing the whole list demands exactly one line, with matching level, tag and text.
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{LogWarn, "brisolvm", c.log}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& testCase) {
                             std::string name;
                             for (const char* p = testCase.param.what; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// The decoder takes its format from the table it is given: a table that maps
// an opcode to a number outside the decodable ones reaches the warning.
TEST(Decoder, UsesTheGivenFormatTable) {
    uint8_t formats[256];
    // Works on a local copy, so the shared table stays unchanged for other tests.
    std::memcpy(formats, formatByOpcode, sizeof formats);
    formats[0x12] = 33;
    formats[0x0e] = FormatReserved26;
    Units units({0xf012});
    Units returnVoid({0x000e});
    InstructionFields f = sentinelRecord();
    CapturedLog log;
    unpackInstruction(formats, units.insns(), &f);
    EXPECT_EQ(f.opcode, 0x12u);
    // With the ordinary table the same unit 0xf012 decodes to A = 0 and B = -1, as a row above
    // shows; the markers left here prove that the altered entry was used.
    EXPECT_EQ(f.operandA, S);
    EXPECT_EQ(f.operandB, S);
    // The record is reused without a refill, so the opcode must change from 0x12 to 0x0e.
    unpackInstruction(formats, returnVoid.insns(), &f);
    EXPECT_EQ(f.opcode, 0x0eu);
    // Both warnings are expected in call order, with the opcode in decimal: 0x12 is 18 and 0x0e is
    // 14.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't decode unexpected format 33 (op=18)\n",
                                                     "Can't decode unexpected format 26 (op=14)\n"}));
}

}  // namespace

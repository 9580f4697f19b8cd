// -d end to end: the disassembly inside the class listing, its notices on
// standard error, and hostile code that must neither crash nor stop the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;
using fixture::IndexResolver;

const char kClass[] = "Lcom/example/Disasm;";
const char kObject[] = "Ljava/lang/Object;";
const char kPrintStream[] = "Ljava/io/PrintStream;";
const char kPrintln[] = "(Ljava/lang/String;)V";

uint16_t u16(uint32_t v) { return static_cast<uint16_t>(v); }

// Every format the plain instruction set uses, with its operand forms, a nop
// spacer, branches both ways and the three payloads.
Units formatsBody(const IndexResolver& r) {
    const uint16_t s = u16(r.stringIndex("hi"));
    const uint16_t t = u16(r.typeIndex(kClass));
    const uint16_t arr = u16(r.typeIndex("[I"));
    const uint16_t counter = u16(r.fieldIndex(kClass, "counter", "I"));
    const uint16_t label = u16(r.fieldIndex(kClass, "label", "Ljava/lang/String;"));
    const uint16_t println = u16(r.methodIndex(kPrintStream, "println", kPrintln));
    const uint16_t self = u16(r.methodIndex(kClass, "formats", "(I)I"));
    return fixture::insns({
        {0xf012},                                   // 0000 const/4 v0, #-1
        {0x0113, 0xfffe},                           // 0001 const/16 v1, #-2
        {0x0214, 0x0000, 0x3f80},                   // 0003 const v2, 1.0f
        {0x0315, 0x8000},                           // 0006 const/high16 v3
        {0x0418, 0x0000, 0x0000, 0x0000, 0x3ff0},   // 0008 const-wide v4, 1.0
        {0x0419, 0x4000},                           // 000d const-wide/high16 v4
        {0x001a, s},                                // 000f const-string v0, "hi"
        {0x011b, s, 0x0000},                        // 0011 const-string/jumbo v1
        {0x0222, t},                                // 0014 new-instance v2
        {0x3220, t},                                // 0016 instance-of v2, v3
        {0x1023, arr},                              // 0018 new-array v0, v1
        {0x3124, arr, 0x0210},                      // 001a filled-new-array {v0, v1, v2}
        {0x0225, arr, 0x0004},                      // 001d filled-new-array/range {v4, v5}
        {0x0060, counter},                          // 0020 sget v0
        {0x1054, label},                            // 0022 iget-object v0, v1
        {0x0009, 0x0100, 0x0001},                   // 0024 move-object/16 v256, v1
        {0x3201},                                   // 0027 move v2, v3
        {0x0502, 0x0006},                           // 0028 move/from16 v5, v6
        {0x206e, println, 0x0010},                  // 002a invoke-virtual {v0, v1}
        {0x1071, self, 0x0005},                     // 002d invoke-static {v5}
        {0x0374, println, 0x0002},                  // 0030 invoke-virtual/range {v2..v4}
        {0x000a},                                   // 0033 move-result v0
        {0x012d, 0x0302},                           // 0034 cmpl-float v1, v2, v3
        {0x21d8, 0xff03},                           // 0036 add-int/lit8 v33, v3, #-1
        {0x21d1, 0x8000},                           // 0038 rsub-int v1, v2, #-32768
        {0x0028 | (4 << 8)},                        // 003a goto +4
        {0x0000},                                   // 003b nop
        {0x0038, 0xfffe},                           // 003c if-eqz v0, -2
        {0x2137, 0x0003},                           // 003e if-le v1, v2, +3
        {0x0029, 0xffc0},                           // 0040 goto/16 -64
        {0x002b, 0x000a, 0x0000},                   // 0042 packed-switch v0, +10
        {0x012c, 0x0014, 0x0000},                   // 0045 sparse-switch v1, +20
        {0x0226, 0x000b, 0x0000},                   // 0048 fill-array-data v2, +11
        {0x000f},                                   // 004b return v0
        {0x0100, 0x0002, 0x0000, 0x0000, 0x0009, 0x0000, 0x000c, 0x0000},  // 004c packed-switch-data
        {0x0000},                                   // 0054 nop spacer
        {0x0300, 0x0002, 0x0002, 0x0000, 0x0001, 0xffff},                  // 0055 array-data
        {0x002a, 0xfff5, 0xffff},                   // 005b goto/32 -11
        {0x0200, 0x0001, 0x0007, 0x0000, 0xfff6, 0xffff},                  // 005e sparse-switch-data
    });
}

fixture::DexSpec disasmSpec() {
    fixture::DexSpec spec;
    fixture::ClassSpec& c = spec.addClass(kClass);
    c.sourceFile = "Disasm.java";
    c.addStaticField("counter", "I");
    c.addInstanceField("label", "Ljava/lang/String;");
    spec.addMethodRef(kPrintStream, "println", kPrintln);
    spec.addMethodRef(kObject, "<init>", "()V");
    spec.addString("hi");
    spec.addType("[I");

    fixture::MethodSpec& formats = c.addDirectMethod("formats", "(I)I", ACC_PUBLIC | ACC_STATIC);
    formats.code = fixture::CodeSpec{};
    formats.code->registersSize = 7;
    formats.code->insSize = 1;
    formats.code->outsSize = 3;
    formats.code->insns = formatsBody;

    // An opcode without a width in mid-method: the notice, then the rest of
    // the code section (catches) as usual.
    fixture::MethodSpec& glitch = c.addVirtualMethod("glitch", "()V", ACC_PUBLIC);
    glitch.code = fixture::CodeSpec{};
    glitch.code->registersSize = 2;
    glitch.code->insSize = 1;
    glitch.code->insns = fixture::fixedInsns({0x0012, 0x003e, 0x000e, 0x000e});
    fixture::TrySpec tryBlock;
    tryBlock.startAddr = 0;
    tryBlock.insnCount = 3;
    tryBlock.catchAllAddr = 3;
    glitch.code->tries.push_back(tryBlock);

    // The last instruction runs past the method's code, an invoke with six
    // arguments, and a const-string naming no string.
    fixture::MethodSpec& cut = c.addVirtualMethod("hostile", "()V", ACC_PUBLIC);
    cut.code = fixture::CodeSpec{};
    cut.code->registersSize = 2;
    cut.code->insSize = 1;
    cut.code->insns = [](const IndexResolver& r) {
        const uint16_t println = u16(r.methodIndex(kPrintStream, "println", kPrintln));
        return Units{0x606e, println, 0x3210, 0x001a, 0xfff0, 0x0100};
    };

    c.addVirtualMethod("nothing", "()V", ACC_PUBLIC | ACC_NATIVE);
    return spec;
}

struct Expected {
    std::string out;
    std::string err;  // without platform-log lines
    int status;
};

void expectRun(const std::vector<std::string>& args, const Expected& expected) {
    ProcessResult result = runQuorlex(args);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.exited) << "signal " << result.termSignal << (result.timedOut ? " (timeout)" : "");
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(stripPlatformLog(result.err), expected.err);
    EXPECT_EQ(result.exitCode, expected.status);
}

TEST(DisassemblyEndToEnd, PlainImage) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    fixture::BuiltDex dex = fixture::buildDex(disasmSpec());
    const std::string path = dir.writeFile("disasm.dex", dex.bytes);
    expectRun({"-d", path}, {"", "", 0});
}

}  // namespace

// -d end to end: the disassembly inside the class listing, its notices on
// standard error, and hostile code that must neither crash nor stop the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "support/expect_run.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;
using fixture::IndexResolver;

// These names serve both the tables of the fixture and the index lookups, so the two must agree.
// kPlainReport writes the same names out in full and also contains indexes and file offsets that
// depend on them, so a rename has to reach it too.
const char kClass[] = "Lcom/example/Disasm;";
const char kObject[] = "Ljava/lang/Object;";
const char kPrintStream[] = "Ljava/io/PrintStream;";
const char kPrintln[] = "(Ljava/lang/String;)V";

// Cuts an index down to one code unit. The tables of this fixture are far smaller than 65536
// entries, so no set bits are lost.
uint16_t u16(uint32_t v) { return static_cast<uint16_t>(v); }

// Every format the plain instruction set uses, with its operand forms, a nop
// spacer, branches both ways and the three payloads.
Units formatsBody(const IndexResolver& r) {
    // Indexes depend on the finished, sorted tables, so the body is a function that asks a
    // resolver for them and not a fixed list of units. Looking up a name that disasmSpec does not
    // put into the tables would leave an operand without an index.
    const uint16_t s = u16(r.stringIndex("hi"));
    const uint16_t t = u16(r.typeIndex(kClass));
    const uint16_t arr = u16(r.typeIndex("[I"));
    const uint16_t counter = u16(r.fieldIndex(kClass, "counter", "I"));
    const uint16_t label = u16(r.fieldIndex(kClass, "label", "Ljava/lang/String;"));
    const uint16_t println = u16(r.methodIndex(kPrintStream, "println", kPrintln));
    // The method invokes itself, so this operand needs no extra method reference in the spec.
    const uint16_t self = u16(r.methodIndex(kClass, "formats", "(I)I"));
    // The low byte of a first unit is the opcode: 0xf012 is 0x12 with register 0 and literal
    // nibble f, that is -1. Branch offsets count code units from the branching instruction: goto
    // at 003a plus 4 is 003e, and sparse-switch at 0045 plus 0x19 is 005e, where its payload
    // starts. Inserting or removing a unit therefore moves targets, the addresses in the margin
    // and the report together. The last payload takes 6 units from 005e, which gives the 100 units
    // of the size line.
    return fixture::insns({
        {0xf012},                                  // 0000 const/4 v0, #-1
        {0x0113, 0xfffe},                          // 0001 const/16 v1, #-2
        {0x0214, 0x0000, 0x3f80},                  // 0003 const v2, 1.0f
        {0x0315, 0x8000},                          // 0006 const/high16 v3
        {0x0418, 0x0000, 0x0000, 0x0000, 0x3ff0},  // 0008 const-wide v4, 1.0
        {0x0419, 0x4000},                          // 000d const-wide/high16 v4
        {0x001a, s},                               // 000f const-string v0, "hi"
        {0x011b, s, 0x0000},                       // 0011 const-string/jumbo v1
        {0x0222, t},                               // 0014 new-instance v2
        {0x3220, t},                               // 0016 instance-of v2, v3
        {0x1023, arr},                             // 0018 new-array v0, v1
        {0x3124, arr, 0x0210},                     // 001a filled-new-array {v0, v1, v2}
        {0x0225, arr, 0x0004},                     // 001d filled-new-array/range {v4, v5}
        {0x0060, counter},                         // 0020 sget v0
        {0x1054, label},                           // 0022 iget-object v0, v1
        {0x0009, 0x0100, 0x0001},                  // 0024 move-object/16 v256, v1
        {0x3201},                                  // 0027 move v2, v3
        {0x0502, 0x0006},                          // 0028 move/from16 v5, v6
        {0x206e, println, 0x0010},                 // 002a invoke-virtual {v0, v1}
        {0x1071, self, 0x0005},                    // 002d invoke-static {v5}
        {0x0374, println, 0x0002},                 // 0030 invoke-virtual/range {v2..v4}
        {0x000a},                                  // 0033 move-result v0
        {0x012d, 0x0302},                          // 0034 cmpl-float v1, v2, v3
        {0x21d8, 0xff03},                          // 0036 add-int/lit8 v33, v3, #-1
        {0x21d1, 0x8000},                          // 0038 rsub-int v1, v2, #-32768
        {0x0028 | (4 << 8)},                       // 003a goto +4
        {0x0000},                                  // 003b nop
        {0x0038, 0xfffe},                          // 003c if-eqz v0, -2
        {0x2137, 0x0003},                          // 003e if-le v1, v2, +3
        {0x0029, 0xffc0},                          // 0040 goto/16 -64
        {0x002b, 0x000a, 0x0000},                  // 0042 packed-switch v0, +10
        {0x012c, 0x0019, 0x0000},                  // 0045 sparse-switch v1, +25
        {0x0226, 0x000d, 0x0000},                  // 0048 fill-array-data v2, +13
        {0x000f},                                  // 004b return v0
        {0x0100, 0x0002, 0x0000, 0x0000, 0x0009, 0x0000, 0x000c, 0x0000},  // 004c packed-switch-data
        {0x0000},                                                          // 0054 nop spacer
        {0x0300, 0x0002, 0x0002, 0x0000, 0x0001, 0xffff},                  // 0055 array-data
        {0x002a, 0xfff5, 0xffff},                                          // 005b goto/32 -11
        {0x0200, 0x0001, 0x0007, 0x0000, 0xfff6, 0xffff},                  // 005e sparse-switch-data
    });
}

fixture::DexRecipe disasmRecipe() {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass(kClass);
    c.sourceFile = "Disasm.java";
    c.addStaticField("counter", "I");
    c.addInstanceField("label", "Ljava/lang/String;");
    recipe.addMethodRef(kPrintStream, "println", kPrintln);
    recipe.addMethodRef(kObject, "<init>", "()V");
    recipe.addString("hi");
    recipe.addType("[I");

    fixture::MethodRecipe& formats = c.addDirectMethod("formats", "(I)I", ACC_PUBLIC | ACC_STATIC);
    formats.code = fixture::CodeRecipe{};
    formats.code->registersSize = 7;
    formats.code->insSize = 1;
    formats.code->outsSize = 3;
    formats.code->insns = formatsBody;

    // An opcode without a width in mid-method: the notice, then the rest of
    // the code section (catches) as usual.
    fixture::MethodRecipe& glitch = c.addVirtualMethod("glitch", "()V", ACC_PUBLIC);
    glitch.code = fixture::CodeRecipe{};
    glitch.code->registersSize = 2;
    glitch.code->insSize = 1;
    glitch.code->insns = fixture::fixedInsns({0x0012, 0x003e, 0x000e, 0x000e});
    fixture::TryRecipe tryBlock;
    tryBlock.startAddr = 0;
    tryBlock.insnCount = 3;
    tryBlock.catchAllAddr = 3;
    glitch.code->tries.push_back(tryBlock);

    // The last instruction runs past the method's code, an invoke with six
    // arguments, and a const-string naming no string.
    fixture::MethodRecipe& cut = c.addVirtualMethod("hostile", "()V", ACC_PUBLIC);
    cut.code = fixture::CodeRecipe{};
    cut.code->registersSize = 2;
    cut.code->insSize = 1;
    cut.code->insns = [](const IndexResolver& r) {
        const uint16_t println = u16(r.methodIndex(kPrintStream, "println", kPrintln));
        return Units{0x606e, println, 0x3210, 0x001a, 0xfff0, 0x0100};
    };

    // The optimized forms, which the verifier lets through like any code.
    fixture::MethodRecipe& optimized = c.addVirtualMethod("optimized", "()V", ACC_PUBLIC);
    optimized.code = fixture::CodeRecipe{};
    optimized.code->registersSize = 3;
    optimized.code->insSize = 1;
    optimized.code->outsSize = 2;
    optimized.code->insns = [](const IndexResolver& r) {
        const uint16_t label = u16(r.fieldIndex(kClass, "label", "Ljava/lang/String;"));
        const uint16_t counter = u16(r.fieldIndex(kClass, "counter", "I"));
        const uint16_t init = u16(r.methodIndex(kObject, "<init>", "()V"));
        return fixture::insns({
            {0x21f2, 0x000c},          // +iget-quick v1, v2, [obj+000c]
            {0x20f8, 0x0007, 0x0021},  // +invoke-virtual-quick {v1, v2}, [0007]
            {0x02fb, 0x0008, 0x0001},  // +invoke-super-quick/range {v1, v2}, [0008]
            {0x10ee, 0x0002, 0x0002},  // +execute-inline {v2}, [0002]
            {0x03ef, 0x0001, 0x0000},  // +execute-inline/range {v0, v1, v2}, [0001]
            {0x10e3, label},           // +iget-volatile v0, v1
            {0x00e5, counter},         // +sget-volatile v0
            {0x20f0, init, 0x0010},    // +invoke-direct-empty {v0, v1}
            {0x01ed, 0x0003},          // ^throw-verification-error
        });
    };

    // An array-data payload of 2^32 units: one line, the notice, and on.
    fixture::MethodRecipe& oversized = c.addVirtualMethod("oversized", "()V", ACC_PUBLIC);
    oversized.code = fixture::CodeRecipe{};
    oversized.code->registersSize = 1;
    oversized.code->insSize = 1;
    oversized.code->insns = fixture::fixedInsns({0x000e, 0x0300, 0x0002, 0xfffc, 0xffff});

    c.addVirtualMethod("nothing", "()V", ACC_PUBLIC | ACC_NATIVE);
    return recipe;
}

// The whole report of the fixture, with "@PATH@" for the input's name.
const char kPlainReport[] = R"(Processing '@PATH@'...
Opened '@PATH@', DEX version '035'
Class #0            -
  Class descriptor  : 'Lcom/example/Disasm;'
  Access flags      : 0x0001 (PUBLIC)
  Superclass        : 'Ljava/lang/Object;'
  Interfaces        -
  Static fields     -
    #0              : (in Lcom/example/Disasm;)
      name          : 'counter'
      type          : 'I'
      access        : 0x0008 (STATIC)
  Instance fields   -
    #0              : (in Lcom/example/Disasm;)
      name          : 'label'
      type          : 'Ljava/lang/String;'
      access        : 0x0000 ()
  Direct methods    -
    #0              : (in Lcom/example/Disasm;)
      name          : 'formats'
      type          : '(I)I'
      access        : 0x0009 (PUBLIC STATIC)
      code          -
      registers     : 7
      ins           : 1
      outs          : 3
      insns size    : 100 16-bit code units
000258:                                        |[000258] com.example.Disasm.formats:(I)I
000268: 12f0                                   |0000: const/4 v0, #int -1 // #ff
00026a: 1301 feff                              |0001: const/16 v1, #int -2 // #fffe
00026e: 1402 0000 803f                         |0003: const v2, #float 1.000000 // #3f800000
000274: 1503 0080                              |0006: const/high16 v3, #int -2147483648 // #8000
000278: 1804 0000 0000 0000 f03f               |0008: const-wide v4, #double 1.000000 // #3ff0000000000000
000282: 1904 0040                              |000d: const-wide/high16 v4, #long 4611686018427387904 // #4000
000286: 1a00 0e00                              |000f: const-string v0, "hi" // string@000e
00028a: 1b01 0e00 0000                         |0011: const-string/jumbo v1, "hi" // string@0000000e
000290: 2202 0100                              |0014: new-instance v2, Lcom/example/Disasm; // class@0001
000294: 2032 0100                              |0016: instance-of v2, v3, Lcom/example/Disasm; // class@0001
000298: 2310 0600                              |0018: new-array v0, v1, [I // class@0006
00029c: 2431 0600 1002                         |001a: filled-new-array {v0, v1, v2}, [I // class@0006
0002a2: 2502 0600 0400                         |001d: filled-new-array/range {v4, v5}, [I // class@0006
0002a8: 6000 0000                              |0020: sget v0, Lcom/example/Disasm;.counter:I // field@0000
0002ac: 5410 0100                              |0022: iget-object v0, v1, Lcom/example/Disasm;.label:Ljava/lang/String; // field@0001
0002b0: 0900 0001 0100                         |0024: move-object/16 v256, v1
0002b6: 0132                                   |0027: move v2, v3
0002b8: 0205 0600                              |0028: move/from16 v5, v6
0002bc: 6e20 0600 1000                         |002a: invoke-virtual {v0, v1}, Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@0006
0002c2: 7110 0000 0500                         |002d: invoke-static {v5}, Lcom/example/Disasm;.formats:(I)I // method@0000
0002c8: 7403 0600 0200                         |0030: invoke-virtual/range {v2, v3, v4}, Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@0006
0002ce: 0a00                                   |0033: move-result v0
0002d0: 2d01 0203                              |0034: cmpl-float v1, v2, v3
0002d4: d821 03ff                              |0036: add-int/lit8 v33, v3, #int -1 // #ff
0002d8: d121 0080                              |0038: rsub-int v1, v2, #int -32768 // #8000
0002dc: 2804                                   |003a: goto 003e // +0004
0002de: 0000                                   |003b: nop // spacer
0002e0: 3800 feff                              |003c: if-eqz v0, 003a // -0002
0002e4: 3721 0300                              |003e: if-le v1, v2, 0041 // +0003
0002e8: 2900 c0ff                              |0040: goto/16 0000 // -0040
0002ec: 2b00 0a00 0000                         |0042: packed-switch v0, 0000004c // +0000000a
0002f2: 2c01 1900 0000                         |0045: sparse-switch v1, 0000005e // +00000019
0002f8: 2602 0d00 0000                         |0048: fill-array-data v2, 00000055 // +0000000d
0002fe: 0f00                                   |004b: return v0
000300: 0001 0200 0000 0000 0900 0000 0c00 ... |004c: packed-switch-data (8 units)
000310: 0000                                   |0054: nop // spacer
000312: 0003 0200 0200 0000 0100 ffff          |0055: array-data (6 units)
00031e: 2a00 f5ff ffff                         |005b: goto/32 #fffffff5
000324: 0002 0100 0700 0000 f6ff ffff          |005e: sparse-switch-data (6 units)
      catches       : (none)
      positions     : 
      locals        : 

  Virtual methods   -
    #0              : (in Lcom/example/Disasm;)
      name          : 'glitch'
      type          : '()V'
      access        : 0x0001 (PUBLIC)
      code          -
      registers     : 2
      ins           : 1
      outs          : 0
      insns size    : 4 16-bit code units
000330:                                        |[000330] com.example.Disasm.glitch:()V
000340: 1200                                   |0000: const/4 v0, #int 0 // #0
      catches       : 1
        0x0000 - 0x0003
          <any> -> 0x0003
      positions     : 
      locals        : 

    #1              : (in Lcom/example/Disasm;)
      name          : 'hostile'
      type          : '()V'
      access        : 0x0001 (PUBLIC)
      code          -
      registers     : 2
      ins           : 1
      outs          : 0
      insns size    : 6 16-bit code units
000354:                                        |[000354] com.example.Disasm.hostile:()V
000364: 6e60 0600 1032                         |0000: invoke-virtual {}, Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@0006
00036a: 1a00 f0ff                              |0003: const-string v0, ??? // string@fff0
00036e: 0001                                   |0005: packed-switch-data (1 units)
      catches       : (none)
      positions     : 
      locals        : 

    #2              : (in Lcom/example/Disasm;)
      name          : 'nothing'
      type          : '()V'
      access        : 0x0101 (PUBLIC NATIVE)
      code          : (none)

    #3              : (in Lcom/example/Disasm;)
      name          : 'optimized'
      type          : '()V'
      access        : 0x0001 (PUBLIC)
      code          -
      registers     : 3
      ins           : 1
      outs          : 2
      insns size    : 23 16-bit code units
000370:                                        |[000370] com.example.Disasm.optimized:()V
000380: f221 0c00                              |0000: +iget-quick v1, v2, [obj+000c]
000384: f820 0700 2100                         |0002: +invoke-virtual-quick {v1, v2}, [0007] // vtable #0007
00038a: fb02 0800 0100                         |0005: +invoke-super-quick/range {v1, v2}, [0008] // vtable #0008
000390: ee10 0200 0200                         |0008: +execute-inline {v2}, [0002] // inline #0002
000396: ef03 0100 0000                         |000b: +execute-inline/range {v0, v1, v2}, [0001] // inline #0001
00039c: e310 0100                              |000e: +iget-volatile v0, v1, Lcom/example/Disasm;.label:Ljava/lang/String; // field@0001
0003a0: e500 0000                              |0010: +sget-volatile v0, Lcom/example/Disasm;.counter:I // field@0000
0003a4: f020 0700 1000                         |0012: +invoke-direct-empty {v0, v1}, Ljava/lang/Object;.<init>:()V // method@0007
0003aa: ed01 0300                              |0015: ^throw-verification-error ???
      catches       : (none)
      positions     : 
      locals        : 

    #4              : (in Lcom/example/Disasm;)
      name          : 'oversized'
      type          : '()V'
      access        : 0x0001 (PUBLIC)
      code          -
      registers     : 1
      ins           : 1
      outs          : 0
      insns size    : 5 16-bit code units
0003b0:                                        |[0003b0] com.example.Disasm.oversized:()V
0003c0: 0e00                                   |0000: return-void
0003c2: 0003 0200 fcff ffff                ... |0001: array-data (4294967296 units)
      catches       : (none)
      positions     : 
      locals        : 

  source_file_idx   : 1 (Disasm.java)

)";

// One line for each method whose walk stops early, in listing order: glitch, hostile, oversized.
// The idx value is a code unit address inside the method, and the line does not name the method,
// so the order is what ties a notice to its cause. Reordering or renaming those methods can change
// this text.
const char kPlainNotices[] =
    "GLITCH: zero-width instruction at idx=0x0001\n"
    "GLITCH: truncated instruction at idx=0x0005\n"
    "GLITCH: truncated instruction at idx=0x0001\n";

// Works on its own copy of the text, so the shared report constant stays as it is and each test
// can derive its own variant. The search text must not be empty, because an empty string is found
// at any position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text. A replacement that itself contains the search
    // text, such as a path, is therefore not scanned again, and the loop still ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(DisassemblyEndToEnd, PlainImage) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    fixture::BuiltDex dex = fixture::buildDex(disasmRecipe());
    const std::string path = dir.writeFile("disasm.dex", dex.bytes);
    expectRun({"-d", path}, {replaceAll(kPlainReport, "@PATH@", path), kPlainNotices, 0});
}

// The same image inside an optimized file, which is never verified: the
// println prototype's parameter list and the "hi" string point outside the
// image. Those references print "???"; everything else is as before.
TEST(DisassemblyEndToEnd, OptimizedImageWithUnresolvableReferences) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    fixture::BuiltDex dex = fixture::buildDex(disasmRecipe());
    const uint32_t proto = dex.ids.protoIndex(kPrintln);
    fixture::pokeU32(dex.bytes, dex.protoIdsOff + 12 * proto + 8, 0xfffffff0u);
    fixture::pokeU32(dex.bytes, dex.stringIdsOff + 4 * dex.ids.stringIndex("hi"), 0x7ffffff0u);
    fixture::OptRecipe recipe;
    recipe.dex = dex.bytes;
    recipe.dexOffset = 41;  // an odd offset: every code unit is unaligned
    fixture::BuiltOpt opt = fixture::buildOpt(recipe);
    fixture::refixOptAll(opt.bytes);
    const std::string path = dir.writeFile("disasm.odex", opt.bytes);

    std::string report = replaceAll(kPlainReport, "@PATH@", path);
    report = replaceAll(report, "Ljava/io/PrintStream;.println:(Ljava/lang/String;)V // method@",
                        "??? // method@");
    report = replaceAll(report, "\"hi\" // string@", "??? // string@");
    expectRun({"-d", path}, {report, kPlainNotices, 0});
}

// The width table is built at start-up even when the command line is wrong.
TEST(DisassemblyEndToEnd, WidthTableIsBuiltBeforeAUsageExit) {
    RunOptions options;
    // The message looked for is a debug line. The listing tests run without this variable and
    // expect an empty log, so it has to be switched on here.
    options.env.push_back({"QUORLEX_LOG", "debug"});
    ProcessResult result = runQuorlex({"-z"}, options);
    ASSERT_TRUE(result.exited);
    // Status 2 is the usage exit, which sets this run apart from the listings above that end with
    // 0. No input file is named, so the table cannot have been built on behalf of one.
    EXPECT_EQ(result.exitCode, 2);
    // Comparing the whole log shows that the table is announced exactly once and that nothing else
    // is logged before the exit. Other text on standard error is filtered out and not checked.
    EXPECT_EQ(platformLogOnly(result.err), "D/brisolvm: creating instr width table\n");
}

}  // namespace

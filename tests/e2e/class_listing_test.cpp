// The plain class listing from the command line: a whole listing byte for
// byte, -d, the exports filter of -l xml -l plain, and files whose debug
// information or indexes cannot be trusted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "support/expect_run.h"
#include "support/run_process.h"

namespace {

using fixture::DebugOp;

// The two lines ahead of the first class. The path is printed as it was given on the command line,
// so callers must pass the same string that they put in the arguments.
std::string opening(const std::string& path) {
    return "Processing '" + path + "'...\nOpened '" + path + "', DEX version '035'\n";
}

fixture::DexRecipe listingRecipe() {
    fixture::DexRecipe recipe;
    {
        fixture::ClassRecipe& c = recipe.addClass("Lcom/ex/Api;", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT);
        c.addVirtualMethod("call", "(Ljava/lang/String;)I", ACC_PUBLIC | ACC_ABSTRACT);
    }
    fixture::ClassRecipe& c = recipe.addClass("Lcom/ex/Impl;", ACC_PUBLIC);
    c.interfaces = {"Lcom/ex/Api;"};
    c.sourceFile = "Impl.java";
    c.addStaticField("ZERO", "J", ACC_PUBLIC | ACC_STATIC | ACC_FINAL);
    c.addInstanceField("count", "I", ACC_PRIVATE);

    fixture::MethodRecipe& init = c.addDirectMethod("<init>", "()V", ACC_PUBLIC | ACC_CONSTRUCTOR);
    init.code = fixture::CodeRecipe{};
    init.code->registersSize = 1;
    init.code->insSize = 1;
    init.code->insns = fixture::fixedInsns({0x000e});
    init.code->debug = fixture::DebugInfoRecipe{3, {}, {DebugOp::position(0, 0)}};

    c.addDirectMethod("nat", "([I)V", ACC_PUBLIC | ACC_STATIC | ACC_NATIVE);

    fixture::MethodRecipe& call = c.addVirtualMethod("call", "(Ljava/lang/String;)I", ACC_PUBLIC);
    call.code = fixture::CodeRecipe{};
    call.code->registersSize = 3;
    call.code->insSize = 2;
    call.code->insns = fixture::fixedInsns({0, 0, 0, 0, 0, 0x000f});
    call.code->tries = {fixture::TryRecipe{1, 3, {{"Ljava/lang/RuntimeException;", 4}}, 5}};
    call.code->debug = fixture::DebugInfoRecipe{
        7,
        {std::string("s")},
        {DebugOp::startLocal(0, "n", "I"), DebugOp::advancePc(2), DebugOp::position(0, 1),
         DebugOp::endLocal(0), DebugOp::advancePc(1), DebugOp::restartLocal(0), DebugOp::position(1, 1)}};
    return recipe;
}

// This can be a constant because nothing in it depends on how the string table is ordered: without
// a source file the index prints as -1. Empty sections still print their headings.
const char kApiClass[] =
    "Class #0            -\n"
    "  Class descriptor  : 'Lcom/ex/Api;'\n"
    "  Access flags      : 0x0601 (PUBLIC INTERFACE ABSTRACT)\n"
    "  Superclass        : 'Ljava/lang/Object;'\n"
    "  Interfaces        -\n"
    "  Static fields     -\n"
    "  Instance fields   -\n"
    "  Direct methods    -\n"
    "  Virtual methods   -\n"
    "    #0              : (in Lcom/ex/Api;)\n"
    "      name          : 'call'\n"
    "      type          : '(Ljava/lang/String;)I'\n"
    "      access        : 0x0401 (PUBLIC ABSTRACT)\n"
    "      code          : (none)\n"
    "  source_file_idx   : -1 (unknown)\n"
    "\n";

// Takes the built file because the index of Impl.java depends on its place in the string table;
// the rest is fixed text. The first range of n is printed first because it closes at address 2,
// and the locals still open at the end follow by register, 0 to 2. The spaces before some line
// ends are part of the output.
std::string implClass(const fixture::BuiltDex& dex) {
    return "Class #1            -\n"
           "  Class descriptor  : 'Lcom/ex/Impl;'\n"
           "  Access flags      : 0x0001 (PUBLIC)\n"
           "  Superclass        : 'Ljava/lang/Object;'\n"
           "  Interfaces        -\n"
           "    #0              : 'Lcom/ex/Api;'\n"
           "  Static fields     -\n"
           "    #0              : (in Lcom/ex/Impl;)\n"
           "      name          : 'ZERO'\n"
           "      type          : 'J'\n"
           "      access        : 0x0019 (PUBLIC STATIC FINAL)\n"
           "  Instance fields   -\n"
           "    #0              : (in Lcom/ex/Impl;)\n"
           "      name          : 'count'\n"
           "      type          : 'I'\n"
           "      access        : 0x0002 (PRIVATE)\n"
           "  Direct methods    -\n"
           "    #0              : (in Lcom/ex/Impl;)\n"
           "      name          : '<init>'\n"
           "      type          : '()V'\n"
           "      access        : 0x10001 (PUBLIC CONSTRUCTOR)\n"
           "      code          -\n"
           "      registers     : 1\n"
           "      ins           : 1\n"
           "      outs          : 0\n"
           "      insns size    : 1 16-bit code units\n"
           "      catches       : (none)\n"
           "      positions     : \n"
           "        0x0000 line=3\n"
           "      locals        : \n"
           "        0x0000 - 0x0001 reg=0 this Lcom/ex/Impl; \n"
           "    #1              : (in Lcom/ex/Impl;)\n"
           "      name          : 'nat'\n"
           "      type          : '([I)V'\n"
           "      access        : 0x0109 (PUBLIC STATIC NATIVE)\n"
           "      code          : (none)\n"
           "  Virtual methods   -\n"
           "    #0              : (in Lcom/ex/Impl;)\n"
           "      name          : 'call'\n"
           "      type          : '(Ljava/lang/String;)I'\n"
           "      access        : 0x0001 (PUBLIC)\n"
           "      code          -\n"
           "      registers     : 3\n"
           "      ins           : 2\n"
           "      outs          : 0\n"
           "      insns size    : 6 16-bit code units\n"
           "      catches       : 1\n"
           "        0x0001 - 0x0004\n"
           "          Ljava/lang/RuntimeException; -> 0x0004\n"
           "          <any> -> 0x0005\n"
           "      positions     : \n"
           "        0x0002 line=8\n"
           "        0x0004 line=9\n"
           "      locals        : \n"
           "        0x0000 - 0x0002 reg=0 n I \n"
           "        0x0003 - 0x0006 reg=0 n I \n"
           "        0x0000 - 0x0006 reg=1 this Lcom/ex/Impl; \n"
           "        0x0000 - 0x0006 reg=2 s Ljava/lang/String; \n"
           "  source_file_idx   : " +
           std::to_string(dex.ids.stringIndex("Impl.java")) + " (Impl.java)\n\n";
}

// Googletest makes a new fixture object for each test, so the tests do not share a directory
// object. A failed ASSERT in SetUp keeps the test body from running, so the bodies can use dir
// without checking it.
class ClassListingCommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_F(ClassListingCommandLine, PlainListingByteForByte) {
    fixture::BuiltDex dex = fixture::buildDex(listingRecipe());
    std::string path = dir.writeFile("listing.dex", dex.bytes);
    expectRun({path}, {opening(path) + kApiClass + implClass(dex), "", 0, ""});
}

// -l xml -l plain: the plain layout with the exports filter and without the
// announcement lines.
TEST_F(ClassListingCommandLine, XmlThenPlainListsTheExportedApiOnly) {
    fixture::DexRecipe recipe;
    recipe.addClass("LHidden;", 0);
    fixture::ClassRecipe& c = recipe.addClass("LOpen;", ACC_PUBLIC);
    c.addStaticField("a", "I", ACC_STATIC);
    c.addStaticField("b", "I", ACC_PROTECTED | ACC_STATIC);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    std::string path = dir.writeFile("api.dex", dex.bytes);
    expectRun({"-l", "xml", "-l", "plain", path}, {"Class #1            -\n"
                                                   "  Class descriptor  : 'LOpen;'\n"
                                                   "  Access flags      : 0x0001 (PUBLIC)\n"
                                                   "  Superclass        : 'Ljava/lang/Object;'\n"
                                                   "  Interfaces        -\n"
                                                   "  Static fields     -\n"
                                                   "    #1              : (in LOpen;)\n"
                                                   "      name          : 'b'\n"
                                                   "      type          : 'I'\n"
                                                   "      access        : 0x000c (PROTECTED STATIC)\n"
                                                   "  Instance fields   -\n"
                                                   "  Direct methods    -\n"
                                                   "  Virtual methods   -\n"
                                                   "  source_file_idx   : -1 (unknown)\n"
                                                   "\n",
                                                   "", 0, ""});
}

TEST_F(ClassListingCommandLine, DisassemblyOptionAddsEmptyLineAfterEachMethod) {
    fixture::DexRecipe recipe;
    recipe.addClass("LN;", ACC_PUBLIC, std::nullopt)
        .addDirectMethod("n", "()V", ACC_PUBLIC | ACC_STATIC | ACC_NATIVE);
    std::string native = dir.writeFile("native.dex", fixture::buildDex(recipe).bytes);
    expectRun({"-d", native}, {opening(native) + "Class #0            -\n"
                                                 "  Class descriptor  : 'LN;'\n"
                                                 "  Access flags      : 0x0001 (PUBLIC)\n"
                                                 "  Interfaces        -\n"
                                                 "  Static fields     -\n"
                                                 "  Instance fields   -\n"
                                                 "  Direct methods    -\n"
                                                 "    #0              : (in LN;)\n"
                                                 "      name          : 'n'\n"
                                                 "      type          : '()V'\n"
                                                 "      access        : 0x0109 (PUBLIC STATIC NATIVE)\n"
                                                 "      code          : (none)\n"
                                                 "\n"
                                                 "  Virtual methods   -\n"
                                                 "  source_file_idx   : -1 (unknown)\n"
                                                 "\n",
                               "", 0, ""});

    // With code, the disassembly sits between the size lines and the catches.
    fixture::BuiltDex dex = fixture::buildDex(listingRecipe());
    std::string path = dir.writeFile("listing.dex", dex.bytes);
    ProcessResult result = runQuorlex({"-d", path});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    const std::string sizeLine = "      insns size    : 6 16-bit code units\n";
    const std::string catches = "      catches       : 1\n";
    size_t size = result.out.find(sizeLine);
    size_t catchesAt = result.out.find(catches);
    ASSERT_NE(size, std::string::npos);
    ASSERT_NE(catchesAt, std::string::npos);
    EXPECT_GT(catchesAt, size + sizeLine.size()) << "no disassembly between them";
    EXPECT_NE(result.out.find("        0x0000 - 0x0006 reg=2 s Ljava/lang/String; \n\n  source_file_idx"),
              std::string::npos)
        << result.out;
}

// A verified file can still carry a debugInfoOff that points anywhere and an
// instance method without ins: the listing completes, the walks log the
// invalid stream, and the exit status is 0.
TEST_F(ClassListingCommandLine, VerifiedFileWithUntrustworthyDebugInfo) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("LT;", ACC_PUBLIC, std::nullopt);
    fixture::MethodRecipe& far = c.addVirtualMethod("far", "()V", ACC_PUBLIC);
    far.code = fixture::CodeRecipe{};
    far.code->registersSize = 1;
    far.code->insSize = 1;
    far.code->insns = fixture::fixedInsns({0x000e});
    fixture::MethodRecipe& noIns = c.addVirtualMethod("noIns", "()V", ACC_PUBLIC);
    noIns.code = fixture::CodeRecipe{};
    noIns.code->registersSize = 1;
    noIns.code->insSize = 0;
    noIns.code->insns = fixture::fixedInsns({0x000e});
    noIns.code->debug = fixture::DebugInfoRecipe{3, {}, {DebugOp::position(0, 0)}};
    fixture::BuildOptions options;
    options.padToMultipleOf = 4096;
    fixture::BuiltDex dex = fixture::buildDex(recipe, options);
    fixture::pokeU32(dex.bytes, dex.codeOff("LT;", "far", "()V") + 8, 0x7ffffff0u);
    fixture::refixChecksum(dex.bytes);
    std::string path = dir.writeFile("traps.dex", dex.bytes);

    auto method = [](const char* name) {
        return std::string("    #") + (name[0] == 'f' ? "0" : "1") +
               "              : (in LT;)\n"
               "      name          : '" +
               name +
               "'\n"
               "      type          : '()V'\n"
               "      access        : 0x0001 (PUBLIC)\n"
               "      code          -\n"
               "      registers     : 1\n"
               "      ins           : " +
               (name[0] == 'f' ? "1" : "0") +
               "\n"
               "      outs          : 0\n"
               "      insns size    : 1 16-bit code units\n"
               "      catches       : (none)\n"
               "      positions     : \n"
               "      locals        : \n";
    };
    const std::string logLine = "E/brisolvm: Invalid debug info stream. class LT;; proto ()V\n";
    expectRun({path}, {opening(path) +
                           "Class #0            -\n"
                           "  Class descriptor  : 'LT;'\n"
                           "  Access flags      : 0x0001 (PUBLIC)\n"
                           "  Interfaces        -\n"
                           "  Static fields     -\n"
                           "  Instance fields   -\n"
                           "  Direct methods    -\n"
                           "  Virtual methods   -\n" +
                           method("far") + method("noIns") +
                           "  source_file_idx   : -1 (unknown)\n"
                           "\n",
                       "", 0, logLine + logLine + logLine + logLine});
}

// An optimized file is not verified: indexes outside their tables print
// "???", a type list that does not fit lists no interfaces, and the listing
// goes on with the next class.
TEST_F(ClassListingCommandLine, OptimizedFileWithIndexesOutOfRange) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& a = recipe.addClass("LA;", ACC_PUBLIC, std::nullopt);
    a.interfaces = {"LI;"};
    a.addStaticField("f", "I", ACC_PUBLIC | ACC_STATIC);
    recipe.addClass("LI;", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT, std::nullopt);
    fixture::BuildOptions options;
    options.padToMultipleOf = 4096;
    fixture::BuiltDex dex = fixture::buildDex(recipe, options);
    uint32_t fieldId = dex.fieldIdsOff + 8 * dex.ids.fieldIndex("LA;", "f", "I");
    fixture::pokeU32(dex.bytes, fieldId + 4, 0x7fffffff);
    fixture::pokeU32(dex.bytes, dex.classDefOff("LA;") + 12, static_cast<uint32_t>(dex.bytes.size() - 2));
    fixture::refixChecksum(dex.bytes);
    fixture::OptRecipe optRecipe;
    optRecipe.dex = dex.bytes;
    fixture::BuiltOpt opt = fixture::buildOpt(optRecipe);
    fixture::refixOptAll(opt.bytes);
    std::string path = dir.writeFile("bad.odex", opt.bytes);

    uint32_t aIndex = *dex.classDefIndex("LA;");
    uint32_t iIndex = *dex.classDefIndex("LI;");
    std::string classA = "Class #" + std::to_string(aIndex) +
                         "            -\n"
                         "  Class descriptor  : 'LA;'\n"
                         "  Access flags      : 0x0001 (PUBLIC)\n"
                         "  Interfaces        -\n"
                         "  Static fields     -\n"
                         "    #0              : (in LA;)\n"
                         "      name          : '?\?\?'\n"
                         "      type          : 'I'\n"
                         "      access        : 0x0009 (PUBLIC STATIC)\n"
                         "  Instance fields   -\n"
                         "  Direct methods    -\n"
                         "  Virtual methods   -\n"
                         "  source_file_idx   : -1 (unknown)\n"
                         "\n";
    std::string classI = "Class #" + std::to_string(iIndex) +
                         "            -\n"
                         "  Class descriptor  : 'LI;'\n"
                         "  Access flags      : 0x0601 (PUBLIC INTERFACE ABSTRACT)\n"
                         "  Interfaces        -\n"
                         "  Static fields     -\n"
                         "  Instance fields   -\n"
                         "  Direct methods    -\n"
                         "  Virtual methods   -\n"
                         "  source_file_idx   : -1 (unknown)\n"
                         "\n";
    expectRun({path}, {opening(path) + (aIndex < iIndex ? classA + classI : classI + classA), "", 0, ""});
}

}  // namespace

#include "tool/class_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "listing_test_support.h"
#include "support/capture_log.h"

namespace {

using fixture::DebugOp;
using listing_test::Captured;
using listing_test::LoadedImage;

const char kObject[] = "Ljava/lang/Object;";

// Three classes: an interface, a class with every member kind (static and
// instance fields, a constructor, a native method, methods with tries,
// positions and locals, a restarted local with a generic signature), and a
// marker class without class data.
fixture::DexRecipe sampleRecipe() {
    fixture::DexRecipe recipe;
    {
        fixture::ClassRecipe& c = recipe.addClass("Lpkg/Shape;", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT);
        c.sourceFile = "Shape.java";
        c.addVirtualMethod("area", "()D", ACC_PUBLIC | ACC_ABSTRACT);
    }
    {
        fixture::ClassRecipe& c = recipe.addClass("Lpkg/Circle;", ACC_PUBLIC | ACC_FINAL);
        c.interfaces = {"Lpkg/Shape;", "Ljava/lang/Runnable;"};
        c.sourceFile = "Circle.java";
        c.addStaticField("COUNT", "I", ACC_PUBLIC | ACC_STATIC | ACC_FINAL);
        c.addStaticField("NAME", "Ljava/lang/String;", ACC_STATIC);
        c.addInstanceField("radius", "D", ACC_PRIVATE | ACC_FINAL);

        fixture::MethodRecipe& init = c.addDirectMethod("<init>", "(D)V", ACC_PUBLIC | ACC_CONSTRUCTOR);
        init.code = fixture::CodeRecipe{};
        init.code->registersSize = 4;
        init.code->insSize = 3;
        init.code->insns = fixture::fixedInsns({0x0000, 0x0000, 0x000e});
        init.code->debug = fixture::DebugInfoRecipe{
            5, {std::string("r")}, {DebugOp::position(0, 0), DebugOp::position(2, 1)}};

        c.addDirectMethod("helper", "(JI)V", ACC_PRIVATE | ACC_STATIC | ACC_NATIVE);

        fixture::MethodRecipe& area = c.addVirtualMethod("area", "()D", ACC_PUBLIC);
        area.code = fixture::CodeRecipe{};
        area.code->registersSize = 4;
        area.code->insSize = 1;
        area.code->outsSize = 1;
        area.code->insns = fixture::fixedInsns(std::vector<uint16_t>(8, 0));
        area.code->tries = {fixture::TryRecipe{0, 4, {{"Ljava/lang/Exception;", 5}}, 6}};
        area.code->debug = fixture::DebugInfoRecipe{
            10,
            {},
            {DebugOp::position(0, 0), DebugOp::startLocal(0, "x", "I"), DebugOp::advancePc(1),
             DebugOp::startLocalExtended(1, "list", "Ljava/util/List;",
                                         "Ljava/util/List<Ljava/lang/String;>;"),
             DebugOp::position(2, 1), DebugOp::endLocal(1), DebugOp::advancePc(1), DebugOp::restartLocal(1),
             DebugOp::position(1, 2)}};

        fixture::MethodRecipe& run = c.addVirtualMethod("run", "()V", ACC_PUBLIC | ACC_DECLARED_SYNCHRONIZED);
        run.code = fixture::CodeRecipe{};
        run.code->registersSize = 1;
        run.code->insSize = 1;
        run.code->insns = fixture::fixedInsns({0x000e});
    }
    recipe.addClass("Lpkg/Marker;", ACC_PUBLIC);
    return recipe;
}

// Lists every class definition in table order, as one run sharing a single openPackage pointer,
// and returns what went to standard output. Since it also expects standard error to be empty,
// tests that provoke an error message call reportClass themselves.
std::string listAll(const DexImage* image) {
    Captured c = listing_test::captureOutput([&] {
        char* openPackage = nullptr;
        for (uint32_t i = 0; i < image->header.classDefsSize; i++) reportClass(image, i, &openPackage);
        // The plain layout is expected to leave no package open, so the pointer must still be null
        // after the last class.
        EXPECT_EQ(openPackage, nullptr);
        // The expectation above doesn't stop the run when it fails, so a string that was set after
        // all is released here; freeing null does nothing.
        std::free(openPackage);
    });
    EXPECT_EQ(c.err, "");
    return c.out;
}

// Builds the full expected listing for sampleSpec. The two have to be edited together: everything
// here is literal text except the string indexes, which come from the built file.
std::string expectedSample(const fixture::BuiltDex& dex) {
    // The listing prints the raw string index. Dex string ids are sorted by content, so adding any
    // string to the sample could shift these numbers; asking the builder keeps the text right.
    auto idx = [&](const char* s) { return std::to_string(dex.ids.stringIndex(s)); };
    // The flag number is the sum of the named bits, padded to at least four hex digits: 0x0001 +
    // 0x0200 + 0x0400 = 0x0601 here, while the constructor of Circle needs five with 0x10001.
    return "Class #0            -\n"
           "  Class descriptor  : 'Lpkg/Shape;'\n"
           "  Access flags      : 0x0601 (PUBLIC INTERFACE ABSTRACT)\n"
           "  Superclass        : 'Ljava/lang/Object;'\n"
           "  Interfaces        -\n"
           "  Static fields     -\n"
           "  Instance fields   -\n"
           "  Direct methods    -\n"
           "  Virtual methods   -\n"
           "    #0              : (in Lpkg/Shape;)\n"
           "      name          : 'area'\n"
           "      type          : '()D'\n"
           "      access        : 0x0401 (PUBLIC ABSTRACT)\n"
           "      code          : (none)\n"
           "  source_file_idx   : " +
           idx("Shape.java") +
           " (Shape.java)\n"
           "\n"
           "Class #1            -\n"
           "  Class descriptor  : 'Lpkg/Circle;'\n"
           "  Access flags      : 0x0011 (PUBLIC FINAL)\n"
           "  Superclass        : 'Ljava/lang/Object;'\n"
           "  Interfaces        -\n"
           "    #0              : 'Lpkg/Shape;'\n"
           "    #1              : 'Ljava/lang/Runnable;'\n"
           "  Static fields     -\n"
           "    #0              : (in Lpkg/Circle;)\n"
           "      name          : 'COUNT'\n"
           "      type          : 'I'\n"
           "      access        : 0x0019 (PUBLIC STATIC FINAL)\n"
           "    #1              : (in Lpkg/Circle;)\n"
           "      name          : 'NAME'\n"
           "      type          : 'Ljava/lang/String;'\n"
           "      access        : 0x0008 (STATIC)\n"
           "  Instance fields   -\n"
           "    #0              : (in Lpkg/Circle;)\n"
           "      name          : 'radius'\n"
           "      type          : 'D'\n"
           "      access        : 0x0012 (PRIVATE FINAL)\n"
           "  Direct methods    -\n"
           "    #0              : (in Lpkg/Circle;)\n"
           "      name          : '<init>'\n"
           "      type          : '(D)V'\n"
           "      access        : 0x10001 (PUBLIC CONSTRUCTOR)\n"
           "      code          -\n"
           "      registers     : 4\n"
           "      ins           : 3\n"
           "      outs          : 0\n"
           "      insns size    : 3 16-bit code units\n"
           "      catches       : (none)\n"
           "      positions     : \n"
           "        0x0000 line=5\n"
           "        0x0002 line=6\n"
           "      locals        : \n"
           "        0x0000 - 0x0003 reg=1 this Lpkg/Circle; \n"
           "        0x0000 - 0x0003 reg=2 r D \n"
           "    #1              : (in Lpkg/Circle;)\n"
           "      name          : 'helper'\n"
           "      type          : '(JI)V'\n"
           "      access        : 0x010a (PRIVATE STATIC NATIVE)\n"
           "      code          : (none)\n"
           "  Virtual methods   -\n"
           "    #0              : (in Lpkg/Circle;)\n"
           "      name          : 'area'\n"
           "      type          : '()D'\n"
           "      access        : 0x0001 (PUBLIC)\n"
           "      code          -\n"
           "      registers     : 4\n"
           "      ins           : 1\n"
           "      outs          : 1\n"
           "      insns size    : 8 16-bit code units\n"
           "      catches       : 1\n"
           "        0x0000 - 0x0004\n"
           "          Ljava/lang/Exception; -> 0x0005\n"
           "          <any> -> 0x0006\n"
           "      positions     : \n"
           "        0x0000 line=10\n"
           "        0x0003 line=11\n"
           "        0x0005 line=13\n"
           "      locals        : \n"
           "        0x0001 - 0x0003 reg=1 list Ljava/util/List; Ljava/util/List<Ljava/lang/String;>;\n"
           "        0x0000 - 0x0008 reg=0 x I \n"
           "        0x0004 - 0x0008 reg=1 list Ljava/util/List; Ljava/util/List<Ljava/lang/String;>;\n"
           "        0x0000 - 0x0008 reg=3 this Lpkg/Circle; \n"
           "    #1              : (in Lpkg/Circle;)\n"
           "      name          : 'run'\n"
           "      type          : '()V'\n"
           "      access        : 0x20001 (PUBLIC DECLARED_SYNCHRONIZED)\n"
           "      code          -\n"
           "      registers     : 1\n"
           "      ins           : 1\n"
           "      outs          : 0\n"
           "      insns size    : 1 16-bit code units\n"
           "      catches       : (none)\n"
           "      positions     : \n"
           "      locals        : \n"
           "  source_file_idx   : " +
           idx("Circle.java") +
           " (Circle.java)\n"
           "\n"
           "Class #2            -\n"
           "  Class descriptor  : 'Lpkg/Marker;'\n"
           "  Access flags      : 0x0001 (PUBLIC)\n"
           "  Superclass        : 'Ljava/lang/Object;'\n"
           "  Interfaces        -\n"
           "  Static fields     -\n"
           "  Instance fields   -\n"
           "  Direct methods    -\n"
           "  Virtual methods   -\n"
           "  source_file_idx   : -1 (unknown)\n"
           "\n";
}

// Common fixture that puts the listing in the plain layout before each test body. A test wanting
// other settings changes them itself before it captures anything.
class ClassListingTest : public ::testing::Test {
protected:
    void SetUp() override { listing_test::setPlain(); }
    // Constructed before SetUp runs and destroyed after the test body, so its lifetime spans every
    // change a test makes to dumpSettings.
    listing_test::SettingsScope settings_;
};

TEST_F(ClassListingTest, PlainListingOfSeveralClasses) {
    fixture::BuiltDex dex = fixture::buildDex(sampleRecipe());
    ASSERT_EQ(dex.classDataOff("Lpkg/Marker;"), 0u);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    CapturedLog log;
    EXPECT_EQ(listAll(loaded.image()), expectedSample(dex));
    EXPECT_TRUE(log.lines().empty());
}

// With -d every listed method, with code or without, is followed by one empty
// line; fields are not.
TEST_F(ClassListingTest, DisassemblyAddsAnEmptyLineAfterEveryMethod) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("LN;", ACC_PUBLIC);
    c.addStaticField("f", "I", ACC_STATIC);
    c.addDirectMethod("n", "()V", ACC_PUBLIC | ACC_STATIC | ACC_NATIVE);
    c.addVirtualMethod("a", "()V", ACC_PUBLIC | ACC_ABSTRACT);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    listing_test::setPlain(true);
    EXPECT_EQ(listAll(loaded.image()),
              "Class #0            -\n"
              "  Class descriptor  : 'LN;'\n"
              "  Access flags      : 0x0001 (PUBLIC)\n"
              "  Superclass        : 'Ljava/lang/Object;'\n"
              "  Interfaces        -\n"
              "  Static fields     -\n"
              "    #0              : (in LN;)\n"
              "      name          : 'f'\n"
              "      type          : 'I'\n"
              "      access        : 0x0008 (STATIC)\n"
              "  Instance fields   -\n"
              "  Direct methods    -\n"
              "    #0              : (in LN;)\n"
              "      name          : 'n'\n"
              "      type          : '()V'\n"
              "      access        : 0x0109 (PUBLIC STATIC NATIVE)\n"
              "      code          : (none)\n"
              "\n"
              "  Virtual methods   -\n"
              "    #0              : (in LN;)\n"
              "      name          : 'a'\n"
              "      type          : '()V'\n"
              "      access        : 0x0401 (PUBLIC ABSTRACT)\n"
              "      code          : (none)\n"
              "\n"
              "  source_file_idx   : -1 (unknown)\n"
              "\n");
}

// -l xml then -l plain: the plain layout with the exports filter. Hidden
// classes leave nothing; hidden members leave gaps in the numbering.
TEST_F(ClassListingTest, ExportsFilterInThePlainLayout) {
    fixture::DexRecipe recipe;
    recipe.addClass("LHidden;", 0).addStaticField("s", "I", ACC_PUBLIC | ACC_STATIC);
    fixture::ClassRecipe& c = recipe.addClass("LOpen;", ACC_PUBLIC, std::nullopt);
    c.addInstanceField("a", "I", ACC_PUBLIC);
    c.addInstanceField("b", "I", 0);
    c.addInstanceField("c", "I", ACC_PROTECTED);
    c.addVirtualMethod("m1", "()V", ACC_PRIVATE | ACC_NATIVE);
    c.addVirtualMethod("m2", "()V", ACC_PUBLIC | ACC_NATIVE);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    listing_test::setPlain(true);
    dumpSettings.publicApiOnly = true;
    dumpSettings.announceFiles = false;
    std::string out = listAll(loaded.image());
    EXPECT_EQ(out.find("Hidden"), std::string::npos);
    EXPECT_EQ(out, "Class #" + std::to_string(*dex.classDefIndex("LOpen;")) +
                       "            -\n"
                       "  Class descriptor  : 'LOpen;'\n"
                       "  Access flags      : 0x0001 (PUBLIC)\n"
                       "  Interfaces        -\n"
                       "  Static fields     -\n"
                       "  Instance fields   -\n"
                       "    #0              : (in LOpen;)\n"
                       "      name          : 'a'\n"
                       "      type          : 'I'\n"
                       "      access        : 0x0001 (PUBLIC)\n"
                       "    #2              : (in LOpen;)\n"
                       "      name          : 'c'\n"
                       "      type          : 'I'\n"
                       "      access        : 0x0004 (PROTECTED)\n"
                       "  Direct methods    -\n"
                       "  Virtual methods   -\n"
                       "    #1              : (in LOpen;)\n"
                       "      name          : 'm2'\n"
                       "      type          : '()V'\n"
                       "      access        : 0x0101 (PUBLIC NATIVE)\n"
                       "      code          : (none)\n"
                       "\n"
                       "  source_file_idx   : -1 (unknown)\n"
                       "\n");
}

// Class data that cannot be read: one line on standard output, nothing else
// for the class (not even the malformed-name message), and the next class
// follows directly.
TEST_F(ClassListingTest, UnreadableClassDataPrintsOnlyTheTroubleLine) {
    fixture::DexRecipe recipe;
    recipe.addClass("LA;", ACC_PUBLIC).addStaticField("f", "I", ACC_STATIC);
    recipe.addClass("LB;", ACC_PUBLIC);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    uint32_t aDef = dex.classDefOff("LA;");
    uint32_t aIndex = *dex.classDefIndex("LA;");
    ASSERT_EQ(*dex.classDefIndex("LB;"), aIndex + 1);
    // Break A's descriptor too: the class-data failure comes first.
    fixture::pokeU8(dex.bytes, dex.stringDataOff("LA;") + 1, 'X');

    for (uint32_t classDataOff : {static_cast<uint32_t>(dex.bytes.size()), 0xfffffff0u,
                                  static_cast<uint32_t>(dex.bytes.size() - 1)}) {
        std::vector<uint8_t> bytes = dex.bytes;
        fixture::pokeU32(bytes, aDef + 24, classDataOff);
        LoadedImage loaded(bytes);
        ASSERT_NE(loaded.image(), nullptr);
        Captured c = listing_test::captureOutput([&] {
            char* openPackage = nullptr;
            reportClass(loaded.image(), aIndex, &openPackage);
            reportClass(loaded.image(), aIndex + 1, &openPackage);
        });
        EXPECT_EQ(c.out.substr(0, c.out.find("Class #")),
                  "Trouble reading class data (#" + std::to_string(aIndex) + ")\n")
            << classDataOff;
        EXPECT_EQ(c.out.find("Class descriptor  : 'LB;'"), c.out.find("Class #") + 24);
        EXPECT_EQ(c.err, "");
    }
}

TEST_F(ClassListingTest, MalformedClassNameGoesToStandardErrorAndTheListingGoesOn) {
    fixture::DexRecipe recipe;
    recipe.addClass("LFoo;", ACC_PUBLIC, std::nullopt);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    for (auto [at, byte, shown] :
         {std::tuple<uint32_t, uint8_t, const char*>{1, 'X', "XFoo;"}, {5, 'x', "LFoox"}, {1, 0, ""}}) {
        std::vector<uint8_t> bytes = dex.bytes;
        fixture::pokeU8(bytes, dex.stringDataOff("LFoo;") + at, byte);
        LoadedImage loaded(bytes);
        ASSERT_NE(loaded.image(), nullptr);
        Captured c = listing_test::captureOutput([&] {
            char* openPackage = nullptr;
            reportClass(loaded.image(), 0, &openPackage);
        });
        EXPECT_EQ(c.err, std::string("Malformed class name '") + shown + "'\n");
        EXPECT_EQ(c.out, std::string("Class #0            -\n"
                                     "  Class descriptor  : '") +
                             shown +
                             "'\n"
                             "  Access flags      : 0x0001 (PUBLIC)\n"
                             "  Interfaces        -\n"
                             "  Static fields     -\n"
                             "  Instance fields   -\n"
                             "  Direct methods    -\n"
                             "  Virtual methods   -\n"
                             "  source_file_idx   : -1 (unknown)\n"
                             "\n");
    }
}

// References that cannot be resolved (as in an unverified optimized image)
// print "???" and the listing goes on.
TEST_F(ClassListingTest, UnresolvableReferencesPrintPlaceholders) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("LFoo;", ACC_PUBLIC);
    c.interfaces = {"LI;"};
    c.sourceFile = "Foo.java";
    c.addStaticField("f", "I", ACC_STATIC);
    c.addVirtualMethod("m", "()V", ACC_PUBLIC | ACC_NATIVE);
    recipe.addClass("LI;", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT);
    fixture::BuiltDex dex = fixture::buildDex(recipe, fixture::BuildOptions{4096});
    uint32_t def = dex.classDefOff("LFoo;");
    uint32_t fooIndex = *dex.classDefIndex("LFoo;");
    uint32_t fieldId = dex.fieldIdsOff + 8 * dex.ids.fieldIndex("LFoo;", "f", "I");
    uint32_t methodId = dex.methodIdsOff + 8 * dex.ids.methodIndex("LFoo;", "m", "()V");
    const uint32_t end = static_cast<uint32_t>(dex.bytes.size());

    fixture::pokeU32(dex.bytes, fieldId + 4, 0x7fffffff);  // name
    fixture::pokeU16(dex.bytes, fieldId + 2, 0xffff);      // type
    fixture::pokeU16(dex.bytes, methodId + 2, 0xffff);     // proto
    fixture::pokeU32(dex.bytes, def + 8, 0x00ffffff);      // superclass
    fixture::pokeU32(dex.bytes, def + 12, end - 2);        // interfaces: a list that does not fit
    fixture::pokeU32(dex.bytes, def + 16, 0x7ffffffe);     // source file
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured out = listing_test::captureOutput([&] {
        char* openPackage = nullptr;
        reportClass(loaded.image(), fooIndex, &openPackage);
    });
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.out, "Class #" + std::to_string(fooIndex) +
                           "            -\n"
                           "  Class descriptor  : 'LFoo;'\n"
                           "  Access flags      : 0x0001 (PUBLIC)\n"
                           "  Superclass        : '?\?\?'\n"
                           "  Interfaces        -\n"
                           "  Static fields     -\n"
                           "    #0              : (in LFoo;)\n"
                           "      name          : '?\?\?'\n"
                           "      type          : '?\?\?'\n"
                           "      access        : 0x0008 (STATIC)\n"
                           "  Instance fields   -\n"
                           "  Direct methods    -\n"
                           "  Virtual methods   -\n"
                           "    #0              : (in LFoo;)\n"
                           "      name          : 'm'\n"
                           "      type          : '?\?\?'\n"
                           "      access        : 0x0101 (PUBLIC NATIVE)\n"
                           "      code          : (none)\n"
                           "  source_file_idx   : 2147483646 (?\?\?)\n"
                           "\n");

    // Member indexes outside their tables.
    FieldEntry field{0x7fffffff, ACC_PUBLIC};
    MethodEntry method{0xffffffff, ACC_PUBLIC, 0};
    out = listing_test::captureOutput([&] {
        reportField(loaded.image(), &field, 3);
        reportMethod(loaded.image(), &method, 4);
    });
    EXPECT_EQ(out.out,
              "    #3              : (in ?\?\?)\n"
              "      name          : '?\?\?'\n"
              "      type          : '?\?\?'\n"
              "      access        : 0x0001 (PUBLIC)\n"
              "    #4              : (in ?\?\?)\n"
              "      name          : '?\?\?'\n"
              "      type          : '?\?\?'\n"
              "      access        : 0x0001 (PUBLIC)\n"
              "      code          : (none)\n");
}

// Without the exports filter a package-private class and members with no
// flag at all are listed, their flag text empty; interface numbers start
// again at 0 in every class.
TEST_F(ClassListingTest, EmptyFlagTextsAndInterfaceNumbersPerClass) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& p = recipe.addClass("LP;", 0, std::nullopt);
    p.interfaces = {"Ljava/lang/Runnable;", "Ljava/lang/Cloneable;"};
    p.addInstanceField("f", "Z", 0);
    p.addVirtualMethod("m", "()V", ACC_NATIVE);
    fixture::ClassRecipe& q = recipe.addClass("LQ;", ACC_PUBLIC, std::nullopt);
    q.interfaces = {"Ljava/io/Serializable;"};
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    ASSERT_EQ(*dex.classDefIndex("LP;"), 0u);
    ASSERT_EQ(*dex.classDefIndex("LQ;"), 1u);
    EXPECT_EQ(listAll(loaded.image()),
              "Class #0            -\n"
              "  Class descriptor  : 'LP;'\n"
              "  Access flags      : 0x0000 ()\n"
              "  Interfaces        -\n"
              "    #0              : 'Ljava/lang/Runnable;'\n"
              "    #1              : 'Ljava/lang/Cloneable;'\n"
              "  Static fields     -\n"
              "  Instance fields   -\n"
              "    #0              : (in LP;)\n"
              "      name          : 'f'\n"
              "      type          : 'Z'\n"
              "      access        : 0x0000 ()\n"
              "  Direct methods    -\n"
              "  Virtual methods   -\n"
              "    #0              : (in LP;)\n"
              "      name          : 'm'\n"
              "      type          : '()V'\n"
              "      access        : 0x0100 (NATIVE)\n"
              "      code          : (none)\n"
              "  source_file_idx   : -1 (unknown)\n"
              "\n"
              "Class #1            -\n"
              "  Class descriptor  : 'LQ;'\n"
              "  Access flags      : 0x0001 (PUBLIC)\n"
              "  Interfaces        -\n"
              "    #0              : 'Ljava/io/Serializable;'\n"
              "  Static fields     -\n"
              "  Instance fields   -\n"
              "  Direct methods    -\n"
              "  Virtual methods   -\n"
              "  source_file_idx   : -1 (unknown)\n"
              "\n");
}

TEST_F(ClassListingTest, ClassDefinitionOutsideTheTableIsTrouble) {
    fixture::BuiltDex dex = fixture::buildDex(sampleRecipe());
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured c = listing_test::captureOutput([&] {
        char* openPackage = nullptr;
        reportClass(loaded.image(), 3, &openPackage);
    });
    EXPECT_EQ(c.out, "Trouble reading class data (#3)\n");
}

}  // namespace

#include "tool/api_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "listing_test_support.h"
#include "support/expected_listings.h"
#include "tool/class_listing.h"

namespace {

using listing_test::Captured;
using listing_test::LoadedImage;

// Lists every class definition in the XML layout, as the dispatcher does
// between "<api>" and "</api>" (closing the last package itself).
Captured listXml(const DexImage* image) {
    // The lambda runs with the output captured, so both the listing and its messages come back as
    // strings to compare.
    return listing_test::captureOutput([&] {
        // Null means that no package is open yet. The calls update the pointer through its
        // address, and the caller frees what it holds at the end.
        char* openPackage = nullptr;
        for (uint32_t i = 0; i < image->header.classDefsSize; i++) reportClass(image, i, &openPackage);
        if (openPackage != nullptr) std::puts("</package>");
        std::free(openPackage);
    });
}

class ApiListingTest : public ::testing::Test {
protected:
    void SetUp() override { listing_test::setXml(); }
    // As a member it is constructed before SetUp runs and destroyed after the test body, so it
    // encloses the changes made to the settings.
    listing_test::SettingsScope settings_;
};

TEST_F(ApiListingTest, NestedClassWithFieldAndConstructor) {
    fixture::BuiltDex dex = expected::nestedClassImage();
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    // The disassembly option must make no difference here: both passes expect the same XML from
    // the same image.
    for (bool disassembly : {false, true}) {
        dumpSettings.wantDisassembly = disassembly;
        Captured out = listXml(loaded.image());
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(out.out, expected::nestedClassXml()) << "with -d: " << disassembly;
    }
}

// Collects the opening line of each package element in order of output, without its newline.
// Repeated names are kept, which lets a test see a package that was opened twice.
std::vector<std::string> packageLines(const std::string& out) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while ((pos = out.find("<package name=", pos)) != std::string::npos) {
        lines.push_back(out.substr(pos, out.find('\n', pos) - pos));
        // Stepping one byte past the match is enough for the next search to find a later element.
        pos++;
    }
    return lines;
}

// Packages follow the last class that took the package step: never merged,
// never touched by filtered classes, classes without class data or malformed
// names.
TEST_F(ApiListingTest, PackageStateMachine) {
    fixture::DexRecipe recipe;
    recipe.addClass("La/A;", ACC_PUBLIC);
    recipe.addClass("La/X;", 0);
    recipe.addClass("La/B;", ACC_PUBLIC).addStaticField("f", "I", ACC_PUBLIC | ACC_STATIC);
    recipe.addClass("Lb/C;", ACC_PUBLIC);
    recipe.addClass("Lb/Bad;", ACC_PUBLIC);
    recipe.addClass("La/D;", ACC_PUBLIC);
    recipe.addClass("Lc/Broken;", ACC_PUBLIC);
    recipe.addClass("LTop;", ACC_PUBLIC);
    recipe.addClass("La/b/c/E;", ACC_PUBLIC);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    // Lb/Bad; loses its form; La/B; and Lc/Broken; keep theirs but their class data fail.
    fixture::pokeU8(dex.bytes, dex.stringDataOff("Lb/Bad;") + 1, 'X');
    fixture::pokeU32(dex.bytes, dex.classDefOff("Lc/Broken;") + 24, 0xfffffff0u);
    fixture::pokeU32(dex.bytes, dex.classDefOff("La/B;") + 24, 0xfffffff0u);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured out = listXml(loaded.image());

    EXPECT_EQ(packageLines(out.out),
              (std::vector<std::string>{"<package name=\"a\"", "<package name=\"b\"", "<package name=\"a\"",
                                        "<package name=\"\"", "<package name=\"a.b.c\""}));
    EXPECT_EQ(out.out.find("\"X\""), std::string::npos);
    EXPECT_EQ(out.err, "Malformed class name 'Xb/Bad;'\n");
    const std::string bTrouble =
        "Trouble reading class data (#" + std::to_string(*dex.classDefIndex("La/B;")) + ")\n";
    const std::string brokenTrouble =
        "Trouble reading class data (#" + std::to_string(*dex.classDefIndex("Lc/Broken;")) + ")\n";
    // The malformed class is listed inside the open package b; the default
    // package opens as two lines.
    const std::string expectedTail = std::string("</class>\n") +
                                     "<class name=\"Bad\"\n"
                                     " extends=\"java.lang.Object\"\n"
                                     " abstract=\"false\"\n"
                                     " static=\"false\"\n"
                                     " final=\"false\"\n"
                                     " visibility=\"public\"\n"
                                     ">\n"
                                     "</class>\n"
                                     "</package>\n"
                                     "<package name=\"a\"\n"
                                     ">\n";
    EXPECT_NE(out.out.find(expectedTail), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("</class>\n" + bTrouble + "</package>\n<package name=\"b\"\n>\n"),
              std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find("</class>\n" + brokenTrouble +
                           "</package>\n<package name=\"\"\n>\n<class name=\"Top\"\n"),
              std::string::npos)
        << out.out;
}

TEST_F(ApiListingTest, MembersAttributesAndTypes) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c =
        recipe.addClass("Lpkg/C;", ACC_PUBLIC | ACC_ABSTRACT | ACC_STATIC, std::string("Ljava/lang/Object;"));
    c.interfaces = {"Ljava/lang/Runnable;", "Lpkg/Outer$In;"};
    c.addStaticField("hidden", "I", ACC_STATIC);
    c.addInstanceField("t", "[Ljava/lang/String;", ACC_PROTECTED | ACC_TRANSIENT | ACC_VOLATILE);
    c.addDirectMethod("<clinit>", "()V", ACC_PUBLIC | ACC_STATIC | ACC_CONSTRUCTOR);
    c.addDirectMethod("priv", "()V", ACC_PRIVATE | ACC_NATIVE);
    c.addVirtualMethod("a", "([[ILjava/lang/String;J)[Lpkg/Name;", ACC_PROTECTED | ACC_ABSTRACT);
    c.addVirtualMethod("b", "()V", ACC_PUBLIC | ACC_DECLARED_SYNCHRONIZED | ACC_NATIVE | ACC_FINAL);
    c.addVirtualMethod("c", "()Z", ACC_PUBLIC | ACC_SYNCHRONIZED | ACC_NATIVE);
    recipe.addClass("Lpkg/Outer$In;", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT);
    recipe.addType("Lpkg/Name;");
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured out = listing_test::captureOutput([&] {
        char* openPackage = nullptr;
        reportClass(loaded.image(), *dex.classDefIndex("Lpkg/C;"), &openPackage);
        std::free(openPackage);
    });
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.out,
              "<package name=\"pkg\"\n"
              ">\n"
              "<class name=\"C\"\n"
              " extends=\"java.lang.Object\"\n"
              " abstract=\"true\"\n"
              " static=\"true\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "<implements name=\"java.lang.Runnable\">\n"
              "</implements>\n"
              "<implements name=\"pkg.Outer.In\">\n"
              "</implements>\n"
              "<field name=\"t\"\n"
              " type=\"java.lang.String[]\"\n"
              " transient=\"true\"\n"
              " volatile=\"true\"\n"
              " static=\"false\"\n"
              " final=\"false\"\n"
              " visibility=\"protected\"\n"
              ">\n"
              "</field>\n"
              "<constructor name=\"C\"\n"
              " type=\"pkg.C\"\n"
              " static=\"true\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "</constructor>\n"
              "<method name=\"a\"\n"
              " return=\"pkg.Name[]\"\n"
              " abstract=\"true\"\n"
              " native=\"false\"\n"
              " synchronized=\"false\"\n"
              " static=\"false\"\n"
              " final=\"false\"\n"
              " visibility=\"protected\"\n"
              ">\n"
              "<parameter name=\"arg0\" type=\"int[][]\">\n"
              "</parameter>\n"
              "<parameter name=\"arg1\" type=\"java.lang.String\">\n"
              "</parameter>\n"
              "<parameter name=\"arg2\" type=\"long\">\n"
              "</parameter>\n"
              "</method>\n"
              "<method name=\"b\"\n"
              " return=\"void\"\n"
              " abstract=\"false\"\n"
              " native=\"true\"\n"
              " synchronized=\"true\"\n"
              " static=\"false\"\n"
              " final=\"true\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "</method>\n"
              "<method name=\"c\"\n"
              " return=\"boolean\"\n"
              " abstract=\"false\"\n"
              " native=\"true\"\n"
              " synchronized=\"true\"\n"
              " static=\"false\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "</method>\n"
              "</class>\n");
}

// Names are printed byte for byte, without escaping.
TEST_F(ApiListingTest, TextsAreNotEscaped) {
    fixture::DexRecipe recipe;
    recipe.addClass("Lp&q/A\"B;", ACC_PUBLIC, std::nullopt)
        .addStaticField("<x>", "I", ACC_PUBLIC | ACC_STATIC);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured out = listXml(loaded.image());
    EXPECT_EQ(out.out,
              "<package name=\"p&q\"\n"
              ">\n"
              "<class name=\"A\"B\"\n"
              " abstract=\"false\"\n"
              " static=\"false\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "<field name=\"<x>\"\n"
              " type=\"int\"\n"
              " transient=\"false\"\n"
              " volatile=\"false\"\n"
              " static=\"true\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "</field>\n"
              "</class>\n"
              "</package>\n");
}

// Signatures the parameter scan refuses. Each leaves its element unfinished
// (no closing tag) and the listing goes on with the next member.
TEST_F(ApiListingTest, SignatureErrorsLeaveTheElementOpen) {
    const std::string attributes =
        " abstract=\"false\"\n"
        " native=\"true\"\n"
        " synchronized=\"false\"\n"
        " static=\"false\"\n"
        " final=\"false\"\n"
        " visibility=\"public\"\n"
        ">\n";
    struct Case {
        const char* what;
        std::string proto;
        // Pokes applied to the string data of the descriptors (text, offset, byte).
        std::vector<std::tuple<std::string, uint32_t, uint8_t>> pokes;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {"a void parameter",
         "(V)V",
         {},
         "<method name=\"m\"\n return=\"void\"\n" + attributes,
         "ERROR: bad method signature 'V)V'\n"},
        {"a void parameter after a good one",
         "(IV)V",
         {},
         "<method name=\"m\"\n return=\"void\"\n" + attributes +
             "<parameter name=\"arg0\" type=\"int\">\n</parameter>\n",
         "ERROR: bad method signature 'V)V'\n"},
        // "Lqq;" cut to "Lq": the class form has no ';' before the end.
        {"a class parameter without ';'",
         "(Lqq;)V",
         {{"Lqq;", 3, 0}},
         "<method name=\"m\"\n return=\"void\"\n" + attributes,
         "ERROR: bad method signature 'Lq)V'\n"},
        // "(Lq)b;": the class form swallows the ')' and the scan meets the end.
        {"the end where a parameter would begin",
         "(Lqq;)Lrr;",
         {{"Lqq;", 3, 0}, {"Lrr;", 1, 'b'}, {"Lrr;", 2, ';'}, {"Lrr;", 3, 0}},
         "<method name=\"m\"\n return=\"b;\"\n" + attributes +
             "<parameter name=\"arg0\" type=\"q)b\">\n</parameter>\n",
         "ERROR: bad method signature ''\n"},
        // "(Lq)b;[": the end right after a '[' run.
        {"the end after a '[' run",
         "(Lqq;)Lrr;",
         {{"Lqq;", 3, 0}, {"Lrr;", 1, 'b'}, {"Lrr;", 2, ';'}, {"Lrr;", 3, '['}, {"Lrr;", 4, 0}},
         "<method name=\"m\"\n return=\"b;[\"\n" + attributes +
             "<parameter name=\"arg0\" type=\"q)b\">\n</parameter>\n",
         "ERROR: bad method signature ''\n"},
    };
    for (const Case& k : cases) {
        fixture::DexRecipe recipe;
        fixture::ClassRecipe& c = recipe.addClass("LK;", ACC_PUBLIC, std::nullopt);
        c.addVirtualMethod("m", k.proto, ACC_PUBLIC | ACC_NATIVE);
        c.addVirtualMethod("z", "()V", ACC_PUBLIC | ACC_NATIVE);
        fixture::BuiltDex dex = fixture::buildDex(recipe);
        for (const auto& [text, at, byte] : k.pokes) {
            fixture::pokeU8(dex.bytes, dex.stringDataOff(text) + at, byte);
        }
        LoadedImage loaded(dex.bytes);
        ASSERT_NE(loaded.image(), nullptr);
        Captured out = listXml(loaded.image());
        const std::string head =
            "<package name=\"\"\n>\n<class name=\"K\"\n abstract=\"false\"\n static=\"false\"\n"
            " final=\"false\"\n visibility=\"public\"\n>\n";
        const std::string next =
            "<method name=\"z\"\n return=\"void\"\n" + attributes + "</method>\n</class>\n</package>\n";
        EXPECT_EQ(out.out, head + k.out + next) << k.what;
        EXPECT_EQ(out.err, k.err) << k.what;
    }
}

// A prototype that cannot be resolved gives the text "???": no ')' for a
// method, no '(' for a constructor.
TEST_F(ApiListingTest, UnresolvableSignatures) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("LK;", ACC_PUBLIC, std::nullopt);
    c.addDirectMethod("<init>", "()V", ACC_PUBLIC | ACC_CONSTRUCTOR | ACC_NATIVE);
    c.addVirtualMethod("m", "()V", ACC_PUBLIC | ACC_NATIVE);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    for (const char* name : {"<init>", "m"}) {
        uint32_t id = dex.methodIdsOff + 8 * dex.ids.methodIndex("LK;", name, "()V");
        fixture::pokeU16(dex.bytes, id + 2, 0xfff0);
    }
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured out = listXml(loaded.image());
    EXPECT_EQ(out.out,
              "<package name=\"\"\n"
              ">\n"
              "<class name=\"K\"\n"
              " abstract=\"false\"\n"
              " static=\"false\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "<constructor name=\"K\"\n"
              " type=\"K\"\n"
              " static=\"false\"\n"
              " final=\"false\"\n"
              " visibility=\"public\"\n"
              ">\n"
              "<method name=\"m\"\n"
              "</class>\n"
              "</package>\n");
    EXPECT_EQ(out.err,
              "ERROR: bad descriptor '?\?\?'\n"
              "bad method type descriptor '?\?\?'\n");
}

TEST_F(ApiListingTest, EnterPackageComparesTheConvertedName) {
    Captured out = listing_test::captureOutput([] {
        char* open = nullptr;
        const auto enter = [&open](const char* descriptor) {
            enterPackage(TextSpan{descriptor, static_cast<uint32_t>(std::strlen(descriptor))}, &open);
        };
        enter("La/b/C;");
        enter("La.b/D;");  // the same package once '/' reads as '.'
        // A descriptor is read to its length, not to a terminator.
        enterPackage(TextSpan{"La/bc/E;La/x/Y;", 8}, &open);
        enter("La/b;");
        EXPECT_STREQ(open, "a");
        std::free(open);
    });
    EXPECT_EQ(out.out,
              "<package name=\"a.b\"\n>\n"
              "</package>\n<package name=\"a.bc\"\n>\n"
              "</package>\n<package name=\"a\"\n>\n");
}

}  // namespace

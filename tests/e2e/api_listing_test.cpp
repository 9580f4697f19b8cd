// The XML API listing (-l xml) from the command line: a nested class with a
// field and a constructor, package elements, several files, and the
// descriptor errors that only an unverified optimized file can carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "support/expect_run.h"
#include "support/expected_listings.h"
#include "support/run_process.h"

namespace {

// An embedded image as an optimized file (never verified).
std::vector<uint8_t> asOptimized(std::vector<uint8_t> dex) {
    fixture::refixChecksum(dex);
    fixture::OptRecipe recipe;
    recipe.dex = std::move(dex);
    fixture::BuiltOpt opt = fixture::buildOpt(recipe);
    fixture::refixOptAll(opt.bytes);
    return opt.bytes;
}

const std::string kNestedClassListing = "<api>\n" + expected::nestedClassXml() + "</api>\n";

using expected::nestedClassImage;

class ApiListingCommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_F(ApiListingCommandLine, NestedClassWithAndWithoutDisassembly) {
    std::string path = dir.writeFile("nested.dex", nestedClassImage().bytes);
    expectRun({"-l", "xml", path}, {kNestedClassListing, "", 0, ""});
    expectRun({"-d", "-l", "xml", path}, {kNestedClassListing, "", 0, ""});
}

// Non-public classes leave no trace; a package element opens whenever the
// package differs from the last listed class's; several files give several
// documents.
TEST_F(ApiListingCommandLine, PackagesFollowTheClassOrder) {
    fixture::DexRecipe recipe;
    for (const char* name : {"La/A;", "La/X;", "La/B;", "Lb/C;", "La/D;", "LTop;"}) {
        recipe.addClass(name, name[3] == 'X' ? 0u : static_cast<uint32_t>(ACC_PUBLIC));
    }
    std::string path = dir.writeFile("packages.dex", fixture::buildDex(recipe).bytes);
    auto cls = [](const char* name) {
        return std::string("<class name=\"") + name +
               "\"\n"
               " extends=\"java.lang.Object\"\n"
               " abstract=\"false\"\n"
               " static=\"false\"\n"
               " final=\"false\"\n"
               " visibility=\"public\"\n"
               ">\n"
               "</class>\n";
    };
    const std::string document =
        "<api>\n"
        "<package name=\"a\"\n>\n" +
        cls("A") + cls("B") +
        "</package>\n"
        "<package name=\"b\"\n>\n" +
        cls("C") +
        "</package>\n"
        "<package name=\"a\"\n>\n" +
        cls("D") +
        "</package>\n"
        "<package name=\"\"\n>\n" +
        cls("Top") +
        "</package>\n"
        "</api>\n";
    expectRun({"-l", "xml", path}, {document, "", 0, ""});
    std::string nested = dir.writeFile("nested.dex", nestedClassImage().bytes);
    ProcessResult two = runQuorlex({"-l", "xml", path, nested});
    ASSERT_TRUE(two.exited);
    EXPECT_EQ(two.exitCode, 0);
    EXPECT_EQ(two.out.substr(0, document.size()), document);
    EXPECT_EQ(two.out.substr(document.size(), 6), "<api>\n");
}

// A parameter of type V and a malformed class name: each error goes to standard
// error and the listing goes on after each.
TEST_F(ApiListingCommandLine, DescriptorErrorsInAnOptimizedFile) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("Lp/K;", ACC_PUBLIC, std::nullopt);
    c.addVirtualMethod("m", "(Lq;)V", ACC_PUBLIC | ACC_NATIVE);
    c.addVirtualMethod("n", "()V", ACC_PUBLIC | ACC_NATIVE);
    recipe.addClass("Lp/Mal;", ACC_PUBLIC, std::nullopt);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    // (Lq;)V becomes (V)V: the descriptor "Lq;" is cut to "V".
    fixture::pokeU8(dex.bytes, dex.stringDataOff("Lq;") + 1, 'V');
    fixture::pokeU8(dex.bytes, dex.stringDataOff("Lq;") + 2, 0);
    fixture::pokeU8(dex.bytes, dex.stringDataOff("Lp/Mal;") + 7, '!');
    std::string path = dir.writeFile("errors.odex", asOptimized(dex.bytes));

    const std::string nativeAttributes =
        " abstract=\"false\"\n"
        " native=\"true\"\n"
        " synchronized=\"false\"\n"
        " static=\"false\"\n"
        " final=\"false\"\n"
        " visibility=\"public\"\n"
        ">\n";
    const std::string classK =
        "<class name=\"K\"\n"
        " abstract=\"false\"\n"
        " static=\"false\"\n"
        " final=\"false\"\n"
        " visibility=\"public\"\n"
        ">\n"
        "<method name=\"m\"\n"
        " return=\"void\"\n" +
        nativeAttributes +
        "<method name=\"n\"\n"
        " return=\"void\"\n" +
        nativeAttributes +
        "</method>\n"
        "</class>\n";
    const std::string classMal =
        "<class name=\"Mal\"\n"
        " abstract=\"false\"\n"
        " static=\"false\"\n"
        " final=\"false\"\n"
        " visibility=\"public\"\n"
        ">\n"
        "</class>\n";
    ASSERT_LT(*dex.classDefIndex("Lp/K;"), *dex.classDefIndex("Lp/Mal;"));
    expectRun({"-l", "xml", path},
              {"<api>\n<package name=\"p\"\n>\n" + classK + classMal + "</package>\n</api>\n",
               "ERROR: bad method signature 'V)V'\nMalformed class name 'Lp/Mal!'\n", 0, ""});
}

}  // namespace

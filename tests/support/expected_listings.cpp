/*
 * Builds a one-class image through the fixture builder and spells out the XML text that goes with
 * it. Names, flags and the constructor signature in the recipe reappear in the text, so the two
 * functions have to change together.
 */
#include "support/expected_listings.h"

#include <string>

#include "core/dex_format.h"

namespace expected {

fixture::BuiltDex nestedClassImage() {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c =
        recipe.addClass("Lpkg/sub/Outer$Inner;", ACC_PUBLIC | ACC_FINAL, std::string("Lpkg/Base;"));
    c.addStaticField("MAX", "I", ACC_PUBLIC | ACC_STATIC | ACC_FINAL);
    c.addInstanceField("hidden", "I", ACC_PRIVATE);
    fixture::MethodRecipe& init = c.addDirectMethod("<init>", "(I)V", ACC_PUBLIC | ACC_CONSTRUCTOR);
    init.code = fixture::CodeRecipe{};
    // Both registers are arguments, the new object and the int, so the two sizes are equal.
    init.code->registersSize = 2;
    init.code->insSize = 2;
    // 0x000e is return-void, the whole body.
    init.code->insns = fixture::fixedInsns({0x000e});
    return fixture::buildDex(recipe);
}

std::string nestedClassXml() {
    // The dollar sign reads as a dot here: Outer$Inner gives Outer.Inner, in the constructor's
    // name and type too.
    return "<package name=\"pkg.sub\"\n"
           ">\n"
           "<class name=\"Outer.Inner\"\n"
           " extends=\"pkg.Base\"\n"
           " abstract=\"false\"\n"
           " static=\"false\"\n"
           " final=\"true\"\n"
           " visibility=\"public\"\n"
           ">\n"
           "<field name=\"MAX\"\n"
           " type=\"int\"\n"
           " transient=\"false\"\n"
           " volatile=\"false\"\n"
           " static=\"true\"\n"
           " final=\"true\"\n"
           " visibility=\"public\"\n"
           ">\n"
           "</field>\n"
           "<constructor name=\"Outer.Inner\"\n"
           " type=\"pkg.sub.Outer.Inner\"\n"
           " static=\"false\"\n"
           " final=\"false\"\n"
           " visibility=\"public\"\n"
           ">\n"
           "<parameter name=\"arg0\" type=\"int\">\n"
           "</parameter>\n"
           "</constructor>\n"
           "</class>\n"
           "</package>\n";
}

}  // namespace expected

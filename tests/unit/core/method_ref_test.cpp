// A method reference's texts: each of the class descriptor, the name and the
// signature resolves on its own, so that a listing prints "???" only where a
// text is missing, and a reference is resolved only when all of them are.
#include "core/method_ref.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "support/guard_page.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kClass[] = "Lpkg/Demo;";
const char kProto[] = "(I[JLjava/lang/String;)Z";

std::string textOf(TextSpan span) {
    return span.text != nullptr ? std::string(span.text, span.length) : "<null>";
}

struct Case {
    const char* what;
    std::function<void(const fixture::BuiltDex&, Bytes&)> apply;
    bool classResolves;
    bool nameResolves;
    bool signatureResolves;
};

uint32_t methodRecord(const fixture::BuiltDex& dex) {
    return dex.methodIdsOff + 8 * dex.ids.methodIndex(kClass, "call", kProto);
}

const Case kCases[] = {
    {"nothing changed", [](auto&, Bytes&) {}, true, true, true},
    {"class index", [](auto& d, Bytes& b) { fixture::pokeU16(b, methodRecord(d), 0xffff); }, false, true,
     true},
    {"name index", [](auto& d, Bytes& b) { fixture::pokeU32(b, methodRecord(d) + 4, 0xffffffff); }, true,
     false, true},
    {"prototype index", [](auto& d, Bytes& b) { fixture::pokeU16(b, methodRecord(d) + 2, 0xffff); }, true,
     true, false},
    {"parameter type index",
     [](auto& d, Bytes& b) { fixture::pokeU16(b, d.protoParametersOff(kProto) + 6, 0xfffe); }, true, true,
     false},
};

TEST(MethodRef, EachTextResolvesOnItsOwn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fixture::DexRecipe recipe;
        recipe.addClass(kClass);
        recipe.addMethodRef(kClass, "call", kProto);
        fixture::BuiltDex dex = fixture::buildDex(recipe);
        c.apply(dex, dex.bytes);
        GuardedBuffer buffer(dex.bytes);
        ASSERT_TRUE(buffer.ok());
        DexImage* image = parseImage(buffer.data(), buffer.size32(), 0);
        ASSERT_NE(image, nullptr);
        const MethodRefTexts ref = resolveMethodRef(image, dex.ids.methodIndex(kClass, "call", kProto));
        EXPECT_EQ(textOf(ref.classDescriptor), c.classResolves ? kClass : "<null>");
        EXPECT_EQ(textOf(ref.name), c.nameResolves ? "call" : "<null>");
        EXPECT_EQ(ref.signatureResolves, c.signatureResolves);
        if (ref.signatureResolves) {
            std::string written;
            layOutSignature(image, ref.signature,
                            [&written](const char* text, size_t length) { written.append(text, length); });
            EXPECT_EQ(written, kProto);
            EXPECT_EQ(ref.signature.length, written.size());
        }
        EXPECT_EQ(methodRefResolved(ref), c.classResolves && c.nameResolves && c.signatureResolves);
        EXPECT_EQ(signatureTextBuildable(ref), c.signatureResolves);
        releaseImage(image);
    }
}

}  // namespace

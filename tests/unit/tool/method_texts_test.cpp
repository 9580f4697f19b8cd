#include "tool/method_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/image_access.h"
#include "core/method_ref.h"
#include "core/method_signature.h"
#include "core/unknown_text.h"
#include "fixtures/dex_builder.h"
#include "listing_test_support.h"
#include "platform/line_writer.h"

namespace {

using listing_test::LoadedImage;

// The heap text of the method's signature, "???" when none is built.
std::string builtSignature(const DexImage* image, uint32_t methodIdx) {
    MethodIdItem id;
    char* text = nullptr;
    if (methodIdAt(image, methodIdx, &id)) {
        const ProtoRef proto{image, id.protoIdx};
        text = copyMethodSignature(&proto);
    }
    std::string result = text != nullptr ? text : "???";
    std::free(text);
    return result;
}

std::string writtenSignature(const DexImage* image, const MethodRefTexts& ref) {
    return listing_test::captureOutput([&] {
               LineWriter w;
               writeMethodSignature(w, image, ref);
           })
        .out;
}

std::string parameters(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += i % 3 == 0 ? "I" : "Lp/T" + std::to_string(i) + ";";
    return list;
}

// The written signature and the formatted one are the text the heap form
// builds: no parameters, around the parameters kept between measuring and
// writing, and descriptors longer than a line's room for texts or than the
// whole output buffer.
TEST(MethodTexts, SignaturesAsTheHeapFormBuildsThem) {
    const std::string longClass = "Lp/" + std::string(3000, 'n') + ";";
    const std::string hugeClass = "Lp/" + std::string(out::kCapacity + 10, 'h') + ";";
    const std::vector<std::string> protos = {
        "()V",
        "(I)J",
        "(" + parameters(16) + ")V",
        "(" + parameters(17) + ")[I",
        "(" + parameters(40) + ")" + longClass,
        "(" + longClass + "J" + longClass + ")V",
        "(" + hugeClass + ")" + hugeClass,
    };
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("LK;", ACC_PUBLIC, std::nullopt);
    for (size_t i = 0; i < protos.size(); ++i)
        c.addDirectMethod("m" + std::to_string(i), protos[i], ACC_STATIC);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    for (size_t i = 0; i < protos.size(); ++i) {
        const uint32_t methodIdx = dex.ids.methodIndex("LK;", "m" + std::to_string(i), protos[i]);
        const MethodRefTexts ref = resolveMethodRef(loaded.image(), methodIdx);
        ASSERT_TRUE(methodRefResolved(ref));
        const std::string expected = builtSignature(loaded.image(), methodIdx);
        EXPECT_EQ(expected, protos[i]);
        EXPECT_TRUE(writtenSignature(loaded.image(), ref) == expected) << "prototype " << i;
        const SignatureText formatted(loaded.image(), ref);
        EXPECT_EQ(std::string(formatted.text(), formatted.length()), expected) << "prototype " << i;
    }
}

// Where the heap form builds nothing (a method, prototype or parameter type
// outside its table), both forms give "???".
TEST(MethodTexts, UnbuildableSignaturesArePlaceholders) {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("LK;", ACC_PUBLIC, std::nullopt);
    c.addDirectMethod("a", "(IJ)V", ACC_STATIC);
    c.addDirectMethod("b", "()V", ACC_STATIC);
    fixture::BuiltDex dex = fixture::buildDex(recipe);
    // Method b's prototype index, then the second parameter of (IJ)V, out of their tables.
    fixture::pokeU16(dex.bytes, dex.methodIdsOff + 8 * dex.ids.methodIndex("LK;", "b", "()V") + 2, 0xfff0);
    fixture::pokeU16(dex.bytes, dex.protoParametersOff("(IJ)V") + 4 + 2, 0xfff0);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    const uint32_t methods[] = {dex.ids.methodIndex("LK;", "a", "(IJ)V"),
                                dex.ids.methodIndex("LK;", "b", "()V"), 0xfffffff0u};
    for (uint32_t methodIdx : methods) {
        const MethodRefTexts ref = resolveMethodRef(loaded.image(), methodIdx);
        EXPECT_EQ(builtSignature(loaded.image(), methodIdx), "???") << "method " << methodIdx;
        EXPECT_EQ(writtenSignature(loaded.image(), ref), "???") << "method " << methodIdx;
        const SignatureText formatted(loaded.image(), ref);
        EXPECT_STREQ(formatted.text(), "???") << "method " << methodIdx;
    }
}

// An image text inside a line, or the placeholder where it is unresolved.
TEST(UnknownText, UnresolvedTextIsThePlaceholder) {
    std::string out = listing_test::captureOutput([] {
                          LineWriter w;
                          textOrUnknown(w, {nullptr, 0});
                          w.put(' ');
                          textOrUnknown(w, {"abc", 2});
                      }).out;
    EXPECT_EQ(out, "??? ab");
}

}  // namespace

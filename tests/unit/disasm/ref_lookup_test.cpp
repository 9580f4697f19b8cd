// Field and method references: the texts of a good reference, and refusal
// (record untouched) for every index or offset that leads outside the image.
#include "disasm/ref_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/image_access.h"
#include "core/method_ref.h"
#include "disasm_test_support.h"
#include "fixtures/dex_builder.h"

namespace {

using disasm_test::GuardedImage;
using Bytes = std::vector<uint8_t>;

// Both the recipe and the index queries below use this constant, so they name the same class.
const char kClass[] = "Lpkg/Demo;";

// Builds a fresh image on each call, so bytes patched for one case cannot reach the next. The
// method is added only as a reference, with three parameters of different kinds: a primitive, an
// array and a class.
fixture::BuiltDex buildImage() {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass(kClass);
    c.addInstanceField("name", "Ljava/lang/String;");
    recipe.addMethodRef(kClass, "call", "(I[JLjava/lang/String;)Z");
    return fixture::buildDex(recipe);
}

// A writable array because the record's heapDescriptor is a non-const pointer. It has static
// storage, so it must never reach free.
char kSentinelHeap[] = "sentinel-heap";
// The refusal checks compare these pointers and not the texts behind them, so even a write of an
// equal text would show up.
const RefDescription kUntouched = {"sentinel-class", "sentinel-name", "sentinel-descriptor", kSentinelHeap};

TEST(RefLookup, ResolvesFieldAndMethodTexts) {
    fixture::BuiltDex dex = buildImage();
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t field = dex.ids.fieldIndex(kClass, "name", "Ljava/lang/String;");
    const uint32_t method = dex.ids.methodIndex(kClass, "call", "(I[JLjava/lang/String;)Z");

    RefDescription ref = kUntouched;
    ASSERT_TRUE(lookupFieldRef(guarded.image(), field, &ref));
    EXPECT_STREQ(ref.classDescriptor, kClass);
    EXPECT_STREQ(ref.memberName, "name");
    EXPECT_STREQ(ref.memberDescriptor, "Ljava/lang/String;");
    // A field's descriptor is one whole string of the image, so the caller has nothing to free.
    EXPECT_EQ(ref.heapDescriptor, nullptr);

    // Starts again from the sentinels, so that no text left over from the field lookup can satisfy
    // the checks below.
    ref = kUntouched;
    ASSERT_TRUE(lookupMethodRef(guarded.image(), method, &ref));
    EXPECT_STREQ(ref.classDescriptor, kClass);
    EXPECT_STREQ(ref.memberName, "call");
    EXPECT_STREQ(ref.memberDescriptor, "(I[JLjava/lang/String;)Z");
    // The image holds a method's return type and parameters as separate types, so the joined text
    // is allocated. memberDescriptor points to that same block and dangles once it is freed.
    EXPECT_EQ(ref.heapDescriptor, ref.memberDescriptor);
    std::free(ref.heapDescriptor);

    // The second route to the same method returns pieces with lengths, which are compared by
    // length and need no free.
    const MethodRefTexts texts = resolveMethodRef(guarded.image(), method);
    ASSERT_TRUE(methodRefResolved(texts));
    EXPECT_EQ(std::string(texts.classDescriptor.text, texts.classDescriptor.length), kClass);
    EXPECT_EQ(std::string(texts.name.text, texts.name.length), "call");
    EXPECT_EQ(std::string(texts.signature.returnType.text, texts.signature.returnType.length), "Z");
    // The three are I, [J and Ljava/lang/String;. The array marker does not count as a parameter
    // of its own.
    EXPECT_EQ(texts.signature.params.size, 3u);
}

// One way to damage a good image. The two flags say which lookup must refuse; the other must still
// succeed, which shows that damage to one reference does not spoil its neighbour.
struct Mutation {
    const char* what;
    std::function<void(const fixture::BuiltDex&, Bytes&)> apply;
    bool fieldFails;
    bool methodFails;
};

// A field record takes 8 bytes: a 16-bit class index at +0, a 16-bit type index at +2 and a 32-bit
// name index at +4. The mutations add these offsets to the result.
uint32_t fieldRecord(const fixture::BuiltDex& dex) {
    return dex.fieldIdsOff + 8 * dex.ids.fieldIndex(kClass, "name", "Ljava/lang/String;");
}
// Same 8-byte layout as a field record, but the 16-bit value at +2 is a prototype index.
uint32_t methodRecord(const fixture::BuiltDex& dex) {
    return dex.methodIdsOff + 8 * dex.ids.methodIndex(kClass, "call", "(I[JLjava/lang/String;)Z");
}
// A prototype record takes 12 bytes. The mutations patch the return type index at +4 and the
// offset of the parameter list at +8.
uint32_t protoRecord(const fixture::BuiltDex& dex) {
    return dex.protoIdsOff + 12 * dex.ids.protoIndex("(I[JLjava/lang/String;)Z");
}
// A string record is a single 32-bit offset to the string data, which is a length prefix, the text
// and a zero byte.
uint32_t stringRecord(const fixture::BuiltDex& dex, const std::string& text) {
    return dex.stringIdsOff + 4 * dex.ids.stringIndex(text);
}
uint32_t imageLength(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// What an unverified (optimized) image may hold: every inner index and offset
// of a reference pointing outside its table or the image.
const Mutation kMutations[] = {
    {"field class index", [](auto& d, Bytes& b) { fixture::pokeU16(b, fieldRecord(d), 0xffff); }, true,
     false},
    {"field type index", [](auto& d, Bytes& b) { fixture::pokeU16(b, fieldRecord(d) + 2, 0xfff0); }, true,
     false},
    {"field name index", [](auto& d, Bytes& b) { fixture::pokeU32(b, fieldRecord(d) + 4, 0x7fffffff); }, true,
     false},
    {"method class index", [](auto& d, Bytes& b) { fixture::pokeU16(b, methodRecord(d), 0xffff); }, false,
     true},
    {"method proto index", [](auto& d, Bytes& b) { fixture::pokeU16(b, methodRecord(d) + 2, 0xffff); }, false,
     true},
    {"method name index", [](auto& d, Bytes& b) { fixture::pokeU32(b, methodRecord(d) + 4, 0xffffffff); },
     false, true},
    {"return type index", [](auto& d, Bytes& b) { fixture::pokeU32(b, protoRecord(d) + 4, 0x10000); }, false,
     true},
    {"parameter list past the image",
     [](auto& d, Bytes& b) { fixture::pokeU32(b, protoRecord(d) + 8, imageLength(b) - 2); }, false, true},
    {"parameter list size past the image",
     [](auto& d, Bytes& b) {
         // The list starts with a 32-bit count of 2-byte entries. 0x80000000 entries times 2 wraps
         // to 0 in 32 bits, so a bounds check done in that width would take the list for an empty
         // one.
         fixture::pokeU32(b, d.protoParametersOff("(I[JLjava/lang/String;)Z"), 0x80000000u);
     },
     false, true},
    {"parameter type index",
     [](auto& d, Bytes& b) {
         // Skips the 4-byte count and the first 2-byte entry, so +6 is the type index of the
         // second parameter, [J.
         fixture::pokeU16(b, d.protoParametersOff("(I[JLjava/lang/String;)Z") + 6, 0xfffe);
     },
     false, true},
    {"name string data past the image",
     [](auto& d, Bytes& b) { fixture::pokeU32(b, stringRecord(d, "name"), imageLength(b)); }, true, false},
    {"class string without terminator before the end",
     [](auto& d, Bytes& b) {
         // The text runs into the last byte of the image, which is not zero.
         fixture::pokeU32(b, stringRecord(d, kClass), imageLength(b) - 3);
         // The prefix announces two characters, and x and y use up the image, leaving no byte for
         // the terminator. Field and method share this class string, so both lookups must refuse.
         fixture::pokeU8(b, imageLength(b) - 3, 0x02);
         fixture::pokeU8(b, imageLength(b) - 2, 'x');
         fixture::pokeU8(b, imageLength(b) - 1, 'y');
     },
     true, true},
    {"length prefix running to the end",
     [](auto& d, Bytes& b) {
         fixture::pokeU32(b, stringRecord(d, "call"), imageLength(b) - 2);
         // Both bytes have the continuation bit of a variable-length number set, so the prefix is
         // still unfinished when the image ends.
         fixture::pokeU8(b, imageLength(b) - 2, 0x80);
         fixture::pokeU8(b, imageLength(b) - 1, 0x80);
     },
     false, true},
};

TEST(RefLookup, RefusesWhateverLeadsOutside) {
    for (const Mutation& m : kMutations) {
        SCOPED_TRACE(m.what);
        fixture::BuiltDex dex = buildImage();
        // The bytes are patched before the image is opened. The indexes taken from dex.ids below
        // stay right, because a mutation can change only the bytes.
        m.apply(dex, dex.bytes);
        GuardedImage guarded(dex.bytes);
        ASSERT_NE(guarded.image(), nullptr);
        const uint32_t field = dex.ids.fieldIndex(kClass, "name", "Ljava/lang/String;");
        const uint32_t method = dex.ids.methodIndex(kClass, "call", "(I[JLjava/lang/String;)Z");

        RefDescription ref = kUntouched;
        EXPECT_EQ(lookupFieldRef(guarded.image(), field, &ref), !m.fieldFails);
        if (m.fieldFails) {
            EXPECT_EQ(ref.classDescriptor, kUntouched.classDescriptor);
            EXPECT_EQ(ref.heapDescriptor, kUntouched.heapDescriptor);
        } else {
            EXPECT_EQ(ref.heapDescriptor, nullptr);
        }

        ref = kUntouched;
        const bool found = lookupMethodRef(guarded.image(), method, &ref);
        EXPECT_EQ(found, !m.methodFails);
        if (found) {
            EXPECT_EQ(ref.heapDescriptor, ref.memberDescriptor);
            // Freed only after a success. After a refusal the pointer must still be the static
            // sentinel, which free must not get.
            std::free(ref.heapDescriptor);
        } else {
            EXPECT_EQ(ref.classDescriptor, kUntouched.classDescriptor);
            EXPECT_EQ(ref.memberDescriptor, kUntouched.memberDescriptor);
            EXPECT_EQ(ref.heapDescriptor, kUntouched.heapDescriptor);
        }
        // The piecewise route has to refuse exactly the same mutations as the joined one.
        EXPECT_EQ(methodRefResolved(resolveMethodRef(guarded.image(), method)), !m.methodFails);
    }
}

TEST(RefLookup, IndexesAtAndPastTheTableSize) {
    fixture::BuiltDex dex = buildImage();
    GuardedImage guarded(dex.bytes);
    ASSERT_NE(guarded.image(), nullptr);
    const uint32_t fields = guarded.image()->header.fieldIdsSize;
    const uint32_t methods = guarded.image()->header.methodIdsSize;
    // The table size itself is the first bad index, so a check written with <= instead of < would
    // fail here.
    for (uint32_t idx : {fields, fields + 1, 0xffffffffu}) {
        RefDescription ref = kUntouched;
        EXPECT_FALSE(lookupFieldRef(guarded.image(), idx, &ref));
        EXPECT_EQ(ref.memberName, kUntouched.memberName);
    }
    // Type operands are not checked by the verifier either.
    const uint32_t types = guarded.image()->header.typeIdsSize;
    EXPECT_STREQ(typeDescriptor(guarded.image(), dex.ids.typeIndex(kClass)), kClass);
    for (uint32_t idx : {types, types + 1, 0xffffffffu}) {
        EXPECT_EQ(typeDescriptor(guarded.image(), idx), nullptr) << idx;
    }
    // Records are 8 bytes, so 0x80000000 times 8 wraps to 0 in 32 bits and would land on the first
    // record if the index were not checked before the multiplication.
    for (uint32_t idx : {methods, 0x80000000u, 0xffffffffu}) {
        RefDescription ref = kUntouched;
        EXPECT_FALSE(lookupMethodRef(guarded.image(), idx, &ref));
        EXPECT_EQ(ref.memberName, kUntouched.memberName);
        const MethodRefTexts texts = resolveMethodRef(guarded.image(), idx);
        // An index outside the table must give no partial result: class, name and signature are
        // all absent.
        EXPECT_EQ(texts.classDescriptor.text, nullptr);
        EXPECT_EQ(texts.name.text, nullptr);
        EXPECT_FALSE(texts.signatureResolves);
    }
}

}  // namespace

// Images whose ids share long texts and long lists: thousands of members
// named by one long name, fields of one long type, classes with one long
// superclass and interface list, prototypes sharing long shorties and
// parameter lists, and type ids whose strings all lead to one long text. Each
// verifies, or is refused, with exactly the lines a check of every reference
// gives, and the link pass's work (the memo's counter, read through checks
// wrapped around the real ones) stays within a small multiple of the image
// size, where testing every reference would cost thousands of times more.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "unit/verify/link_checks_test_support.h"
#include "verify/link_checks_memo.h"
#include "verify/passes.h"
#include "verify/verify_dex.h"
#include "verify/verify_with.h"

using namespace linktest;

namespace {

// Work the memo had counted when the last link check returned.
uint64_t gLastWork = 0;

template <ItemCallback Check>
const uint8_t* measured(const SwapVerifyState* state, const uint8_t* item) {
    const uint8_t* end = Check(state, item);
    gLastWork = linkMemoWork(state->linkMemo);
    return end;
}

ItemCallback measuredCheck(ItemCallback check) {
    if (check == linkCheckStringId) return measured<linkCheckStringId>;
    if (check == linkCheckTypeId) return measured<linkCheckTypeId>;
    if (check == linkCheckProtoId) return measured<linkCheckProtoId>;
    if (check == linkCheckFieldId) return measured<linkCheckFieldId>;
    if (check == linkCheckMethodId) return measured<linkCheckMethodId>;
    if (check == linkCheckClassDef) return measured<linkCheckClassDef>;
    if (check == linkCheckAnnotationSetRefList) return measured<linkCheckAnnotationSetRefList>;
    if (check == linkCheckAnnotationSet) return measured<linkCheckAnnotationSet>;
    if (check == linkCheckClassData) return measured<linkCheckClassData>;
    if (check == linkCheckAnnotationsDirectory) return measured<linkCheckAnnotationsDirectory>;
    return check;
}

// The real dispatch table with every link check wrapped.
const SectionKind* measuredKindOf(uint16_t code) {
    static std::map<uint16_t, SectionKind> kinds;
    const SectionKind* real = sectionKindOf(code);
    if (real == nullptr) return nullptr;
    auto it = kinds.find(code);
    if (it == kinds.end()) {
        SectionKind kind = *real;
        kind.linkCheck = measuredCheck(real->linkCheck);
        it = kinds.emplace(code, kind).first;
    }
    return &it->second;
}

struct Measured {
    int result = -1;
    std::vector<LogLine> lines;
    uint64_t work = 0;
};

Measured verifyMeasured(const std::vector<uint8_t>& bytes) {
    Measured out;
    GuardedBuffer buffer(bytes);
    EXPECT_TRUE(buffer.ok());
    if (!buffer.ok()) return out;
    gLastWork = 0;
    CapturedLog log;
    out.result = verifyDexImageWith(buffer.data(), buffer.size32(), measuredKindOf);
    out.lines = log.lines();
    out.work = gLastWork;
    // The plain entry agrees.
    EXPECT_EQ(verifyOpenedImage(buffer.data(), buffer.size32()), out.result);
    return out;
}

// Linear: each text tested at most as a descriptor and as a name, each
// distinct list or pair of lists walked once, and one step per prototype.
void expectLinearWork(const Measured& m, const std::vector<uint8_t>& bytes) {
    EXPECT_GT(m.work, 0u);
    EXPECT_LE(m.work, 3 * static_cast<uint64_t>(bytes.size()));
}

constexpr uint32_t kLong = 20000;
constexpr int kClasses = 1000;

std::string numbered(const char* prefix, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%05d;", prefix, i);
    return buf;
}

const std::string& longName() {
    static const std::string name(kLong, 'a');
    return name;
}

std::string longClass(char c) { return "L" + std::string(kLong, c) + ";"; }

// Two fields and two methods in each of kClasses classes. Sorted by class,
// then name, the long name and the long field type alternate with short ones
// from one record to the next, so each record names a text its predecessor
// did not: testing every reference would cover kLong bytes about
// 5 * kClasses times.
DexRecipe sharedMemberTexts() {
    DexRecipe recipe;
    for (int i = 0; i < kClasses; i++) {
        const std::string cls = numbered("LC", i);
        recipe.addFieldRef(cls, longName(), "I");
        recipe.addFieldRef(cls, "b", longClass('t'));
        recipe.addMethodRef(cls, longName(), "()V");
        recipe.addMethodRef(cls, "b", "()V");
    }
    return recipe;
}

TEST(LinkMemo, MembersSharingLongNamesAndTypesVerifyInLinearWork) {
    const BuiltDex dex = fixture::buildDex(sharedMemberTexts());
    const Measured m = verifyMeasured(dex.bytes);
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.lines, std::vector<LogLine>{});
    expectLinearWork(m, dex.bytes);
}

TEST(LinkMemo, FirstInvalidNameAfterSharedOnesIsReportedAsBefore) {
    // A last class whose only field has a bad name: it follows the 2 * kClasses
    // fields of the other classes.
    DexRecipe recipe = sharedMemberTexts();
    recipe.addFieldRef("LZ;", "a b", "I");
    const BuiltDex dex = fixture::buildDex(recipe);
    const uint32_t bad = dex.ids.fieldIndex("LZ;", "a b", "I");
    ASSERT_EQ(bad, 2u * kClasses);
    const Measured m = verifyMeasured(dex.bytes);
    EXPECT_EQ(m.result, 1);
    EXPECT_EQ(m.lines,
              std::vector<LogLine>{err("Invalid name: 'a b'\n")} + chain(bad, fieldIdOff(dex, bad), 0x0004));
    expectLinearWork(m, dex.bytes);
}

TEST(LinkMemo, ClassesSharingLongSuperclassAndInterfacesVerifyInLinearWork) {
    DexRecipe recipe;
    for (int i = 0; i < kClasses; i++) {
        fixture::ClassRecipe& c = recipe.addClass(numbered("LC", i), ACC_PUBLIC, longClass('s'));
        c.interfaces = {longClass('i'), longClass('j')};
    }
    const BuiltDex dex = fixture::buildDex(recipe);
    const Measured m = verifyMeasured(dex.bytes);
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.lines, std::vector<LogLine>{});
    expectLinearWork(m, dex.bytes);
}

// Prototypes of kRuns return types, each with two long parameter lists that
// differ only in their last entry (so two long shorties): every prototype
// walks a long list against a long shorty, and the second of each return type
// compares the two lists to their end.
constexpr int kRuns = 300;
constexpr uint32_t kParams = 2000;

DexRecipe sharedParameterLists() {
    DexRecipe recipe;
    const std::string head(kParams - 1, 'I');
    for (int i = 0; i < kRuns; i++) {
        const std::string ret = numbered("LR", i);
        recipe.extraProtos.push_back("(" + head + "I)" + ret);
        recipe.extraProtos.push_back("(" + head + "J)" + ret);
    }
    recipe.addString("LI");
    return recipe;
}

TEST(LinkMemo, PrototypesSharingLongShortiesAndListsVerifyInLinearWork) {
    const BuiltDex dex = fixture::buildDex(sharedParameterLists());
    const Measured m = verifyMeasured(dex.bytes);
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.lines, std::vector<LogLine>{});
    expectLinearWork(m, dex.bytes);
}

TEST(LinkMemo, LastPrototypeWithShortShortyIsReportedAsBefore) {
    BuiltDex dex = fixture::buildDex(sharedParameterLists());
    const uint32_t last = 2 * kRuns - 1;
    fixture::pokeU32(dex.bytes, protoIdOff(dex, last) + proto::kShortyIdx, dex.ids.stringIndex("LI"));
    fixture::refixChecksum(dex.bytes);
    const Measured m = verifyMeasured(dex.bytes);
    EXPECT_EQ(m.result, 1);
    EXPECT_EQ(m.lines, std::vector<LogLine>{err("Shorty is too short\n")} +
                           chain(last, protoIdOff(dex, last), 0x0003));
    expectLinearWork(m, dex.bytes);
}

// Type ids walked before the string ids, whose entries all lead to the string
// data of one long descriptor: the type ids (distinct string indexes, sorted)
// pass, each naming the long text; the string ids then fail on the first
// repeat, with the long text twice in the line.
TEST(LinkMemo, StringIdsSharingOneLongTextAreTestedOnceAndRefusedAsBefore) {
    DexRecipe recipe;
    for (int i = 0; i < kClasses; i++) recipe.addType(numbered("LC", i));
    const std::string shared = longClass('q');
    recipe.addType(shared);
    BuiltDex dex = fixture::buildDex(recipe);
    const uint32_t sharedData = dex.stringDataOff(shared);
    for (int i = 0; i < kClasses; i++) {
        fixture::pokeU32(dex.bytes, stringIdOff(dex, dex.ids.stringIndex(numbered("LC", i))), sharedData);
    }
    putTypeIdsFirst(dex);
    fixture::refixChecksum(dex.bytes);
    ASSERT_EQ(dex.ids.stringIndex(numbered("LC", 1)), 1u);
    const Measured m = verifyMeasured(dex.bytes);
    EXPECT_EQ(m.result, 1);
    EXPECT_EQ(m.lines,
              std::vector<LogLine>{err("Out-of-order string_ids: '" + shared + "' then '" + shared + "'\n")} +
                  chain(1, stringIdOff(dex, 1), 0x0001));
    expectLinearWork(m, dex.bytes);
}

// The tables behind the memo: facts accumulate per offset, pairs are ordered
// and kept apart by kind, nothing is stored for offset 0, and a null memo
// knows nothing.
TEST(LinkMemo, TablesRememberWhatWasAdded) {
    LinkMemo* memo = linkMemoCreate();
    ASSERT_NE(memo, nullptr);
    constexpr uint32_t kKeys = 50000;  // several doublings
    for (uint32_t i = 1; i <= kKeys; i++) {
        linkMemoAddItemFacts(memo, i * 4, kFactTypeDescriptor);
        if (i % 3 == 0) linkMemoAddItemFacts(memo, i * 4, kFactMemberName);
        linkMemoAddPair(memo, LinkPairKind::ShortyFitsParameters, i, i * 4);
    }
    for (uint32_t i = 1; i <= kKeys; i++) {
        const uint8_t expected = i % 3 == 0 ? (kFactTypeDescriptor | kFactMemberName) : kFactTypeDescriptor;
        ASSERT_EQ(linkMemoItemFacts(memo, i * 4), expected) << i;
        ASSERT_EQ(linkMemoItemFacts(memo, i * 4 + 1), 0) << i;
        ASSERT_TRUE(linkMemoHasPair(memo, LinkPairKind::ShortyFitsParameters, i, i * 4)) << i;
        ASSERT_FALSE(linkMemoHasPair(memo, LinkPairKind::ShortyFitsParameters, i * 4, i)) << i;
        ASSERT_FALSE(linkMemoHasPair(memo, LinkPairKind::ParametersInOrder, i, i * 4)) << i;
    }
    linkMemoAddItemFacts(memo, 0, kFactMemberName);
    EXPECT_EQ(linkMemoItemFacts(memo, 0), 0);

    uint32_t* bits = linkMemoTypeBitmap(memo);
    ASSERT_NE(bits, nullptr);
    uint32_t any = 0;
    for (uint32_t w = 0; w < 0x10000 / 32; w++) any |= bits[w];
    EXPECT_EQ(any, 0u);
    linkMemoRelease(memo);

    EXPECT_EQ(linkMemoItemFacts(nullptr, 4), 0);
    EXPECT_FALSE(linkMemoHasPair(nullptr, LinkPairKind::ParametersInOrder, 1, 2));
    EXPECT_EQ(linkMemoTypeBitmap(nullptr), nullptr);
    EXPECT_EQ(linkMemoWork(nullptr), 0u);
    linkMemoAddItemFacts(nullptr, 4, kFactMemberName);  // no effect, no fault
    linkMemoRelease(nullptr);
}

}  // namespace

#include "core/class_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/guard_page.h"

namespace {

// Encodes each value as ULEB128: seven bits per byte, lowest first, with the high bit set while
// more follow. 0x100 becomes 0x80, 0x02. The do-while gives a zero its one byte.
std::vector<uint8_t> uleb(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        do {
            uint8_t b = v & 0x7f;
            v >>= 7;
            if (v != 0) b |= 0x80;
            out.push_back(b);
        } while (v != 0);
    }
    return out;
}

// The lists lie in the same block as the record, so one free releases everything.
struct RecordFree {
    void operator()(ClassDataRecord* r) const { std::free(r); }
};
using RecordPtr = std::unique_ptr<ClassDataRecord, RecordFree>;

TEST(ClassData, NullCursorGivesEmptyRecord) {
    const uint8_t* cur = nullptr;
    uint8_t dummy = 0;
    // With a null cursor the limit must not matter. The result is an empty record rather than
    // null, which keeps it distinct from a refusal.
    for (const uint8_t* limit : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(&dummy)}) {
        RecordPtr r(loadClassData(&cur, limit));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->counts.staticFieldsSize, 0u);
        EXPECT_EQ(r->counts.instanceFieldsSize, 0u);
        EXPECT_EQ(r->counts.directMethodsSize, 0u);
        EXPECT_EQ(r->counts.virtualMethodsSize, 0u);
        EXPECT_EQ(r->staticFieldList, nullptr);
        EXPECT_EQ(r->instanceFieldList, nullptr);
        EXPECT_EQ(r->directMethodList, nullptr);
        EXPECT_EQ(r->virtualMethodList, nullptr);
        EXPECT_EQ(cur, nullptr);
    }
}

TEST(ClassData, ZeroCountsMoveCursorByFour) {
    // 0xEE is within the limit but after the four counts, so a cursor beyond offset 4 would show
    // that too much was read.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0xEE};
    const uint8_t* cur = bytes.data();
    RecordPtr r(loadClassData(&cur, bytes.data() + bytes.size()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cur, bytes.data() + 4);
    EXPECT_EQ(r->staticFieldList, nullptr);
    EXPECT_EQ(r->virtualMethodList, nullptr);
}

TEST(ClassData, IndexesRestartPerListAndAcceptRepeats) {
    // 1 static, 1 instance, 3 direct, 1 virtual.
    std::vector<uint8_t> bytes = uleb({1, 1,   3,     1, 5,       0x8,  // static: diff 5
                                       5, 0x2,                          // instance: diff 5
                                       3, 0x1, 0x100,                   // direct: diffs 3, 0, 2
                                       0, 0x2, 0,     2, 0x10001, 0x2345, 7, 0x400, 0});  // virtual: diff 7
    const uint8_t* cur = bytes.data();
    RecordPtr r(loadClassData(&cur, bytes.data() + bytes.size()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cur, bytes.data() + bytes.size());
    EXPECT_EQ(r->staticFieldList[0].fieldIdx, 5u);
    EXPECT_EQ(r->staticFieldList[0].accessFlags, 0x8u);
    // The index is 5, not 10: the running sum does not carry over from the static list.
    EXPECT_EQ(r->instanceFieldList[0].fieldIdx, 5u);
    EXPECT_EQ(r->instanceFieldList[0].accessFlags, 0x2u);
    // The differences 3, 0 and 2 add up to 3, 3 and 5; the zero difference repeats an index.
    const uint32_t expectIdx[] = {3, 3, 5};
    const uint32_t expectFlags[] = {0x1, 0x2, 0x10001};
    const uint32_t expectCode[] = {0x100, 0, 0x2345};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r->directMethodList[i].methodIdx, expectIdx[i]) << i;
        EXPECT_EQ(r->directMethodList[i].accessFlags, expectFlags[i]) << i;
        EXPECT_EQ(r->directMethodList[i].codeOff, expectCode[i]) << i;
    }
    // A sum carried over from the direct list would give 12 here.
    EXPECT_EQ(r->virtualMethodList[0].methodIdx, 7u);
    EXPECT_EQ(r->virtualMethodList[0].accessFlags, 0x400u);

    // The lists lie inside the one block, in order, right after the header.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(r.get());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(r->staticFieldList), base + sizeof(ClassDataRecord));
    EXPECT_EQ(r->instanceFieldList, r->staticFieldList + 1);
    // Compared as byte addresses because the two lists have different element types.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(r->directMethodList),
              reinterpret_cast<const uint8_t*>(r->instanceFieldList + 1));
    EXPECT_EQ(r->virtualMethodList, r->directMethodList + 3);
}

TEST(ClassData, RunningIndexWraps) {
    // Two direct methods: the first difference gives 0xFFFFFFFF, and adding 2 to that wraps to 1
    // in 32 bits.
    std::vector<uint8_t> bytes = uleb({0, 0, 2, 0, 0xFFFFFFFF, 0, 0, 2, 0, 0});
    const uint8_t* cur = bytes.data();
    // A null limit with a non-null cursor still decodes the data.
    RecordPtr r(loadClassData(&cur, nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->directMethodList[0].methodIdx, 0xFFFFFFFFu);
    EXPECT_EQ(r->directMethodList[1].methodIdx, 1u);
}

TEST(ClassData, EntryReadersMoveNothingOnFailure) {
    std::vector<uint8_t> bytes = uleb({4, 0x81});
    // The encoding 0x04, 0x81, 0x01 loses its last byte and ends as 0x04, 0x81, 0x81, so the first
    // value is readable and the second never finishes.
    bytes.pop_back();
    bytes.push_back(0x81);  // second value continues onto the limit
    const uint8_t* cur = bytes.data();
    FieldEntry field = {111, 222};
    uint32_t running = 9;
    EXPECT_FALSE(readFieldEntry(&cur, bytes.data() + bytes.size(), &field, &running));
    // The first value could be read, so these hold only if the reader stores nothing until both
    // values have succeeded.
    EXPECT_EQ(cur, bytes.data());
    EXPECT_EQ(field.fieldIdx, 111u);
    EXPECT_EQ(running, 9u);
    MemberCounts counts = {1, 2, 3, 4};
    // Read as counts, the same bytes give 4 and then fail; the 1 already in the structure must
    // survive.
    EXPECT_FALSE(readMemberCounts(&cur, bytes.data() + bytes.size(), &counts));
    EXPECT_EQ(counts.staticFieldsSize, 1u);
    EXPECT_EQ(cur, bytes.data());
}

// Truncated and hostile class data, each in a buffer that ends at a guard page.
struct BadCase {
    // Becomes the suffix of the test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> hugeCounts() {
    // Each value takes five bytes, so the four counts fill the 20 bytes and leave none for
    // entries.
    std::vector<uint8_t> b = uleb({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    b.resize(20, 0);  // a 20-byte limit
    return b;
}

// A field entry needs at least two bytes and a method entry three. method_entry_cut therefore
// promises one method with only two bytes left. In the last case the two counts of 0x80000000 add
// up to 0 in 32 bits, so a sum that narrow would seem to fit.
const BadCase kBadCases[] = {
    // Three static fields promised, bytes for two.
    {"entries_truncated", uleb({3, 0, 0, 0, 1, 1, 1, 1})},
    {"method_entry_cut", uleb({0, 0, 1, 0, 1, 1})},
    // The counts fit the bytes left, but the second entry runs onto the limit.
    {"second_entry_runs_onto_limit", {0x02, 0x00, 0x00, 0x00, 0x81, 0x01, 0x01, 0x81}},
    {"counts_cut", {0x01, 0x01, 0x01}},
    {"count_runs_onto_limit", {0x00, 0x00, 0x00, 0x80}},
    {"four_huge_counts", hugeCounts()},
    {"counts_fit_only_as_u32_sum", uleb({0x80000000, 0x80000000, 0, 0})},
};

class ClassDataBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ClassDataBad, RefusedWithoutReadingPastLimit) {
    GuardedBuffer buf(GetParam().bytes);
    ASSERT_TRUE(buf.ok());
    const uint8_t* cur = buf.data();
    ClassDataRecord* r = loadClassData(&cur, buf.data() + buf.size());
    EXPECT_EQ(r, nullptr);
    // A failed expectation does not stop the test, so a record returned against expectation is
    // still freed; for null this does nothing.
    std::free(r);
}

INSTANTIATE_TEST_SUITE_P(ClassData, ClassDataBad, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& testCase) {
                             return testCase.param.name;
                         });

// Entries in their shortest encodings that end exactly at the limit: the
// up-front size test must not refuse them.
TEST(ClassData, ShortestEntriesEndingAtLimitAreRead) {
    // Four count bytes, two fields of two bytes and two methods of three make 14 bytes, the least
    // these counts allow.
    GuardedBuffer buf(uleb({1, 1, 1, 1, 4, 0, 6, 1, 2, 0, 0, 3, 0, 0}));
    ASSERT_TRUE(buf.ok());
    const uint8_t* cur = buf.data();
    const uint8_t* limit = buf.data() + buf.size();
    RecordPtr r(loadClassData(&cur, limit));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cur, limit);
    EXPECT_EQ(r->staticFieldList[0].fieldIdx, 4u);
    EXPECT_EQ(r->instanceFieldList[0].fieldIdx, 6u);
    EXPECT_EQ(r->instanceFieldList[0].accessFlags, 1u);
    EXPECT_EQ(r->directMethodList[0].methodIdx, 2u);
    EXPECT_EQ(r->virtualMethodList[0].methodIdx, 3u);
    EXPECT_EQ(r->virtualMethodList[0].codeOff, 0u);
}

// Through the image view: offsets at or past the image end give null, offset
// 0 the empty record, and valid data decodes bounded by the image end.
TEST(ClassData, ImageClassDataIsBoundedByImage) {
    // The six-byte item starts at 58 and so ends exactly at the image end, 64.
    std::vector<uint8_t> bytes(64, 0);
    std::vector<uint8_t> item = uleb({1, 0, 0, 0, 2, 1});
    std::copy(item.begin(), item.end(), bytes.begin() + 58);
    GuardedBuffer buf(bytes);
    ASSERT_TRUE(buf.ok());
    DexImage image = {};
    image.pBase = buf.data();
    image.imageLength = buf.size32();

    RecordPtr empty(loadImageClassData(&image, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->counts.staticFieldsSize, 0u);

    RecordPtr good(loadImageClassData(&image, 58));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->staticFieldList[0].fieldIdx, 2u);

    // From offset 60 the bytes 0, 0, 2, 1 read as counts for two direct methods and one virtual,
    // with no bytes left for them.
    EXPECT_EQ(loadImageClassData(&image, 60), nullptr);  // runs onto the guard page
    EXPECT_EQ(loadImageClassData(&image, 64), nullptr);
    EXPECT_EQ(loadImageClassData(&image, 0x7FFFFFF0), nullptr);
    // Taken as signed this offset would be -1 and pass for a small one, so the bound has to hold
    // for unsigned values.
    EXPECT_EQ(loadImageClassData(&image, 0xFFFFFFFF), nullptr);
}

}  // namespace

// Checks of encoded values, encoded arrays and annotations, through the item
// checks of encoded_array_item and annotation_item, on byte arrays that end
// just before a guard page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "unit/verify/item_checks_test_support.h"
#include "verify/encoded_values.h"

using namespace itemtest;

namespace {

// Feeds short hand-written byte rows to the item checks and compares the end offset they return,
// -1 for a refusal, and the exact log lines. A value's header byte holds its type in the low five
// bits and value_arg in the top three, so 0xE6 is type 6 with value_arg 7. The id counts behind
// the index checks are all 10, so 9 is the last valid index and 10 the first refused one. The line
// defined here is what an array logs when one of its values fails, so a failure deep in nested
// arrays repeats it once per enclosing array. Later tests cover ends past the image, nesting depth
// and the lower-level functions called directly.
const LogLine kBadArrayValue = error("Bogus encoded_array value\n");

// An encoded_array_item holding the given value bytes as its one value.
std::vector<uint8_t> one(std::vector<uint8_t> value) { return cat({{0x01}, value}); }

// Row lengths are signed because -1 marks a refusal; the cast also keeps the braced rows free of a
// narrowing conversion.
int64_t len(const std::vector<uint8_t>& v) { return static_cast<int64_t>(v.size()); }

// The nested array and the nested annotation each count as one of the sixteen values, whatever
// they hold, so the size byte stays 0x10.
TEST(EncodedArrayItem, AcceptedValues) {
    std::vector<uint8_t> everyType = {
        0x10,                                         // 16 values
        0x00, 0x7F,                                   // byte
        0x22, 0x01, 0x80,                             // short, 2 bytes
        0x03, 0x41,                                   // char
        0x64, 1,    2,    3,    4,                    // int, 4 bytes
        0xE6, 1,    2,    3,    4,    5,    6, 7, 8,  // long, 8 bytes
        0x70, 0,    0,    0x80, 0x3F,                 // float
        0x11, 0x40,                                   // double, 1 byte
        0x17, 0x09,                                   // string 9
        0x38, 0x09, 0x00,                             // type 9, 2 bytes
        0x19, 0x09, 0x1A, 0x09, 0x1B, 0x09,           // field, method, enum 9
        0x1C, 0x02, 0x3F, 0x1E,                       // array [true, null]
        0x1D, 0x02, 0x01, 0x03, 0x1F,                 // annotation type 2, name 3 = false
        0x1E, 0x3F,                                   // null, true
    };
    // The 0xAA behind the empty array must stay untouched, hence the end at 1. The long ends at
    // 10: one size byte, one header byte and eight payload bytes.
    runRows(itemCheckEncodedArrayItem,
            {
                {"true, null: three bytes in all", {0x02, 0x3F, 0x1E}, 3, {}},
                {"empty array", {0x00, 0xAA}, 1, {}},
                {"an array holding an empty array", {0x01, 0x1C, 0x00}, 3, {}},
                {"long with value_arg 7", one({0xE6, 1, 2, 3, 4, 5, 6, 7, 8}), 10, {}},
                {"every type", everyType, len(everyType), {}},
            });
}

TEST(EncodedArrayItem, NumericPayloadIsValueArgPlusOne) {
    // Every value_arg a numeric type allows takes value_arg + 1 payload bytes
    // (whatever they hold); the next allowed value_arg is refused.
    const struct {
        uint8_t type;
        // The longest payload is maxArg + 1 bytes. For the types with 7, the three bits of
        // value_arg can hold nothing larger, so no refusal exists.
        uint32_t maxArg;
        // The number in the text is the refused value_arg itself, not a byte count: type 0x02
        // allows 1 and is refused at 2 with size 0x2.
        const char* refusal;  // null: every value_arg is allowed
    } types[] = {
        {0x00, 0, "Bogus byte size 0x1\n"},
        {0x02, 1, "Bogus char/short size 0x2\n"},
        {0x03, 1, "Bogus char/short size 0x2\n"},
        {0x04, 3, "Bogus int/float size 0x4\n"},
        {0x10, 3, "Bogus int/float size 0x4\n"},
        {0x06, 7, nullptr},
        {0x11, 7, nullptr},
    };
    for (const auto& t : types) {
        for (uint32_t arg = 0; arg <= 7; arg++) {
            // Type 0x04 with arg 3 gives the header 0x64.
            std::vector<uint8_t> value = {static_cast<uint8_t>(t.type | (arg << 5))};
            value.insert(value.end(), arg + 1, 0xFF);
            // A null value after it shows where the payload ended.
            std::vector<uint8_t> bytes = cat({{0x02}, value, {0x1E}});
            std::string name = "type " + std::to_string(t.type) + " arg " + std::to_string(arg);
            // Type 0x04 with arg 3 builds 02 64 FF FF FF FF 1E, and the end must be 7. A payload
            // taken one byte too short or too long would put the null's header in the wrong place.
            if (arg <= t.maxArg) {
                runRow(itemCheckEncodedArrayItem, {name, bytes, len(bytes), {}});
            } else if (arg == t.maxArg + 1) {
                // Reached once per limited type, because the expected text names one number;
                // larger args are passed over. With maxArg 7 the loop ends before this branch, so
                // the null refusal is not used.
                runRow(itemCheckEncodedArrayItem, {name, bytes, -1, {error(t.refusal), kBadArrayValue}});
            }
        }
    }
}

TEST(EncodedArrayItem, OnlyTheValueTypesOfTheFormatAreAccepted) {
    // The sixteen codes of the format take the rules above; every other value
    // of the five type bits is refused, whatever its value_arg.
    const uint8_t valid[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x10, 0x11, 0x17,
                             0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    // Five bits give 32 codes; the sixteen not in the list are tested here.
    for (uint8_t type = 0; type < 32; type++) {
        if (std::find(std::begin(valid), std::end(valid), type) != std::end(valid)) continue;
        char line[40];
        std::snprintf(line, sizeof line, "Bogus value_type 0x%x\n", type);
        // The smallest and the largest value_arg stand for the whole range.
        for (uint8_t arg : std::vector<uint8_t>{0, 7}) {
            const uint8_t header = static_cast<uint8_t>(type | (arg << 5));
            // Eight bytes follow the header, enough for the payload that value_arg 7 would
            // announce, so the refusal has to come from the type and not from the end of the
            // image.
            runRow(itemCheckEncodedArrayItem, {"type " + std::to_string(type),
                                               one({header, 0, 0, 0, 0, 0, 0, 0, 0}),
                                               -1,
                                               {error(line), kBadArrayValue}});
        }
    }
}

// Broken value rules are logged as errors, while bad indices and ranges outside the image are
// warnings. An annotation inside an array adds no line of its own, whereas each enclosing array
// adds one, which is why the nested array row expects the array line twice.
TEST(EncodedArrayItem, RefusedValues) {
    // In {0x02, 0x64, 0x01} the int's four payload bytes are skipped without being read, so the
    // first value passes and the next header is looked for at offset 6, past the three-byte image.
    // The lone 0x80 fails earlier: its continuation bit asks for another size byte, no value is
    // reached, and the array line is absent.
    runRows(
        itemCheckEncodedArrayItem,
        {
            {"byte with value_arg 1",
             one({0x20, 0x00, 0x00}),
             -1,
             {error("Bogus byte size 0x1\n"), kBadArrayValue}},
            {"short with value_arg 2",
             one({0x42, 0, 0, 0}),
             -1,
             {error("Bogus char/short size 0x2\n"), kBadArrayValue}},
            {"int with value_arg 4",
             one({0x84, 0, 0, 0, 0, 0}),
             -1,
             {error("Bogus int/float size 0x4\n"), kBadArrayValue}},
            {"float with value_arg 7",
             one({0xF0, 0}),
             -1,
             {error("Bogus int/float size 0x7\n"), kBadArrayValue}},
            {"value type 1", one({0x01}), -1, {error("Bogus value_type 0x1\n"), kBadArrayValue}},
            {"value type 0x16", one({0x16}), -1, {error("Bogus value_type 0x16\n"), kBadArrayValue}},
            {"boolean with value_arg 2",
             one({0x5F}),
             -1,
             {error("Bogus boolean value_arg 0x2\n"), kBadArrayValue}},
            {"null with value_arg 1", one({0x3E}), -1, {error("Bogus null value_arg 0x1\n"), kBadArrayValue}},
            {"string with value_arg 4",
             one({0x97, 0, 0, 0, 0, 0}),
             -1,
             {error("Bogus string size 0x4\n"), kBadArrayValue}},
            {"type with value_arg 4",
             one({0x98, 0, 0, 0, 0, 0}),
             -1,
             {error("Bogus type size 0x4\n"), kBadArrayValue}},
            {"enum with value_arg 5",
             one({0xBB, 0, 0, 0, 0, 0, 0}),
             -1,
             {error("Bogus field/enum size 0x5\n"), kBadArrayValue}},
            {"method with value_arg 4",
             one({0x9A, 0, 0, 0, 0, 0}),
             -1,
             {error("Bogus method size 0x4\n"), kBadArrayValue}},
            {"array with value_arg 1",
             one({0x3C, 0x00}),
             -1,
             {error("Bogus array value_arg 0x1\n"), kBadArrayValue}},
            {"annotation with value_arg 1",
             one({0x3D, 0x00, 0x00}),
             -1,
             {error("Bogus annotation value_arg 0x1\n"), kBadArrayValue}},
            {"string index equal to the count",
             one({0x17, 0x0A}),
             -1,
             {warn("Bad index: idx(10) > state->pHeader->stringIdsSize(10)\n"), kBadArrayValue}},
            {"enum bounded by the field count",
             one({0x3B, 0x0A, 0x00}),
             -1,
             {warn("Bad index: idx(10) > state->pHeader->fieldIdsSize(10)\n"), kBadArrayValue}},
            {"type index four bytes",
             one({0x78, 0x0A, 0, 0, 0}),
             -1,
             {warn("Bad index: idx(10) > state->pHeader->typeIdsSize(10)\n"), kBadArrayValue}},
            {"method index",
             one({0x1A, 0xFF}),
             -1,
             {warn("Bad index: idx(255) > state->pHeader->methodIdsSize(10)\n"), kBadArrayValue}},
            {"nested [[byte size 1]]",
             {0x01, 0x1C, 0x01, 0x20, 0x00},
             -1,
             {error("Bogus byte size 0x1\n"), kBadArrayValue, kBadArrayValue}},
            {"annotation inside an array adds no line",
             one({0x1D, 0x01, 0x01, 0x03, 0x20, 0x00}),
             -1,
             {error("Bogus byte size 0x1\n"), kBadArrayValue}},
            {"size runs off the image", {0x80}, -1, {error("Bogus encoded_array size\n")}},
            {"string index bytes past the image",
             one({0x77, 0x01}),
             -1,
             {warn("Bad offset range for data..data + size: 0x2..0x6\n"), kBadArrayValue}},
            {"second header past a skipped payload",
             {0x02, 0x64, 0x01},
             -1,
             {warn("Bad offset range for data..data + 1: 0x6..0x7\n"), kBadArrayValue}},
            {"header byte missing",
             {0x01},
             -1,
             {warn("Bad offset range for data..data + 1: 0x1..0x2\n"), kBadArrayValue}},
        });
}

TEST(EncodedArrayItem, LastPayloadPastTheEndIsLeftToTheWalker) {
    // The numeric payload is not read: the item's end lies past the image, and
    // the walker refuses it.
    GuardedImage image(one({0xE6, 1, 2}));
    ASSERT_TRUE(image.ok());
    CapturedLog log;
    const uint8_t* end = itemCheckEncodedArrayItem(image.state(), image.at(0));
    ASSERT_NE(end, nullptr);
    // One size byte, one header byte and eight announced payload bytes make 10, although the image
    // holds four bytes.
    EXPECT_EQ(image.offsetOf(end), 10);
    // The log stays empty, so a caller has to compare the returned end with the image limit
    // itself; a non-null result alone does not mean that the item fits.
    EXPECT_TRUE(log.lines().empty());
}

// An item is a visibility byte, a type index, an element count and then name and value pairs.
// Names must rise strictly, so an equal name is refused like a lower one. In the last row the int
// payload covers offsets 5 to 8, and the second name is looked for at 9 in a six-byte image.
TEST(AnnotationItem, Checks) {
    runRows(itemCheckAnnotation,
            {
                {"runtime, two ordered elements", {0x01, 0x02, 0x02, 0x03, 0x1F, 0x05, 0x00, 0x07}, 8, {}},
                {"build, no elements", {0x00, 0x02, 0x00}, 3, {}},
                {"system visibility", {0x02, 0x02, 0x00}, 3, {}},
                {"visibility 3", {0x03, 0x02, 0x00}, -1, {error("Bogus annotation visibility: 0x3\n")}},
                {"same name twice",
                 {0x01, 0x02, 0x02, 0x05, 0x1E, 0x05, 0x1E},
                 -1,
                 {error("Out-of-order encoded_annotation name_idx: 0x5 then 0x5\n")}},
                {"names descending",
                 {0x01, 0x02, 0x02, 0x06, 0x1E, 0x05, 0x1E},
                 -1,
                 {error("Out-of-order encoded_annotation name_idx: 0x6 then 0x5\n")}},
                {"failing element value: its own line only",
                 {0x01, 0x02, 0x01, 0x05, 0x20, 0x00},
                 -1,
                 {error("Bogus byte size 0x1\n")}},
                {"type index equal to the count",
                 {0x01, 0x0A, 0x00},
                 -1,
                 {warn("Bad index: idx(10) > state->pHeader->typeIdsSize(10)\n")}},
                {"name index equal to the count",
                 {0x01, 0x02, 0x01, 0x0A, 0x1E},
                 -1,
                 {warn("Bad index: idx(10) > state->pHeader->stringIdsSize(10)\n")}},
                {"type cut", {0x01, 0x80}, -1, {error("Bogus encoded_annotation type_idx\n")}},
                {"size cut", {0x01, 0x02}, -1, {error("Bogus encoded_annotation size\n")}},
                {"name cut", {0x01, 0x02, 0x01}, -1, {error("Bogus encoded_annotation name_idx\n")}},
                {"name after a skipped payload past the end",
                 {0x01, 0x02, 0x02, 0x03, 0x64, 0x01},
                 -1,
                 {error("Bogus encoded_annotation name_idx\n")}},
            });
}

TEST(AnnotationItem, AtTheImageEnd) {
    Row row{"visibility byte past the image",
            {0x01},
            -1,
            {warn("Bad offset range for data..data + 1: 0x1..0x2\n")}};
    // The item starts where the one-byte image ends, so even the visibility byte is missing.
    row.at = 1;
    runRow(itemCheckAnnotation, row);
}

TEST(EncodedValues, NestingIsBounded) {
    // An array holding an array holding ... `levels` deep, then null.
    auto nested = [](size_t levels) {
        // The item's own array is not counted as a level: nested(2) is 01 1C 01 1C 01 1E.
        std::vector<uint8_t> bytes = {0x01};
        for (size_t i = 0; i < levels; i++) bytes.insert(bytes.end(), {0x1C, 0x01});
        bytes.push_back(0x1E);
        return bytes;
    };
    std::vector<uint8_t> deepest = nested(kMaxEncodedValueDepth);
    runRow(itemCheckEncodedArrayItem, {"256 nested arrays", deepest, len(deepest), {}});

    std::vector<LogLine> refused = {error("Encoded value nesting too deep\n")};
    // The innermost array is refused before it is walked. The 256 arrays around it and the item's
    // own array each add their line on the way out, 257 in all, after the depth error.
    refused.insert(refused.end(), kMaxEncodedValueDepth + 1, kBadArrayValue);
    runRow(itemCheckEncodedArrayItem, {"257 nested arrays", nested(kMaxEncodedValueDepth + 1), -1, refused});

    // A million levels: refused at the bound, no stack overflow.
    GuardedImage image(nested(1000000));
    ASSERT_TRUE(image.ok());
    CapturedLog log;
    EXPECT_EQ(itemCheckEncodedArrayItem(image.state(), image.at(0)), nullptr);
    // front() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front(), error("Encoded value nesting too deep\n"));

    // Annotations nest through their element values and count the same way.
    std::vector<uint8_t> annotations = {0x01, 0x02, 0x00};  // visibility, type, size 0
    // 300 rounds go well past the bound of 256.
    for (size_t i = 0; i < 300; i++) {
        std::vector<uint8_t> wrapped = {0x01, 0x02, 0x01, 0x03, 0x1D};
        // A nested annotation has no visibility byte, so the first byte of the previous item is
        // left out. The first round gives 01 02 01 03 1D 02 00.
        wrapped.insert(wrapped.end(), annotations.begin() + 1, annotations.end());
        annotations = wrapped;
    }
    CapturedLog log2;
    GuardedImage deep(annotations);
    EXPECT_EQ(itemCheckAnnotation(deep.state(), deep.at(0)), nullptr);
    // Annotations add no line while the refusal travels outwards, so the depth error stands alone,
    // unlike in the array case.
    EXPECT_EQ(log2.lines(), std::vector<LogLine>{error("Encoded value nesting too deep\n")});
}

// The seven bytes serve several overlapping readings: string index 5 at offset 1, the array [null,
// byte 2] at 3, an annotation at 6 that ends after its type, and a two-byte index at 5.
TEST(EncodedValues, DirectCalls) {
    GuardedImage image({0x00, 0x17, 0x05, 0x02, 0x1E, 0x00, 0x02});
    ASSERT_TRUE(image.ok());
    CapturedLog log;
    EXPECT_EQ(checkEncodedValue(image.state(), image.at(1)), image.at(3));
    EXPECT_EQ(checkEncodedArray(image.state(), image.at(3)), image.at(7));
    EXPECT_EQ(checkEncodedAnnotation(image.state(), image.at(6)), nullptr);  // size missing
    const uint8_t* cursor = image.at(5);
    uint32_t value = 0;
    EXPECT_TRUE(readLeIndex(image.state(), &cursor, 2, &value));
    // The low byte comes first: 00 02 reads as 0x0200.
    EXPECT_EQ(value, 0x0200u);
    EXPECT_EQ(cursor, image.at(7));
    EXPECT_FALSE(readLeIndex(image.state(), &cursor, 1, &value));
    // A failed read leaves the cursor where it was.
    EXPECT_EQ(cursor, image.at(7));
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{error("Bogus encoded_annotation size\n"),
                                    warn("Bad offset range for data..data + size: 0x7..0x8\n")}));
}

}  // namespace

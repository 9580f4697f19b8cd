// Item checks of the index records, type lists, annotation offset lists and
// annotations directories, run directly on small byte arrays.
#include <gtest/gtest.h>

#include "unit/verify/item_checks_test_support.h"

using namespace itemtest;

namespace {

// Hand-laid byte records go through runRows, which gives each row a fresh image, calls the check
// once, and compares the end offset and the whole log. An accepted row expects the offset just
// past the item and no lines. A refused row expects -1 and at most one line, because a check stops
// at its first failure. badIndex builds the index refusals, while range refusals are spelled out
// with image offsets. Unless a row sets its own values, the item starts at offset 0 and the header
// counts are 10.
const char kTypeCount[] = "(state->pHeader->typeIdsSize)";
const char kStringCount[] = "(state->pHeader->stringIdsSize)";

// The value and bound are printed in decimal, and the text has ">" even when the two are equal:
// index 10 against a count of 10 is refused with "(10) > ...(10)", so the highest index accepted
// is 9.
std::string badIndex(const std::string& field, uint32_t value, const std::string& count, uint32_t bound) {
    return "Bad index: " + field + "(" + std::to_string(value) + ") > " + count + "(" +
           std::to_string(bound) + ")\n";
}

TEST(ItemCheckIndexRecords, TypeAndProtoIds) {
    runRows(
        itemCheckTypeId,
        {
            {"descriptor below the count", u32(9), 4, {}},
            {"descriptor equal to the count",
             u32(10),
             -1,
             {warn(badIndex("(item->descriptorIdx)", 10, kStringCount, 10))}},
            {"record cut short", {1, 0, 0}, -1, {warn("Bad offset range for item..item + 1: 0x0..0x4\n")}},
        });
    // The valid row's third word, 0x1234, points far outside its 12-byte image and still passes:
    // this check bounds the two indexes but does not follow the offset. The last row holds 4 + 4 +
    // 3 = 11 bytes, one short of the record.
    runRows(itemCheckProtoId, {
                                  {"valid", cat({u32(1), u32(2), u32(0x1234)}), 12, {}},
                                  {"shorty out of range",
                                   cat({u32(10), u32(2), u32(0)}),
                                   -1,
                                   {warn(badIndex("(item->shortyIdx)", 10, kStringCount, 10))}},
                                  {"return type out of range",
                                   cat({u32(1), u32(11), u32(0)}),
                                   -1,
                                   {warn(badIndex("(item->returnTypeIdx)", 11, kTypeCount, 10))}},
                                  {"11 bytes of image",
                                   cat({u32(1), u32(2), zeros(3)}),
                                   -1,
                                   {warn("Bad offset range for item..item + 1: 0x0..0xc\n")}},
                              });
}

// In "class checked first" all three indexes are out of range, yet just the class line is
// expected, which pins the order of the tests. A name of 0xFFFFFFFF gets no special meaning here
// and is refused like any large index.
TEST(ItemCheckIndexRecords, FieldAndMethodIds) {
    runRows(itemCheckFieldId, {
                                  {"type one below the count", cat({u16(0), u16(9), u32(0)}), 8, {}},
                                  {"type equal to the count",
                                   cat({u16(0), u16(10), u32(0)}),
                                   -1,
                                   {warn(badIndex("(item->typeIdx)", 10, kTypeCount, 10))}},
                                  {"class checked first",
                                   cat({u16(12), u16(10), u32(99)}),
                                   -1,
                                   {warn(badIndex("(item->classIdx)", 12, kTypeCount, 10))}},
                                  {"name out of range",
                                   cat({u16(0), u16(0), u32(0xFFFFFFFF)}),
                                   -1,
                                   {warn(badIndex("(item->nameIdx)", 0xFFFFFFFF, kStringCount, 10))}},
                              });
    // With just 3 protos, index 3 is the first one refused. The lower count also differs from the
    // type and string counts, so the expected line shows which count was used.
    Counts fewProtos;
    fewProtos.protos = 3;
    Row protoAndName{"proto and name both out of range: only the proto line",
                     cat({u16(1), u16(3), u32(50)}),
                     -1,
                     {warn(badIndex("(item->protoIdx)", 3, "(state->pHeader->protoIdsSize)", 3))}};
    // Set after construction because counts is the last member of Row, behind the offset that
    // keeps its default of 0.
    protoAndName.counts = fewProtos;
    runRows(itemCheckMethodId, {
                                   {"valid", cat({u16(1), u16(2), u32(3)}), 8, {}},
                                   protoAndName,
                               });
}

TEST(ItemCheckIndexRecords, ClassDefs) {
    auto def = [](uint32_t cls, uint32_t super, uint32_t source) {
        // The seventh word, 0xFFFFFF, lies well past the 32-byte image. The first row is accepted
        // all the same, so the check leaves that offset unfollowed.
        return cat({u32(cls), u32(1), u32(super), u32(0), u32(source), u32(0), u32(0xFFFFFF), u32(0)});
    };
    std::vector<uint8_t> cut = def(1, 2, 3);
    cut.pop_back();
    // Only 0xFFFFFFFF stands for an absent superclass or source file. One less, 0xFFFFFFFE, is an
    // ordinary index and fails against the count of 10.
    runRows(itemCheckClassDef,
            {
                {"no superclass and no source file", def(2, 0xFFFFFFFF, 0xFFFFFFFF), 32, {}},
                {"superclass 0xFFFFFFFE",
                 def(2, 0xFFFFFFFE, 0xFFFFFFFF),
                 -1,
                 {warn(badIndex("(item->superclassIdx)", 4294967294u, kTypeCount, 10))}},
                {"class out of range",
                 def(10, 1, 1),
                 -1,
                 {warn(badIndex("(item->classIdx)", 10, kTypeCount, 10))}},
                {"source file out of range",
                 def(1, 2, 10),
                 -1,
                 {warn(badIndex("(item->sourceFileIdx)", 10, kStringCount, 10))}},
                {"31 bytes", cut, -1, {warn("Bad offset range for item..item + 1: 0x0..0x20\n")}},
            });
}

// The end is 4 + 2 * size, so three entries end at 10 and the two padding bytes are not counted.
// The head range is 8 bytes even for an empty list, hence the refusal of a 4-byte image. For size
// 0x7FFFFFFF the entries take 0xFFFFFFFE bytes, and 4 more wraps to the 0x2 in the expected line;
// size 0x80000000 would need 2^32 bytes and is refused silently.
TEST(ItemCheckLists, TypeLists) {
    runRows(itemCheckTypeList,
            {
                {"three entries end at +10", cat({u32(3), u16(1), u16(2), u16(9), zeros(2)}), 10, {}},
                {"empty list ends at +4 but needs 8 bytes", cat({u32(0), zeros(4)}), 4, {}},
                {"empty list with 4 bytes of image",
                 u32(0),
                 -1,
                 {warn("Bad offset range for pTypeList..pTypeList + 1: 0x0..0x8\n")}},
                {"one entry, 6 bytes of image",
                 cat({u32(1), u16(1)}),
                 -1,
                 {warn("Bad offset range for pTypeList..pTypeList + 1: 0x0..0x8\n")}},
                {"top bit of the size: no line of its own", cat({u32(0x80000000), zeros(4)}), -1, {}},
                {"largest size runs off the image",
                 cat({u32(0x7FFFFFFF), zeros(4)}),
                 -1,
                 {warn("Bad offset range for pType: 0x4..0x2\n")}},
                {"entry equal to the count",
                 cat({u32(2), u16(3), u16(10)}),
                 -1,
                 {warn(badIndex("(pType->typeIdx)", 10, kTypeCount, 10))}},
            });
}

// Entries are 4 bytes wide, so 0x40000000 of them need exactly 2^32 bytes and are refused without
// a line. One fewer takes 0xFFFFFFFC bytes, and the end 4 + 0xFFFFFFFC wraps to 0x0. The entries
// 0x100 and 0x200 lie outside the 12-byte image and still pass.
TEST(ItemCheckLists, AnnotationSetsAndRefLists) {
    runRows(
        itemCheckAnnotationSet,
        {
            {"two entries", cat({u32(2), u32(0x100), u32(0x200)}), 12, {}},
            {"empty set needs 8 bytes", u32(0), -1, {warn("Bad offset range for set..set + 1: 0x0..0x8\n")}},
            {"size 0x40000000: no line of its own", cat({u32(0x40000000), zeros(4)}), -1, {}},
            {"size 0x3FFFFFFF reaches the entry range",
             cat({u32(0x3FFFFFFF), zeros(4)}),
             -1,
             {warn("Bad offset range for item: 0x4..0x0\n")}},
        });
    // Three entries claim 4 + 3 * 4 = 0x10 bytes, but the image holds 12, so the range is refused
    // before an entry matters.
    runRows(itemCheckAnnotationSetRefList,
            {
                {"a zero entry", cat({u32(1), u32(0)}), 8, {}},
                {"head cut", u32(1), -1, {warn("Bad offset range for list..list + 1: 0x0..0x8\n")}},
                {"entries run off the image",
                 cat({u32(3), u32(0), u32(0)}),
                 -1,
                 {warn("Bad offset range for item: 0x4..0x10\n")}},
            });
}

// The counts are written as given and not derived from indexes, so a row can claim more entries
// than it holds. Indexes run through the field, method and parameter lists in that order.
std::vector<uint8_t> directory(uint32_t fields, uint32_t methods, uint32_t params,
                               std::vector<uint32_t> indexes) {
    std::vector<uint8_t> out = cat({u32(0), u32(fields), u32(methods), u32(params)});
    for (uint32_t idx : indexes) {
        // Each entry is 8 bytes: the index, then an offset of 0x40 that lies past the end of the
        // accepted images.
        std::vector<uint8_t> entry = cat({u32(idx), u32(0x40)});
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

// Indexes must rise strictly within a list, so 3, 3 is refused, but the comparison restarts with
// each list: 5, 2, 2 passes as one entry in each, ending at 16 + 3 * 8 = 40. Order failures are
// logged as errors, bound and range failures as warnings. Three claimed parameter entries end at
// 0x28 while the two present end at 0x20.
TEST(ItemCheckLists, AnnotationsDirectories) {
    runRows(itemCheckAnnotationsDirectory,
            {
                {"all lists empty", directory(0, 0, 0, {}), 16, {}},
                {"two method entries right after the head", directory(0, 2, 0, {1, 4}), 32, {}},
                {"order is per list", directory(1, 1, 1, {5, 2, 2}), 40, {}},
                {"field entries 3, 3",
                 directory(2, 0, 0, {3, 3}),
                 -1,
                 {error("Out-of-order field_idx: 0x3 then 0x3\n")}},
                {"bound before order",
                 directory(2, 0, 0, {10, 1}),
                 -1,
                 {warn(badIndex("(item->fieldIdx)", 10, "(state->pHeader->fieldIdsSize)", 10))}},
                {"parameter entries 5, 2",
                 directory(0, 0, 2, {5, 2}),
                 -1,
                 {error("Out-of-order method_idx: 0x5 then 0x2\n")}},
                {"method entry out of range",
                 directory(0, 1, 0, {10}),
                 -1,
                 {warn(badIndex("(item->methodIdx)", 10, "(state->pHeader->methodIdsSize)", 10))}},
                {"list count 0x20000000: no line of its own", directory(0x20000000, 0, 0, {}), -1, {}},
                {"entries past the image",
                 directory(0, 0, 3, {1, 2}),
                 -1,
                 {warn("Bad offset range for item: 0x10..0x28\n")}},
                {"head cut",
                 std::vector<uint8_t>(12, 0),
                 -1,
                 {warn("Bad offset range for item..item + 1: 0x0..0x10\n")}},
            });
}

// An item at 0 cannot show whether offsets are counted from the image or from the item. Here the
// 4-byte record at 8 must be reported as 0x8..0xc.
TEST(ItemCheckIndexRecords, ItemAtAnOffsetReportsImageOffsets) {
    Row row{"type_id at 8 of a 10-byte image",
            cat({zeros(8), u16(1)}),
            -1,
            {warn("Bad offset range for item..item + 1: 0x8..0xc\n")}};
    row.at = 8;
    runRow(itemCheckTypeId, row);
}

}  // namespace

// Item checks of string data and class data, run directly on small byte
// arrays that end just before a guard page.
#include <gtest/gtest.h>

#include "unit/verify/item_checks_test_support.h"

using namespace itemtest;

namespace {

TEST(ItemCheckStringData, ValidTexts) {
    runRows(itemCheckStringData,
            {
                {"empty text", {0x00, 0x00}, 2, {}},
                {"one ASCII unit", {0x01, 0x41, 0x00}, 3, {}},
                {"C0 80 is U+0000, one unit", {0x01, 0xC0, 0x80, 0x00}, 4, {}},
                {"two-byte e acute", {0x01, 0xC3, 0xA9, 0x00}, 4, {}},
                {"E0 A0 80 is U+0800", {0x01, 0xE0, 0xA0, 0x80, 0x00}, 5, {}},
                {"surrogate pair counts two units", {0x02, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x00}, 8, {}},
                {"lone surrogate passes", {0x01, 0xED, 0xB8, 0x80, 0x00}, 5, {}},
                {"five-byte size with a small top byte", {0x80, 0x80, 0x80, 0x80, 0x00, 0x00}, 6, {}},
                {"bytes after the terminator are not read", {0x01, 0x41, 0x00, 0xFF}, 3, {}},
            });
}

TEST(ItemCheckStringData, RefusedTexts) {
    runRows(
        itemCheckStringData,
        {
            {"shorter than its size",
             {0x02, 0x61, 0x00},
             -1,
             {error("String shorter than indicated utf16_size 0x2\n")}},
            {"longer than its size",
             {0x01, 0x61, 0x62, 0x00},
             -1,
             {error("String longer than indicated utf16_size 0x1\n")}},
            {"overlong two-byte form",
             {0x02, 0xC1, 0x81, 0x62, 0x00},
             -1,
             {error("Illegal representation for value 41\n")}},
            {"overlong three-byte zero",
             {0x01, 0xE0, 0x80, 0x80, 0x00},
             -1,
             {error("Illegal representation for value 0\n")}},
            {"bad continuation byte",
             {0x02, 0xC2, 0x41, 0x00},
             -1,
             {error("Illegal continuation byte 0x41\n")}},
            {"bad third byte",
             {0x01, 0xE0, 0xA0, 0x7F, 0x00},
             -1,
             {error("Illegal continuation byte 0x7f\n")}},
            {"four-byte lead", {0x01, 0xF0, 0x00}, -1, {error("Illegal start byte 0xf0\n")}},
            {"continuation byte as lead", {0x01, 0x80, 0x00}, -1, {error("Illegal start byte 0x80\n")}},
            {"fifth size byte above 0x0F",
             {0x80, 0x80, 0x80, 0x80, 0x10, 0x00},
             -1,
             {error("Bogus utf16_size\n")}},
            {"size runs to the image end", {0x80, 0x80}, -1, {error("Bogus utf16_size\n")}},
            {"terminator cut off", {0x01, 0x41}, -1, {error("String data would go beyond end-of-file\n")}},
            {"continuation byte cut off",
             {0x01, 0xE0, 0xA0},
             -1,
             {error("String data would go beyond end-of-file\n")}},
            {"text cut off", {0x03, 0x41}, -1, {error("String data would go beyond end-of-file\n")}},
        });
}

// A class_data_item from ULEB-encodable small numbers and 2-byte code offsets.
std::vector<uint8_t> uleb(uint32_t v) {
    std::vector<uint8_t> out;
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        if (v != 0) b |= 0x80;
        out.push_back(b);
    } while (v != 0);
    return out;
}

struct Member {
    uint32_t idxDiff;
    uint32_t flags;
    uint32_t codeOff;  // methods only
};

std::vector<uint8_t> classData(std::vector<Member> staticFields, std::vector<Member> instanceFields,
                               std::vector<Member> direct, std::vector<Member> virtuals) {
    std::vector<uint8_t> out = cat(
        {uleb(static_cast<uint32_t>(staticFields.size())), uleb(static_cast<uint32_t>(instanceFields.size())),
         uleb(static_cast<uint32_t>(direct.size())), uleb(static_cast<uint32_t>(virtuals.size()))});
    for (const auto* list : {&staticFields, &instanceFields}) {
        for (const Member& m : *list) out = cat({out, uleb(m.idxDiff), uleb(m.flags)});
    }
    for (const auto* list : {&direct, &virtuals}) {
        for (const Member& m : *list) {
            out = cat({out, uleb(m.idxDiff), uleb(m.flags), uleb(m.codeOff)});
        }
    }
    return out;
}

int64_t size(const std::vector<uint8_t>& bytes) { return static_cast<int64_t>(bytes.size()); }

TEST(ItemCheckClassData, AcceptedMembers) {
    std::vector<uint8_t> empty = classData({}, {}, {}, {});
    std::vector<uint8_t> full =
        classData({{1, ACC_STATIC | ACC_FINAL, 0}, {0, ACC_STATIC, 0}},  // a repeated index passes
                  {{5, ACC_PRIVATE | ACC_VOLATILE, 0}},
                  {{2, ACC_PUBLIC | ACC_CONSTRUCTOR, 0x100}, {1, ACC_PRIVATE | ACC_STATIC | 0x100, 0}},
                  {{0, 0x121, 0}, {1, 0x20001, 0x200}, {1, 0x401, 0}, {1, ACC_PUBLIC | ACC_ABSTRACT, 0}});
    runRows(itemCheckClassData, {
                                    {"all counts zero", empty, 4, {}},
                                    {"every list populated", cat({full, {0xEE}}), size(full), {}},
                                });
}

TEST(ItemCheckClassData, RefusedMembers) {
    Counts seven;
    seven.methods = 7;
    Row methodBound{"direct method index equal to the count",
                    classData({}, {}, {{7, ACC_PRIVATE, 0x80}}, {}),
                    -1,
                    {warn("Bad index: method->methodIdx(7) > state->pHeader->methodIdsSize(7)\n"),
                     error("Trouble with direct methods\n")}};
    methodBound.counts = seven;
    runRows(itemCheckClassData,
            {
                {"static-list field without ACC_STATIC",
                 classData({{0, ACC_PUBLIC, 0}}, {}, {}, {}),
                 -1,
                 {error("Field in wrong list @ 0\n"), error("Trouble with static fields\n")}},
                {"instance field with flag 0x20: no summary",
                 classData({}, {{0, 0x21, 0}}, {}, {}),
                 -1,
                 {error("Bogus field access flags 21 @ 0\n")}},
                {"instance field with ACC_STATIC",
                 classData({}, {{0, 0x8, 0}, {1, 0x8, 0}}, {}, {}),
                 -1,
                 {error("Field in wrong list @ 0\n")}},
                {"field index past the count after delta decoding",
                 classData({{4, 0x8, 0}, {6, 0x8, 0}}, {}, {}, {}),
                 -1,
                 {warn("Bad index: field->fieldIdx(10) > state->pHeader->fieldIdsSize(10)\n"),
                  error("Trouble with static fields\n")}},
                {"direct list holds a public method",
                 classData({}, {}, {{0, ACC_PUBLIC, 0x80}}, {}),
                 -1,
                 {error("Method in wrong list @ 0\n"), error("Trouble with direct methods\n")}},
                {"virtual constructor",
                 classData({}, {}, {}, {{0, ACC_PUBLIC | ACC_CONSTRUCTOR, 0x80}}),
                 -1,
                 {error("Method in wrong list @ 0\n"), error("Trouble with virtual methods\n")}},
                {"synchronized without native",
                 classData({}, {}, {}, {{0, 0x21, 0x80}}),
                 -1,
                 {error("Bogus method access flags 21 @ 0\n"), error("Trouble with virtual methods\n")}},
                {"interface flag on a method",
                 classData({}, {}, {}, {{0, 0x201, 0x80}}),
                 -1,
                 {error("Bogus method access flags 201 @ 0\n"), error("Trouble with virtual methods\n")}},
                {"abstract with code",
                 classData({}, {}, {}, {{0, 0x401, 0x100}}),
                 -1,
                 {error("Unexpected non-zero code_off 0x100 for access_flags 401\n"),
                  error("Trouble with virtual methods\n")}},
                {"concrete without code, second entry",
                 classData({}, {}, {}, {{0, 0x1, 0x80}, {1, 0x1, 0}}),
                 -1,
                 {error("Unexpected zero code_off for access_flags 1\n"),
                  error("Trouble with virtual methods\n")}},
                methodBound,
                {"instance field index equal to the count: entry line only",
                 classData({}, {{10, ACC_PUBLIC, 0}}, {}, {}),
                 -1,
                 {warn("Bad index: field->fieldIdx(10) > state->pHeader->fieldIdsSize(10)\n")}},
                {"virtual method index equal to the count",
                 classData({}, {}, {}, {{10, 0x1, 0x80}}),
                 -1,
                 {warn("Bad index: method->methodIdx(10) > state->pHeader->methodIdsSize(10)\n"),
                  error("Trouble with virtual methods\n")}},
                // Per entry: index bound, then the list, then the flag mask, then code_off.
                {"static field with flag 0x20 but not ACC_STATIC: the list first",
                 classData({{0, 0x20, 0}}, {}, {}, {}),
                 -1,
                 {error("Field in wrong list @ 0\n"), error("Trouble with static fields\n")}},
                {"instance field with ACC_ANNOTATION",
                 classData({}, {{0, 0x2000, 0}}, {}, {}),
                 -1,
                 {error("Bogus field access flags 2000 @ 0\n")}},
                {"instance field with a flag above 0x8000, second entry",
                 classData({}, {{0, ACC_ENUM, 0}, {1, 0x10000, 0}}, {}, {}),
                 -1,
                 {error("Bogus field access flags 10000 @ 1\n")}},
                {"Miranda flag before the zero code_off",
                 classData({}, {}, {}, {{0, 0x8001, 0}}),
                 -1,
                 {error("Bogus method access flags 8001 @ 0\n"), error("Trouble with virtual methods\n")}},
                {"flag 0x40000 on a direct method",
                 classData({}, {}, {{0, 0x40002, 0x80}}, {}),
                 -1,
                 {error("Bogus method access flags 40002 @ 0\n"), error("Trouble with direct methods\n")}},
                {"native direct method with code",
                 classData({}, {}, {{0, 0x108, 0x80}}, {}),
                 -1,
                 {error("Unexpected non-zero code_off 0x80 for access_flags 108\n"),
                  error("Trouble with direct methods\n")}},
                {"entries cut off by the image end",
                 {0x00, 0x00, 0x01, 0x00, 0x00, 0x02},
                 -1,
                 {error("Unable to parse class_data_item\n")}},
                {"counts cut off", {0x01, 0x01, 0x01}, -1, {error("Unable to parse class_data_item\n")}},
            });
}

TEST(ItemCheckClassData, HugeCountsAreRefusedBeforeAllocation) {
    // 0x15555555 direct methods would wrap a 32-bit record size; three valid
    // entries follow. The loader refuses the counts against the bytes left.
    std::vector<uint8_t> bytes =
        cat({{0x00, 0x00}, uleb(0x15555555), {0x00}, {0x00, 0x02, 0x10, 0x01, 0x02, 0x10, 0x01, 0x02, 0x10}});
    runRow(itemCheckClassData,
           {"counts (0, 0, 0x15555555, 0)", bytes, -1, {error("Unable to parse class_data_item\n")}});
    std::vector<uint8_t> all = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F,
                                0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    runRow(itemCheckClassData,
           {"four counts 0xFFFFFFFF", all, -1, {error("Unable to parse class_data_item\n")}});
}

}  // namespace

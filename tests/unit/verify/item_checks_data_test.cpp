// Item checks of string data and class data, run directly on small byte
// arrays that end just before a guard page.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "unit/verify/item_checks_test_support.h"

using namespace itemtest;

namespace {

// Runs the string data and class data checks on hand-made items and compares the returned end and
// the log lines with the expected ones. String data is tried with rows of chosen texts, then with
// a large sweep in which stringRuleByBytes, a plain second form of the same rule, supplies the
// expected verdict. Class data items are put together by classData() from lists of Member entries,
// or written out as bytes where the item is to be cut short or its counts are huge. An expected
// end of -1 stands for refusal.
TEST(ItemCheckStringData, ValidTexts) {
    // An item is a ULEB128 count of UTF-16 units, the encoded text and a zero byte, and the end
    // lies just past that zero. The surrogate pair shows the counting: two three-byte halves are
    // two units, so the item has 1 + 6 + 1 = 8 bytes.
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
    // An overlong form is refused by its decoded value, printed in hex: C1 81 gives (1 << 6) | 1 =
    // 0x41. Zero may take two bytes (C0 80) but not three. Texts that stop without a fault in
    // their bytes get the end-of-file line.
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

// The string data rule one byte at a time, as a reference: the end offset
// (or -1) and the one line of a refusal.
struct StringVerdict {
    // Offset one past the terminating zero, or -1, in which case line holds the message.
    int64_t end;
    std::string line;
    // ASSERT_EQ in the sweep needs this; both the end and the message must agree.
    bool operator==(const StringVerdict& other) const { return end == other.end && line == other.line; }
};

// The format must hold exactly one unsigned conversion. Taking a uint32_t lets byte values and
// decoded values go through the same call, and snprintf cuts the text rather than overrun the
// buffer.
std::string hexLine(const char* format, uint32_t value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Reads the size, then one encoded unit per round, then the terminator, and returns at the first
// fault. The order of the tests matters as much as their result, since the sweep compares the
// message too.
StringVerdict stringRuleByBytes(const std::vector<uint8_t>& image) {
    const uint64_t n = image.size();
    uint64_t pos = 0;
    uint32_t size = 0;
    // No loop condition is needed: a byte without the top bit ends the loop, and the fifth byte
    // either ends it or refuses the item.
    for (int i = 0;; ++i) {
        if (pos >= n) return {-1, "Bogus utf16_size\n"};
        const uint32_t b = image[pos++];
        if (i == 4) {
            // Four bytes have filled bits 0 to 27, so just 4 bits are left. 0x0F gives 0x0F << 28
            // = 0xF0000000; 0x10 would not fit in 32 bits, and a set top bit, asking for a sixth
            // byte, is refused by the same test.
            if (b > 0x0F) return {-1, "Bogus utf16_size\n"};
            size |= b << 28;
            break;
        }
        size |= (b & 0x7F) << (7 * i);
        if (b < 0x80) break;
    }
    const StringVerdict beyond{-1, "String data would go beyond end-of-file\n"};
    // Returns an empty string on success and the refusal line otherwise. The end is tested before
    // the read, so a sequence cut by the image end gives the end-of-file line and not the
    // continuation line.
    auto continuation = [&](uint8_t* out) -> std::string {
        if (pos >= n) return beyond.line;
        *out = image[pos++];
        if ((*out & 0xC0) != 0x80) return hexLine("Illegal continuation byte 0x%x\n", *out);
        return "";
    };
    // Each round takes one sequence of one to three bytes as one unit. Surrogate halves are not
    // paired, which is why a lone one passes.
    for (uint32_t unit = 0; unit < size; ++unit) {
        if (pos >= n) return beyond;
        const uint8_t lead = image[pos++];
        // A zero byte inside the counted units is the terminator come too early. A real U+0000 has
        // to be written C0 80.
        if (lead == 0) return {-1, hexLine("String shorter than indicated utf16_size 0x%x\n", size)};
        if (lead < 0x80) continue;
        // 0x80 to 0xBF are continuation bytes and cannot lead; from 0xF0 on the lead would start a
        // longer form, which this encoding does not have.
        if (lead < 0xC0 || lead >= 0xF0) return {-1, hexLine("Illegal start byte 0x%x\n", lead)};
        uint8_t second = 0;
        uint8_t third = 0;
        std::string line = continuation(&second);
        if (!line.empty()) return {-1, line};
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9. For a three-byte lead this value is replaced below,
        // once the third byte has been read.
        uint32_t value = (static_cast<uint32_t>(lead & 0x1F) << 6) | (second & 0x3F);
        if (lead >= 0xE0) {
            line = continuation(&third);
            if (!line.empty()) return {-1, line};
            value = (static_cast<uint32_t>(lead & 0x0F) << 12) | (static_cast<uint32_t>(second & 0x3F) << 6) |
                    (third & 0x3F);
            // Values below 0x800 fit in two bytes. E0 A0 80 gives 0x20 << 6 = 0x800 and just
            // passes, while E0 80 80 gives 0 and is refused, as zero has no exception in this
            // form.
            if (value < 0x800) return {-1, hexLine("Illegal representation for value %x\n", value)};
        } else if (value != 0 && value < 0x80) {
            // C0 80 is let through by the test for zero; the other values below 0x80 belong in a
            // single byte.
            return {-1, hexLine("Illegal representation for value %x\n", value)};
        }
    }
    // The units are used up, and one byte must follow, the terminator. With a size of 0 the loop
    // is skipped and this is the first text byte looked at.
    if (pos >= n) return beyond;
    if (image[pos] != 0) return {-1, hexLine("String longer than indicated utf16_size 0x%x\n", size)};
    return {static_cast<int64_t>(pos + 1), ""};
}

// Texts of ASCII runs of every length up to past two words, with one other
// sequence at every place, declared sizes around the true count, and the
// image cut anywhere in the last bytes: the check's verdict and line are the
// byte-by-byte rule's in every case.
TEST(ItemCheckStringData, AsciiRunsGiveTheVerdictsOfTheByteRule) {
    // The first entry leaves a pure ASCII run. The others are edge values of a single byte, valid
    // sequences, overlong forms, wrong continuation bytes and leads that are refused.
    const std::vector<std::vector<uint8_t>> others = {
        {},
        {0x00},
        {0x01},
        {0x7F},
        {0x80},
        {0xBF},
        {0xC0, 0x80},
        {0xC3, 0xA9},
        {0xC1, 0x81},
        {0xC2, 0x41},
        {0xE0, 0xA0, 0x80},
        {0xE0, 0x80, 0x80},
        {0xED, 0xA0, 0x7F},
        {0xF0},
        {0xFF},
    };
    for (uint32_t length = 0; length <= 19; ++length) {
        // Up to and including length, so the sequence also lands right before the terminator.
        // Lengths 0 to 19 give 210 places; with 15 sequences and 4 sizes that is 12600 images,
        // each run with up to 13 cuts, so a wider range soon costs time.
        for (uint32_t at = 0; at <= length; ++at) {
            for (const auto& other : others) {
                std::vector<uint8_t> text;
                for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<uint8_t>('a' + i % 26));
                text.insert(text.begin() + at, other.begin(), other.end());
                // Any inserted sequence counts as one unit, even a broken one; the byte rule works
                // out the real verdict, so this is just the middle of the sizes tried.
                const uint32_t units = length + (other.empty() ? 0 : 1);
                // The exact count, one too many, one too few and far too many. For an empty text
                // one too few would wrap below zero, so 0 is used again.
                for (uint32_t size : {units, units + 1, units == 0 ? 0 : units - 1, units + 9}) {
                    std::vector<uint8_t> image;
                    fixture::appendUleb128(image, size);
                    image.insert(image.end(), text.begin(), text.end());
                    image.push_back(0x00);
                    // Nine nonzero bytes behind the terminator: a check that reads several bytes
                    // at once meets them, and they must change neither the end nor the message.
                    image.insert(image.end(), {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49});
                    // Cuts 1 to 9 remove filler, 10 the terminator and 11 and 12 the last bytes
                    // before it. The second condition keeps at least one byte, so the image is not
                    // empty.
                    for (size_t cut = 0; cut <= 12 && cut < image.size(); ++cut) {
                        std::vector<uint8_t> bytes(image.begin(), image.end() - static_cast<int64_t>(cut));
                        // The image is the vector itself: its end is the limit (the
                        // sanitizer build faults on any read past it).
                        SwapVerifyState state{};
                        // Just the image bounds are set, since the string check is run here
                        // without a header.
                        state.imageBegin = bytes.data();
                        state.imageLimit = bytes.data() + bytes.size();
                        state.imageLength = static_cast<uint32_t>(bytes.size());
                        // A fresh log for each cut, so that the texts read below belong to this
                        // one call.
                        CapturedLog log;
                        const uint8_t* result = itemCheckStringData(&state, bytes.data());
                        // A null result becomes -1 and a pointer becomes its distance from the
                        // image start, the same form the byte rule returns.
                        const StringVerdict got{result == nullptr ? -1 : result - bytes.data(),
                                                log.texts().empty() ? std::string() : log.texts()[0]};
                        ASSERT_EQ(got, stringRuleByBytes(bytes))
                            << "length " << length << " at " << at << " size " << size << " cut " << cut;
                        // The comparison above looks at the first line alone; this catches a
                        // second one.
                        ASSERT_LE(log.lines().size(), 1u);
                    }
                }
            }
        }
    }
}

// A class_data_item from ULEB-encodable small numbers and 2-byte code offsets.
std::vector<uint8_t> uleb(uint32_t v) {
    std::vector<uint8_t> out;
    // The loop body runs at least once, so 0 still gives one byte.
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        // Tested after the shift, so the top bit is set just when more bits follow: 0x100 becomes
        // 80 02.
        if (v != 0) b |= 0x80;
        out.push_back(b);
    } while (v != 0);
    return out;
}

// idxDiff is added to the index of the entry before it in the same list, and the first entry gives
// its index outright. Fields with 4 and then 6 are thus fields 4 and 10, and a 0 after the first
// repeats an index.
struct Member {
    uint32_t idxDiff;
    uint32_t flags;
    uint32_t codeOff;  // methods only
};

// Writes the four counts first, then the lists in the same order. Indices and flags are not
// tested, so a row can hold whatever the check is to refuse.
std::vector<uint8_t> classData(std::vector<Member> staticFields, std::vector<Member> instanceFields,
                               std::vector<Member> direct, std::vector<Member> virtuals) {
    std::vector<uint8_t> out = cat(
        {uleb(static_cast<uint32_t>(staticFields.size())), uleb(static_cast<uint32_t>(instanceFields.size())),
         uleb(static_cast<uint32_t>(direct.size())), uleb(static_cast<uint32_t>(virtuals.size()))});
    // Field entries have two numbers, so a codeOff set on a field is dropped without notice;
    // method entries have three.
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
    // Every method with code has a nonzero offset, and the native (0x100) and abstract (0x400)
    // ones have 0. Nothing lies at 0x100 or 0x200 in these few bytes, so the item passes without
    // the offset being followed.
    std::vector<uint8_t> full =
        classData({{1, ACC_STATIC | ACC_FINAL, 0}, {0, ACC_STATIC, 0}},  // a repeated index passes
                  {{5, ACC_PRIVATE | ACC_VOLATILE, 0}},
                  {{2, ACC_PUBLIC | ACC_CONSTRUCTOR, 0x100}, {1, ACC_PRIVATE | ACC_STATIC | 0x100, 0}},
                  {{0, 0x121, 0}, {1, 0x20001, 0x200}, {1, 0x401, 0}, {1, ACC_PUBLIC | ACC_ABSTRACT, 0}});
    // The extra 0xEE lies past the expected end and must not be taken as part of the item.
    runRows(itemCheckClassData, {
                                    {"all counts zero", empty, 4, {}},
                                    {"every list populated", cat({full, {0xEE}}), size(full), {}},
                                });
}

TEST(ItemCheckClassData, RefusedMembers) {
    Counts seven;
    // With 7 methods in place of the default 10, the refused index shows that the bound comes from
    // the header's method count.
    seven.methods = 7;
    Row methodBound{"direct method index equal to the count",
                    classData({}, {}, {{7, ACC_PRIVATE, 0x80}}, {}),
                    -1,
                    {warn("Bad index: method->methodIdx(7) > state->pHeader->methodIdsSize(7)\n"),
                     error("Trouble with direct methods\n")}};
    methodBound.counts = seven;
    // The check stops at the first bad entry, so the log has one line for it. Faults in the
    // static, direct and virtual lists add a summary line; those in the instance list do not. In
    // the entry lines "@ 1" is the position in the list, and flags are printed in hex.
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
    // The three entries take 9 bytes, while a method entry needs at least 3, so a count of
    // 0x15555555 cannot be met by what is left of the image.
    runRow(itemCheckClassData,
           {"counts (0, 0, 0x15555555, 0)", bytes, -1, {error("Unable to parse class_data_item\n")}});
    // Each group FF FF FF FF 0F is 0xFFFFFFFF, the largest valid ULEB128. The four counts are
    // readable and no entry byte follows, so the refusal comes from the counts and not from a cut
    // number.
    std::vector<uint8_t> all = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F,
                                0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    runRow(itemCheckClassData,
           {"four counts 0xFFFFFFFF", all, -1, {error("Unable to parse class_data_item\n")}});
}

}  // namespace

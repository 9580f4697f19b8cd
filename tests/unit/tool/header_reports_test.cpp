#include "tool/header_reports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "core/dex_image.h"
#include "core/le_bytes.h"
#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "support/capture_output.h"
#include "support/expected_headers.h"

namespace {

using Output = CapturedOutput;
constexpr auto capture = captureOutput;

// Lets a unique_ptr own a parsed image, so it is released even when an ASSERT leaves the test
// early. unique_ptr does not call its deleter for null, so a failed parse needs no special case.
struct ImageFree {
    void operator()(DexImage* image) const { releaseImage(image); }
};
using ImagePtr = std::unique_ptr<DexImage, ImageFree>;

// Returns null when the parse fails, which is why callers assert on the result before they use it.
// Checksums are verified here, so bytes changed after the build go through refixChecksum first.
ImagePtr parse(const std::vector<uint8_t>& bytes) {
    return ImagePtr(parseImage(bytes.data(), static_cast<uint32_t>(bytes.size()), ParseVerifyChecksums));
}

using expected::dec;
using expected::hex;
using expected::offsetText;
constexpr auto expectedDexBlock = expected::dexHeaderBlock;
constexpr auto expectedClassBlock = expected::classDefBlock;

fixture::DexRecipe headerRecipe() {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& object = recipe.addClass("Ljava/lang/Object;", ACC_PUBLIC, std::nullopt);
    (void)object;
    fixture::ClassRecipe& a = recipe.addClass("Lpkg/Alpha;", ACC_PUBLIC | ACC_FINAL);
    a.sourceFile = "Alpha.java";
    a.interfaces = {"Ljava/lang/Runnable;"};
    a.addStaticField("s1", "I");
    a.addStaticField("s2", "J");
    a.addInstanceField("f1", "Ljava/lang/String;", ACC_PRIVATE);
    a.addDirectMethod("d1", "()V", ACC_PRIVATE | ACC_STATIC).code = fixture::CodeRecipe{};
    a.directMethods.back().code->insns = fixture::fixedInsns({0x000e});
    a.addVirtualMethod("run", "()V", ACC_PUBLIC).code = fixture::CodeRecipe{};
    a.virtualMethods.back().code->registersSize = 1;
    a.virtualMethods.back().code->insSize = 1;
    a.virtualMethods.back().code->insns = fixture::fixedInsns({0x000e});
    a.addVirtualMethod("abs", "(I)I", ACC_PUBLIC | ACC_ABSTRACT);
    recipe.addClass("Lpkg/Marker;", ACC_INTERFACE | ACC_ABSTRACT);
    return recipe;
}

TEST(HeaderReports, MagicText) {
    struct Case {
        uint8_t bytes[8];
        const char* text;
    };
    // The third row covers the classes of byte: 0x01 and 0x1F become a dot, 0xC8, 0x80 and 0xFF a
    // question mark, 0x20 and 0x7F stay as they are, and 0x0A becomes a backslash and an n. In its
    // expected text the space after \x7f also ends the hex escape, which would otherwise take in
    // following hex digits.
    const Case cases[] = {
        {{'d', 'e', 'x', '\n', '0', '3', '5', 0}, "dex\\n035\\0"},
        {{'d', 'e', 'y', '\n', '0', '3', '6', 0}, "dey\\n036\\0"},
        {{0x01, 0xC8, 0x7F, 0x20, 0x1F, 0x80, 0xFF, 0x0A}, ".?\x7f .??\\n"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "\\0\\0\\0\\0\\0\\0\\0\\0"},
    };
    for (const Case& c : cases) {
        // The longest result is the row of eight NULs: two characters each make 16, plus the
        // terminator, so the buffer has to hold at least 17.
        char text[kMagicTextSize];
        renderMagicText(c.bytes, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(HeaderReports, PlainFileHeaders) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    ImagePtr image = parse(dex.bytes);
    ASSERT_NE(image, nullptr);
    Output o = capture([&] {
        reportFileHeaders(image.get());
        reportOptChunks(image.get());
    });
    EXPECT_EQ(o.out, expectedDexBlock(dex.bytes, 0));
    EXPECT_EQ(o.err, "");
    // Spot checks against the builder's own layout.
    EXPECT_NE(o.out.find("string_ids_off      : " + offsetText(dex.stringIdsOff) + "\n"), std::string::npos);
    EXPECT_NE(o.out.find("data_size           : " + dec(dex.dataSize) + "\n"), std::string::npos);
}

fixture::BuiltOpt optOf(const std::vector<uint8_t>& dex, std::vector<fixture::OptChunk> chunks,
                        uint32_t flags = 0) {
    fixture::OptRecipe recipe;
    recipe.dex = dex;
    recipe.chunks = std::move(chunks);
    recipe.flags = flags;
    return fixture::buildOpt(recipe);
}

TEST(HeaderReports, OptimizedFileHeaders) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    fixture::BuiltOpt opt =
        optOf(dex.bytes, {{fixture::kChunkRmap, std::vector<uint8_t>(20, 0), {}}}, 0x8000001F);
    ImagePtr image = parse(opt.bytes);
    ASSERT_NE(image, nullptr);
    Output o = capture([&] { reportFileHeaders(image.get()); });
    const fixture::OptHeaderFields& h = opt.header;
    // The header as built: the image right after it, no dependencies, one
    // RMAP chunk of 20 bytes and AEND after it, the flags asked for.
    EXPECT_EQ(h.dexOffset, 40u);
    EXPECT_EQ(h.depsLength, 0u);
    EXPECT_EQ(h.optLength, 40u);
    EXPECT_EQ(h.flags, 0x8000001Fu);
    std::string expected = expected::optHeaderBlock(h) + expectedDexBlock(opt.bytes, 40);
    EXPECT_EQ(o.out, expected);
}

TEST(HeaderReports, ChunkLists) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    struct Case {
        const char* name;
        std::vector<fixture::OptChunk> chunks;
        std::string expected;
    };
    const uint32_t kAbcd = 0x41424344;
    std::vector<Case> cases = {
        {"variety",
         {{fixture::kChunkClkp, std::vector<uint8_t>(4, 1), {}},
          {kAbcd, std::vector<uint8_t>(1, 2), {}},
          {fixture::kChunkRmap, std::vector<uint8_t>(20, 0), {}}},
         "OPT section contents:\n"
         "Chunk 434c4b50 (CLKP) - class lookup hash table (4 bytes)\n"
         "Chunk 41424344 (ABCD) - (unknown chunk type) (1 bytes)\n"
         "Chunk 524d4150 (RMAP) - register maps (20 bytes)\n"
         "\n"},
        {"only_end", {}, "OPT section contents:\n\n"},
        {"one_dot_zero_format",
         {{0, {}, {}}},
         "OPT section contents:\n(1.0 format, only class lookup table is present)\n\n"},
        // A large chunk whose step is far from 16 bytes.
        {"long_chunk",
         {{fixture::kChunkRmap, std::vector<uint8_t>(1001, 0), {}},
          {fixture::kChunkClkp, std::vector<uint8_t>(8, 0), {}}},
         "OPT section contents:\n"
         "Chunk 524d4150 (RMAP) - register maps (1001 bytes)\n"
         "Chunk 434c4b50 (CLKP) - class lookup hash table (8 bytes)\n"
         "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::BuiltOpt opt = optOf(dex.bytes, c.chunks);
        ImagePtr image = parse(opt.bytes);
        ASSERT_NE(image, nullptr);
        Output o = capture([&] { reportOptChunks(image.get()); });
        EXPECT_EQ(o.out, c.expected);
    }
}

// Odd tag bytes are written raw, NUL bytes included.
TEST(HeaderReports, ChunkTagBytesAreRaw) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    fixture::BuiltOpt opt = optOf(dex.bytes, {{0x00410042, std::vector<uint8_t>(3, 0), {}}});
    ImagePtr image = parse(opt.bytes);
    ASSERT_NE(image, nullptr);
    Output o = capture([&] { reportOptChunks(image.get()); });
    std::string expected = "OPT section contents:\nChunk 00410042 (";
    expected += '\0';
    expected += 'A';
    expected += '\0';
    expected += 'B';
    expected += ") - (unknown chunk type) (3 bytes)\n\n";
    EXPECT_EQ(o.out, expected);
}

TEST(HeaderReports, ClassDefHeaders) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    ImagePtr image = parse(dex.bytes);
    ASSERT_NE(image, nullptr);
    const uint32_t alphaCounts[4] = {2, 1, 1, 2};
    const uint32_t zeroCounts[4] = {0, 0, 0, 0};
    for (const char* cls : {"Ljava/lang/Object;", "Lpkg/Alpha;", "Lpkg/Marker;"}) {
        SCOPED_TRACE(cls);
        uint32_t index = *dex.classDefIndex(cls);
        Output o = capture([&] { reportClassDefHeader(image.get(), index); });
        bool alpha = std::string(cls) == "Lpkg/Alpha;";
        EXPECT_EQ(o.out, expectedClassBlock(dex, dex.bytes, 0, cls, alpha ? alphaCounts : zeroCounts));
        EXPECT_EQ(o.err, "");
    }
    // The root class has neither superclass nor source file, and no class data.
    uint32_t objectIndex = *dex.classDefIndex("Ljava/lang/Object;");
    Output o = capture([&] { reportClassDefHeader(image.get(), objectIndex); });
    EXPECT_NE(o.out.find("superclass_idx      : -1\n"), std::string::npos);
    EXPECT_NE(o.out.find("source_file_idx     : -1\n"), std::string::npos);
    EXPECT_NE(o.out.find("class_data_off      : 0 (0x000000)\n"), std::string::npos);
}

// Stored values print as they are: sizes and indexes as signed 32-bit
// decimals, offsets and flags with every hex digit they need beyond the
// minimum width.
TEST(HeaderReports, StoredValuesPrintSignedAndFullWidth) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    std::vector<uint8_t> b = dex.bytes;
    writeU32LE(&b[44], 0xFFFFFFFF);   // link_size
    writeU32LE(&b[48], 0x12345678);   // link_off
    writeU32LE(&b[104], 0x7FFFFFFF);  // data_size
    writeU32LE(&b[108], 0x80000000);  // data_off
    uint32_t def = dex.classDefOff("Ljava/lang/Object;");
    writeU32LE(&b[def + 0], 0xFFFFFFFE);   // class_idx
    writeU32LE(&b[def + 4], 0x80010001);   // access_flags
    writeU32LE(&b[def + 12], 0x01234567);  // interfaces_off
    writeU32LE(&b[def + 20], 0xFFFFFFFF);  // annotations_off
    fixture::refixChecksum(b);
    ImagePtr image = parse(b);
    ASSERT_NE(image, nullptr);
    uint32_t index = *dex.classDefIndex("Ljava/lang/Object;");
    Output o = capture([&] {
        reportFileHeaders(image.get());
        reportClassDefHeader(image.get(), index);
    });
    const char* const lines[] = {
        "link_size           : -1\n",
        "link_off            : 305419896 (0x12345678)\n",
        "data_size           : 2147483647\n",
        "data_off            : -2147483648 (0x80000000)\n",
    };
    for (const char* line : lines) EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
    std::string block = "Class #" + std::to_string(index) +
                        " header:\n"
                        "class_idx           : -2\n"
                        "access_flags        : -2147418111 (0x80010001)\n"
                        "superclass_idx      : -1\n"
                        "interfaces_off      : 19088743 (0x1234567)\n"
                        "source_file_idx     : -1\n"
                        "annotations_off     : -1 (0xffffffff)\n"
                        "class_data_off      : 0 (0x000000)\n"
                        "static_fields_size  : 0\n"
                        "instance_fields_size: 0\n"
                        "direct_methods_size : 0\n"
                        "virtual_methods_size: 0\n"
                        "\n";
    EXPECT_NE(o.out.find(block), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
}

// Optimized files are not verified: class data that cannot be decoded inside
// the image gives the one stderr line and no block.
TEST(HeaderReports, UnreadableClassData) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    uint32_t index = *dex.classDefIndex("Lpkg/Alpha;");
    uint32_t dataOffField = dex.classDefOff("Lpkg/Alpha;") + 24;
    uint32_t dataOff = dex.classDataOff("Lpkg/Alpha;");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> mutate;
    };
    const uint32_t length = static_cast<uint32_t>(dex.bytes.size());
    std::vector<Case> cases = {
        {"offset_far_past_image", [&](std::vector<uint8_t>& b) { writeU32LE(&b[dataOffField], 0x7FFFFFF0); }},
        {"offset_at_image_end", [&](std::vector<uint8_t>& b) { writeU32LE(&b[dataOffField], length); }},
        {"offset_wraps", [&](std::vector<uint8_t>& b) { writeU32LE(&b[dataOffField], 0xFFFFFFFF); }},
        {"huge_counts",
         [&](std::vector<uint8_t>& b) {
             // Four counts of 0xffffffff written over the class data.
             for (int k = 0; k < 4; ++k) {
                 const uint8_t enc[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
                 for (int j = 0; j < 5; ++j) b[dataOff + 5 * k + j] = enc[j];
             }
         }},
        {"last_bytes_of_image",
         [&](std::vector<uint8_t>& b) {
             writeU32LE(&b[dataOffField], length - 2);
             b[length - 2] = 0x01;
             b[length - 1] = 0x81;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = dex.bytes;
        c.mutate(bytes);
        fixture::refixChecksum(bytes);
        fixture::BuiltOpt opt = optOf(bytes, {});
        ImagePtr image = parse(opt.bytes);
        ASSERT_NE(image, nullptr);
        Output o = capture([&] { reportClassDefHeader(image.get(), index); });
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "Trouble reading class data\n");
    }
}

// A class index past the table of an unverified image is not read.
TEST(HeaderReports, ClassIndexOutsideTable) {
    fixture::BuiltDex dex = fixture::buildDex(headerRecipe());
    ImagePtr image = parse(dex.bytes);
    ASSERT_NE(image, nullptr);
    Output o = capture([&] { reportClassDefHeader(image.get(), 3); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Trouble reading class data\n");
}

}  // namespace

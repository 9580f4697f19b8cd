#include "tool/code_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "listing_test_support.h"
#include "support/capture_log.h"

namespace {

using listing_test::Captured;
using listing_test::LoadedImage;

const char kObject[] = "Ljava/lang/Object;";
const char kNoDebugSections[] = "      positions     : \n      locals        : \n";

std::string invalidLine(const std::string& cls, const std::string& proto) {
    return "Invalid debug info stream. class " + cls + "; proto " + proto;
}

// Runs reportCodeItem for `method` with `codeOff` in the plain layout.
Captured reportOf(const DexImage* image, uint32_t methodIdx, uint32_t flags, uint32_t codeOff) {
    listing_test::setPlain();
    MethodEntry entry{methodIdx, flags, codeOff};
    return listing_test::captureOutput([&] { reportCodeItem(image, &entry); });
}

// A class LFoo; with one method "m" of the given prototype and code.
struct OneMethod {
    fixture::DexRecipe recipe;
    fixture::MethodRecipe* method;
    OneMethod(const std::string& proto, uint32_t flags) {
        fixture::ClassRecipe& c = recipe.addClass("LFoo;", ACC_PUBLIC);
        method = flags & ACC_STATIC ? &c.addDirectMethod("m", proto, flags)
                                    : &c.addVirtualMethod("m", proto, flags);
        method->code = fixture::CodeRecipe{};
    }
};

class CodeReportTest : public ::testing::Test {
protected:
    listing_test::SettingsScope settings_;
};

std::vector<fixture::TryRecipe> sampleTries() {
    fixture::TryRecipe a{0x10, 6, {{kObject, 0x18}}, 0x1a};
    fixture::TryRecipe a2{0x16, 2, {{kObject, 0x18}}, 0x1a};
    fixture::TryRecipe b{0x18, 1, {}, 0x1c};
    fixture::TryRecipe c{0x19, 1, {{"LFoo;", 0x1d}, {kObject, 0x1e}}, std::nullopt};
    return {a, a2, b, c};
}

const char kSampleCatches[] =
    "      catches       : 4\n"
    "        0x0010 - 0x0016\n"
    "          Ljava/lang/Object; -> 0x0018\n"
    "          <any> -> 0x001a\n"
    "        0x0016 - 0x0018\n"
    "          Ljava/lang/Object; -> 0x0018\n"
    "          <any> -> 0x001a\n"
    "        0x0018 - 0x0019\n"
    "          <any> -> 0x001c\n"
    "        0x0019 - 0x001a\n"
    "          LFoo; -> 0x001d\n"
    "          Ljava/lang/Object; -> 0x001e\n";

// Typed handlers, catch-alls, a shared handler, and the padding after an odd
// instruction count.
TEST_F(CodeReportTest, CatchesListEveryTryWithItsHandlers) {
    for (uint32_t units : {0x20u, 0x21u}) {
        OneMethod m("()V", ACC_PUBLIC | ACC_STATIC);
        m.method->code->registersSize = 2;
        m.method->code->outsSize = 1;
        m.method->code->insns = fixture::fixedInsns(std::vector<uint16_t>(units, 0));
        m.method->code->tries = sampleTries();
        fixture::BuiltDex dex = fixture::buildDex(m.recipe);
        LoadedImage loaded(dex.bytes);
        ASSERT_NE(loaded.image(), nullptr);

        Captured c = reportOf(loaded.image(), dex.ids.methodIndex("LFoo;", "m", "()V"),
                              ACC_PUBLIC | ACC_STATIC, dex.codeOff("LFoo;", "m", "()V"));
        std::string expected =
            "      registers     : 2\n"
            "      ins           : 0\n"
            "      outs          : 1\n"
            "      insns size    : " +
            std::to_string(units) + " 16-bit code units\n" + kSampleCatches + kNoDebugSections;
        EXPECT_EQ(c.out, expected) << units;
        EXPECT_EQ(c.err, "");
    }
}

TEST_F(CodeReportTest, NoTriesPrintsNone) {
    OneMethod m("()V", ACC_PUBLIC | ACC_STATIC);
    m.method->code->insns = fixture::fixedInsns(fixture::op::returnVoid());
    fixture::BuiltDex dex = fixture::buildDex(m.recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    Captured c = reportOf(loaded.image(), dex.ids.methodIndex("LFoo;", "m", "()V"), ACC_STATIC,
                          dex.codeOff("LFoo;", "m", "()V"));
    EXPECT_EQ(c.out,
              "      registers     : 1\n"
              "      ins           : 0\n"
              "      outs          : 0\n"
              "      insns size    : 1 16-bit code units\n"
              "      catches       : (none)\n" +
                  std::string(kNoDebugSections));
}

// Locals ended in the stream come first, in stream order; "this" and the
// parameters that stay live follow in register order. Lines without a
// signature end in a blank; a local without name or type shows "???".
TEST_F(CodeReportTest, PositionsAndLocalsInWalkOrder) {
    using fixture::DebugOp;
    OneMethod m("(I)V", ACC_PUBLIC);
    fixture::CodeRecipe& code = *m.method->code;
    code.registersSize = 4;
    code.insSize = 2;
    code.insns = fixture::fixedInsns(std::vector<uint16_t>(10, 0));
    code.debug = fixture::DebugInfoRecipe{
        1,
        {std::string("a")},
        {DebugOp::advancePc(2), DebugOp::startLocal(0, "v", "I"), DebugOp::advancePc(3),
         DebugOp::startLocalExtended(0, "w", "I", "s"), DebugOp::advancePc(2), DebugOp::endLocal(0),
         DebugOp::advancePc(1), DebugOp::restartLocal(0), DebugOp::special(0x0e),
         DebugOp::startLocal(1, std::nullopt, std::nullopt), DebugOp::special(0x0a + 15 + 6)}};
    fixture::BuiltDex dex = fixture::buildDex(m.recipe);
    LoadedImage loaded(dex.bytes);
    ASSERT_NE(loaded.image(), nullptr);

    CapturedLog log;
    Captured c = reportOf(loaded.image(), dex.ids.methodIndex("LFoo;", "m", "(I)V"), ACC_PUBLIC,
                          dex.codeOff("LFoo;", "m", "(I)V"));
    const std::string out = c.out.substr(c.out.find("      positions"));
    EXPECT_EQ(out,
              "      positions     : \n"
              "        0x0008 line=1\n"
              "        0x0009 line=3\n"
              "      locals        : \n"
              "        0x0002 - 0x0005 reg=0 v I \n"
              "        0x0005 - 0x0007 reg=0 w I s\n"
              "        0x0008 - 0x000a reg=0 w I s\n"
              "        0x0008 - 0x000a reg=1 ??? ??? \n"
              "        0x0000 - 0x000a reg=2 this LFoo; \n"
              "        0x0000 - 0x000a reg=3 a I \n");
    EXPECT_TRUE(log.lines().empty());
}

// Code items of a verified-looking file (its end on a page boundary) whose
// debug information is not tied to a debug_info_item: each section prints its
// heading only, and each of the two walks logs the invalid stream.
TEST_F(CodeReportTest, UnboundDebugInfoPrintsHeadingsOnly) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint16_t registers, ins;
        std::vector<uint16_t> insns;
        // debugInfoOff: kIntoInsns, kLastByte or a fixed value
        uint32_t debugInfoOff;
    };
    constexpr uint32_t kIntoInsns = 1, kLastByte = 2;
    const std::vector<Case> cases = {
        {"far past the image", ACC_STATIC, 1, 0, {0}, 0x7ffffff0u},
        {"the image's last byte", ACC_STATIC, 1, 0, {0}, kLastByte},
        // line 1, no parameters, START_LOCAL v0 with name index 0xfffffffe
        {"instructions read as a stream",
         ACC_STATIC,
         1,
         0,
         {0x0001, 0x0003, 0xffff, 0xffff, 0x010f, 0x0000},
         kIntoInsns},
        // line 3, no parameters, one position, END: but "this" has no register
        {"instance method without ins", ACC_PUBLIC, 1, 0, {0x0003, 0x000e}, kIntoInsns},
    };
    for (const Case& k : cases) {
        OneMethod m("()V", k.flags);
        m.method->code->registersSize = k.registers;
        m.method->code->insSize = k.ins;
        m.method->code->insns = fixture::fixedInsns(k.insns);
        fixture::BuildOptions options;
        options.padToMultipleOf = 4096;
        fixture::BuiltDex dex = fixture::buildDex(m.recipe, options);
        ASSERT_EQ(dex.bytes.size() % 4096, 0u);
        uint32_t codeOff = dex.codeOff("LFoo;", "m", "()V");
        uint32_t debugInfoOff = k.debugInfoOff == kIntoInsns  ? codeOff + 16
                                : k.debugInfoOff == kLastByte ? static_cast<uint32_t>(dex.bytes.size() - 1)
                                                              : k.debugInfoOff;
        fixture::pokeU32(dex.bytes, codeOff + 8, debugInfoOff);
        LoadedImage loaded(dex.bytes);
        ASSERT_NE(loaded.image(), nullptr);

        CapturedLog log;
        Captured c = reportOf(loaded.image(), dex.ids.methodIndex("LFoo;", "m", "()V"), k.flags, codeOff);
        EXPECT_EQ(c.out.substr(c.out.find("      positions")), kNoDebugSections) << k.what;
        EXPECT_EQ(log.texts(), (std::vector<std::string>(2, invalidLine("LFoo;", "()V")))) << k.what;
    }
}

// The two printing callbacks: a line above 0x7fffffff prints as a negative
// number, addresses keep every digit past the minimum width of four, the
// register prints in full, an absent name or type shows "???" and an absent
// signature leaves a trailing blank.
TEST_F(CodeReportTest, CallbackLinesAreFormattedExactly) {
    struct Case {
        uint16_t reg;
        uint32_t begin, end;
        const char* name;
        const char* type;
        const char* signature;
        const char* line;
    };
    const Case locals[] = {
        {0, 0, 0, "x", "I", "", "        0x0000 - 0x0000 reg=0 x I \n"},
        {0xffff, 0xffff, 0x10007, "v", "[J", "s", "        0xffff - 0x10007 reg=65535 v [J s\n"},
        {3, 5, 0xffffffffu, nullptr, nullptr, "", "        0x0005 - 0xffffffff reg=3 ??? ??? \n"},
        {1, 2, 3, nullptr, "LFoo;", "", "        0x0002 - 0x0003 reg=1 ??? LFoo; \n"},
    };
    for (const Case& k : locals) {
        Captured c = listing_test::captureOutput(
            [&] { onLocalVariable(nullptr, k.reg, k.begin, k.end, k.name, k.type, k.signature); });
        EXPECT_EQ(c.out, k.line);
    }

    struct Position {
        uint32_t address, line;
        const char* text;
    };
    const Position positions[] = {
        {0, 0, "        0x0000 line=0\n"},
        {0x12345, 0x7fffffffu, "        0x12345 line=2147483647\n"},
        {7, 0xfffffffdu, "        0x0007 line=-3\n"},
    };
    for (const Position& p : positions) {
        int result = 1;
        Captured c =
            listing_test::captureOutput([&] { result = onLinePosition(nullptr, p.address, p.line); });
        EXPECT_EQ(c.out, p.text);
        EXPECT_EQ(result, 0);
    }
}

// Hand-made code items at the end of an unverified image (the last byte
// before a guard page): every try and handler read stays inside the image.
class HandMadeCodeTest : public CodeReportTest {
protected:
    void SetUp() override {
        fixture::DexRecipe recipe;
        recipe.addClass("LFoo;", ACC_PUBLIC).addDirectMethod("m", "()V", ACC_STATIC);
        recipe.addType("LBar;");
        dex_ = fixture::buildDex(recipe);
    }

    // Appends a code item (header, `units` nop code units, padding, the try
    // items and the handler bytes) to the image and fixes fileSize.
    std::string report(uint16_t triesSize, uint32_t units, const std::vector<uint8_t>& tries,
                       const std::vector<uint8_t>& handlers, uint32_t insnsSizeField = kSameAsUnits) {
        std::vector<uint8_t> bytes = dex_.bytes;
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        uint32_t codeOff = static_cast<uint32_t>(bytes.size());
        std::vector<uint8_t> item(16, 0);
        fixture::pokeU16(item, 0, 1);
        fixture::pokeU16(item, 6, triesSize);
        fixture::pokeU32(item, 12, insnsSizeField == kSameAsUnits ? units : insnsSizeField);
        item.resize(16 + 2 * units + (units % 2 != 0 ? 2 : 0), 0);
        item.insert(item.end(), tries.begin(), tries.end());
        item.insert(item.end(), handlers.begin(), handlers.end());
        bytes.insert(bytes.end(), item.begin(), item.end());
        fixture::pokeU32(bytes, fixture::hdr::kFileSize, static_cast<uint32_t>(bytes.size()));
        LoadedImage loaded(bytes);
        if (loaded.image() == nullptr) {
            ADD_FAILURE() << "image not parsed";
            return "";
        }
        Captured c = reportOf(loaded.image(), dex_.ids.methodIndex("LFoo;", "m", "()V"), ACC_STATIC, codeOff);
        return c.out;
    }

    static std::vector<uint8_t> tryItem(uint32_t start, uint16_t count, uint16_t handlerOff) {
        std::vector<uint8_t> t(8, 0);
        fixture::pokeU32(t, 0, start);
        fixture::pokeU16(t, 4, count);
        fixture::pokeU16(t, 6, handlerOff);
        return t;
    }

    static constexpr uint32_t kSameAsUnits = 0xffffffffu;
    fixture::BuiltDex dex_;
};

TEST_F(HandMadeCodeTest, CatchesStopWhereTheStructuresLeaveTheImage) {
    const std::string head =
        "      registers     : 1\n"
        "      ins           : 0\n"
        "      outs          : 0\n"
        "      insns size    : 2 16-bit code units\n";
    auto twoTries = [](uint16_t secondHandler) {
        std::vector<uint8_t> t = tryItem(0, 1, 0);
        std::vector<uint8_t> u = tryItem(1, 1, secondHandler);
        t.insert(t.end(), u.begin(), u.end());
        return t;
    };
    uint32_t barType = dex_.ids.typeIndex("LBar;");
    struct Case {
        const char* what;
        uint16_t triesSize;
        std::vector<uint8_t> tries, handlers;
        std::string catches;
    };
    const std::vector<Case> cases = {
        {"a handler type outside the type table",
         2,
         twoTries(5),
         {0x01, 0xff, 0xff, 0x01, 0x01, 0x01, static_cast<uint8_t>(barType), 0x01},
         "      catches       : 2\n"
         "        0x0000 - 0x0001\n"
         "          ??? -> 0x0001\n"
         "        0x0001 - 0x0002\n"
         "          LBar; -> 0x0001\n"},
        {"a handler offset past the image",
         2,
         twoTries(0xffff),
         {0x00, 0x05},
         "      catches       : 2\n"
         "        0x0000 - 0x0001\n"
         "          <any> -> 0x0005\n"
         "        0x0001 - 0x0002\n"},
        // 2^31 typed handlers (then a catch-all): the pairs run out at the image end.
        {"a size of INT32_MIN",
         1,
         tryItem(0, 1, 0),
         {0x80, 0x80, 0x80, 0x80, 0x08, static_cast<uint8_t>(barType), 0x01},
         "      catches       : 1\n"
         "        0x0000 - 0x0001\n"
         "          LBar; -> 0x0001\n"},
        // Handler numbers are decoded as the unchecked readers decode them:
        // a fifth byte is taken whole, its bits past bit 31 falling off.
        {"a size of 0 whose fifth byte is above 0x0f",
         1,
         tryItem(0, 1, 0),
         {0x80, 0x80, 0x80, 0x80, 0x10, 0x01},
         "      catches       : 1\n"
         "        0x0000 - 0x0001\n"
         "          <any> -> 0x0001\n"},
        {"a size of -1 in five bytes",
         1,
         tryItem(0, 3, 0),
         {0xff, 0xff, 0xff, 0xff, 0x7f, static_cast<uint8_t>(barType), 0x02, 0x03},
         "      catches       : 1\n"
         "        0x0000 - 0x0003\n"
         "          LBar; -> 0x0002\n"
         "          <any> -> 0x0003\n"},
        {"a type index, an address and a catch-all address in five bytes",
         1,
         tryItem(0, 1, 0),
         {0x7f, static_cast<uint8_t>(0x80 | barType), 0x80, 0x80, 0x80, 0x70, 0x82, 0x80, 0x80, 0x80, 0x1f,
          0x83, 0x80, 0x80, 0x80, 0x7f},
         "      catches       : 1\n"
         "        0x0000 - 0x0001\n"
         "          LBar; -> 0xf0000002\n"
         "          <any> -> 0xf0000003\n"},
        {"a second try after a handler whose size takes five bytes",
         2,
         twoTries(7),
         {0x81, 0x80, 0x80, 0x80, 0x70, static_cast<uint8_t>(barType), 0x01, 0x7f,
          static_cast<uint8_t>(barType), 0x02, 0x03},
         "      catches       : 2\n"
         "        0x0000 - 0x0001\n"
         "          LBar; -> 0x0001\n"
         "        0x0001 - 0x0002\n"
         "          LBar; -> 0x0002\n"
         "          <any> -> 0x0003\n"},
        {"a catch-all address running onto the image end",
         1,
         tryItem(0, 1, 0),
         {0x7f, static_cast<uint8_t>(barType), 0x01, 0x80},
         "      catches       : 1\n"
         "        0x0000 - 0x0001\n"
         "          LBar; -> 0x0001\n"},
        // The handler list would begin after the third try, past the image end.
        {"try items past the image end",
         3,
         tryItem(0, 1, 0),
         {0x00, 0x01},
         "      catches       : 3\n"
         "        0x0000 - 0x0001\n"},
        {"a try item cut by the image end", 2, {0, 0, 0, 0}, {}, "      catches       : 2\n"},
        {"an end address that wraps",
         1,
         tryItem(0xffffffffu, 2, 0),
         {0x00, 0x01},
         "      catches       : 1\n"
         "        0xffffffff - 0x0001\n"
         "          <any> -> 0x0001\n"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(report(k.triesSize, 2, k.tries, k.handlers), head + k.catches + kNoDebugSections) << k.what;
    }
}

TEST_F(HandMadeCodeTest, CodeItemOutsideTheImagePrintsNothing) {
    EXPECT_EQ(report(0, 2, {}, {}, 0x7fffffffu), "");
    listing_test::setPlain();
    LoadedImage loaded(dex_.bytes);
    ASSERT_NE(loaded.image(), nullptr);
    for (uint32_t codeOff : {loaded.image()->imageLength - 8, loaded.image()->imageLength, 0xfffffff0u}) {
        Captured c = reportOf(loaded.image(), 0, ACC_STATIC, codeOff);
        EXPECT_EQ(c.out, "") << codeOff;
    }
}

}  // namespace

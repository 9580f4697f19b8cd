// -f and -h: the file summary, the optimized header and chunk list, and the
// class-definition header blocks, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "support/expected_headers.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

using expected::dec;
using expected::hex;
using expected::offsetText;
// The second argument at the calls is where the image starts in the given bytes: 0 for a plain
// file, 40 for an optimized one, whose header comes first.
constexpr auto dexBlock = expected::dexHeaderBlock;

fixture::DexRecipe recipe() {
    fixture::DexRecipe s;
    s.addClass("Ljava/lang/Object;", ACC_PUBLIC, std::nullopt);
    fixture::ClassRecipe& a = s.addClass("Lpkg/Alpha;", ACC_PUBLIC | ACC_FINAL);
    a.sourceFile = "Alpha.java";
    a.interfaces = {"Ljava/lang/Runnable;"};
    a.addStaticField("s1", "I");
    a.addInstanceField("f1", "Ljava/lang/String;", ACC_PRIVATE);
    a.addInstanceField("f2", "[J", ACC_PRIVATE);
    a.addVirtualMethod("abs", "(I)I", ACC_PUBLIC | ACC_ABSTRACT);
    // Package-private: the API listing leaves it out, -h does not.
    fixture::ClassRecipe& h = s.addClass("Lpkg/Hidden;", 0);
    h.addStaticField("x", "Z");
    return s;
}

// Builds the expected text from the plain image. The counts are given as static fields, instance
// fields, direct methods and virtual methods.
std::string classBlock(const fixture::BuiltDex& dex, const std::string& cls, const uint32_t counts[4]) {
    return expected::classDefBlock(dex, dex.bytes, 0, cls, counts);
}

std::string opening(const std::string& path) {
    return "Processing '" + path + "'...\nOpened '" + path + "', DEX version '035'\n";
}

// A text shorter than the prefix compares as unequal and does not throw, so truncated output
// simply fails the check.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class HeaderReportsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        dex = fixture::buildDex(recipe());
    }
    ProcessResult run(const std::vector<std::string>& args) {
        ProcessResult r = runQuorlex(args);
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.exited) << "signal " << r.termSignal;
        return r;
    }
    std::string writeOpt(const Bytes& image, std::vector<fixture::OptChunk> chunks, const std::string& name,
                         uint32_t pad = 0, fixture::BuiltOpt* built = nullptr) {
        fixture::OptRecipe s;
        s.dex = image;
        s.chunks = std::move(chunks);
        s.padToMultipleOf = pad;
        fixture::BuiltOpt opt = fixture::buildOpt(s);
        if (built != nullptr) *built = opt;
        return dir.writeFile(name, opt.bytes);
    }
    TempDir dir;
    fixture::BuiltDex dex;
};

TEST_F(HeaderReportsE2E, PlainFileSummary) {
    std::string path = dir.writeFile("plain.dex", dex.bytes);
    ProcessResult r = run({"-f", path});
    // Only the start of the output is compared, because the class listing follows the summary.
    EXPECT_TRUE(startsWith(r.out, opening(path) + dexBlock(dex.bytes, 0))) << r.out;
    EXPECT_EQ(r.out.find("Optimized DEX file header:"), std::string::npos);
    EXPECT_EQ(r.out.find("OPT section contents:"), std::string::npos);
    EXPECT_EQ(stripPlatformLog(r.err), "");
    EXPECT_EQ(r.exitCode, 0);
}

// In the XML layout the summary text stands unchanged ahead of the API
// listing, with no file announcements.
TEST_F(HeaderReportsE2E, PlainFileSummaryInXmlLayout) {
    std::string path = dir.writeFile("plain.dex", dex.bytes);
    ProcessResult r = run({"-f", "-l", "xml", path});
    EXPECT_TRUE(startsWith(r.out, dexBlock(dex.bytes, 0) + "<api>\n")) << r.out;
    EXPECT_EQ(stripPlatformLog(r.err), "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(HeaderReportsE2E, OptimizedFileSummaryAndChunks) {
    fixture::BuiltOpt opt;
    std::string path = writeOpt(dex.bytes,
                                {{fixture::kChunkClkp, Bytes(4, 0), {}},
                                 {0x41424344, Bytes(1, 0), {}},
                                 {fixture::kChunkRmap, Bytes(20, 0), {}}},
                                "opt.odex", 0, &opt);
    // These fields are known only after building, so the expected header block is made from them
    // and not from fixed numbers.
    const fixture::OptHeaderFields& h = opt.header;
    // The header as built: the image right after it, no dependencies, no flags.
    EXPECT_EQ(h.dexOffset, 40u);
    EXPECT_EQ(h.depsLength, 0u);
    EXPECT_EQ(h.flags, 0u);
    std::string expected = opening(path) + expected::optHeaderBlock(h) + dexBlock(opt.bytes, 40) +
                           "OPT section contents:\n"
                           "Chunk 434c4b50 (CLKP) - class lookup hash table (4 bytes)\n"
                           "Chunk 41424344 (ABCD) - (unknown chunk type) (1 bytes)\n"
                           "Chunk 524d4150 (RMAP) - register maps (20 bytes)\n"
                           "\n";
    ProcessResult r = run({"-f", path});
    EXPECT_TRUE(startsWith(r.out, expected)) << r.out;
    // Each step is the 8-byte chunk header plus the content, rounded up to a multiple of 8: 4 + 8
    // gives 16, 1 + 8 gives 16, 20 + 8 gives 32. The report prints the content sizes 4, 1 and 20
    // instead.
    EXPECT_EQ(h.optLength, 16u + 16u + 32u + 8u);  // steps of 16, 16 and 32 bytes, then AEND
    EXPECT_EQ(stripPlatformLog(r.err), "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(HeaderReportsE2E, OneDotZeroChunkArea) {
    // A first chunk of type 0 marks the old format, and one fixed line takes the place of the
    // chunk list.
    std::string path = writeOpt(dex.bytes, {{0, {}, {}}}, "old.odex");
    ProcessResult r = run({"-f", path});
    std::string tail = "OPT section contents:\n(1.0 format, only class lookup table is present)\n\n";
    size_t at = r.out.find(tail);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Whatever follows is the listing, not another empty line.
    EXPECT_NE(r.out.compare(at + tail.size(), 1, "\n"), 0);
    EXPECT_EQ(r.exitCode, 0);
}

// Every -h block is printed, in class order, also for a class that the XML
// layout hides.
TEST_F(HeaderReportsE2E, ClassHeadersInBothLayouts) {
    std::string path = dir.writeFile("classes.dex", dex.bytes);
    const uint32_t zero[4] = {0, 0, 0, 0};
    // Alpha has the static field s1, the instance fields f1 and f2, no direct method and the
    // virtual method abs, hence 1, 2, 0, 1.
    const uint32_t alpha[4] = {1, 2, 0, 1};
    const uint32_t hidden[4] = {1, 0, 0, 0};
    std::vector<std::string> blocks = {classBlock(dex, "Ljava/lang/Object;", zero),
                                       classBlock(dex, "Lpkg/Alpha;", alpha),
                                       classBlock(dex, "Lpkg/Hidden;", hidden)};
    for (const char* layout : {"plain", "xml"}) {
        SCOPED_TRACE(layout);
        ProcessResult r = run({"-h", "-l", layout, path});
        size_t pos = 0;
        for (const std::string& block : blocks) {
            // The search starts behind the previous block, so a block out of class order is not
            // found. After a miss the position stays, and the remaining blocks are still checked.
            size_t at = r.out.find(block, pos);
            EXPECT_NE(at, std::string::npos) << block << "\n--- in ---\n" << r.out;
            if (at != std::string::npos) pos = at + block.size();
        }
        // Object has no superclass and no source file, and both absent indexes must be printed as
        // -1.
        EXPECT_NE(r.out.find("superclass_idx      : -1\n"), std::string::npos);
        EXPECT_NE(r.out.find("source_file_idx     : -1\n"), std::string::npos);
        EXPECT_EQ(stripPlatformLog(r.err), "");
        EXPECT_EQ(r.exitCode, 0);
    }
}

// An optimized file (never verified) whose class data offset lies far past
// its page-aligned end: the header block is replaced by the stderr line, the
// rest of the report goes on, and the run succeeds.
TEST_F(HeaderReportsE2E, UnreadableClassDataInOptimizedFile) {
    Bytes image = dex.bytes;
    uint32_t index = *dex.classDefIndex("Lpkg/Alpha;");
    // A class definition is eight 32-bit fields, and the class data offset is the seventh, 24
    // bytes in.
    writeU32LE(&image[dex.classDefOff("Lpkg/Alpha;") + 24], 0x7FFFFFF0);
    // With the checksum corrected, the bad offset is the only fault left, and the file is not
    // refused before the report reaches it.
    fixture::refixChecksum(image);
    std::string path = writeOpt(image, {}, "bad.odex", 4096);
    ProcessResult r = run({"-h", path});
    EXPECT_EQ(r.out.find("Class #" + std::to_string(index) + " header:"), std::string::npos) << r.out;
    // The line in the report carries the class number, while the one on standard error does not.
    EXPECT_NE(r.out.find("Trouble reading class data (#" + std::to_string(index) + ")\n"), std::string::npos)
        << r.out;
    const uint32_t zero[4] = {0, 0, 0, 0};
    // The expected block comes from the plain image although the file is an optimized one: the
    // values printed for a class do not depend on the wrapping.
    EXPECT_NE(r.out.find(classBlock(dex, "Ljava/lang/Object;", zero)), std::string::npos);
    EXPECT_EQ(stripPlatformLog(r.err), "Trouble reading class data\n");
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace

// -m through the command line: it replaces every other report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"
#include "fixtures/register_map_pool.h"
#include "support/run_process.h"

namespace {

class RegisterMapCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::BuiltDex hello = fixture::helloImage();
        plain = dir.writeFile("foo.dex", hello.bytes);
        fixture::OptRecipe bare;
        bare.dex = hello.bytes;
        noMaps = dir.writeFile("bare.odex", fixture::buildOpt(bare).bytes);

        fixture::RegisterMapPoolRecipe pool;
        fixture::RegisterMapClass hello0;
        hello0.maps = {fixture::mapNone(), fixture::mapByteAddress(1, {{2, {0x03}}})};
        pool.classes = {hello0};
        fixture::OptRecipe recipe;
        recipe.dex = hello.bytes;
        recipe.chunks = {{fixture::kChunkRmap, fixture::buildRegisterMapPool(pool), {}}};
        fixture::BuiltOpt opt = fixture::buildOpt(recipe);
        withMaps = dir.writeFile("foo.odex", opt.bytes);
        uint32_t base = opt.chunkOffsets[0] + 8;
        char text[512];
        std::snprintf(text, sizeof text,
                      "RMAP begins at offset 0x%07x\n"
                      "Maps for 1 classes\n"
                      "   0: +8 (0x%08x) LHello;\n"
                      "    direct methods: 2\n"
                      "      #0: 0x%08x <init>\n"
                      "        (no map)\n"
                      "      #1: 0x%08x main\n"
                      "           2: 03\n"
                      "    virtual methods: 0\n",
                      base, base + 8, base + 12, base + 13);
        mapReport = text;
    }
    TempDir dir;
    std::string plain, noMaps, withMaps, mapReport;
};

TEST_F(RegisterMapCommandTest, FilesWithoutMapsSayNoneFound) {
    for (const std::string& name : {plain, noMaps}) {
        ProcessResult result = runQuorlex({"-m", "-f", "-h", name});
        EXPECT_EQ(result.out, "Processing '" + name + "'...\nOpened '" + name +
                                  "', DEX version '035'\nNo register maps found\n");
        EXPECT_EQ(stripPlatformLog(result.err), "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST_F(RegisterMapCommandTest, MapsReplaceEveryOtherReport) {
    std::string opened = "Processing '" + withMaps + "'...\nOpened '" + withMaps + "', DEX version '035'\n";
    struct Row {
        std::vector<std::string> options;
        std::string out;
    };
    const Row rows[] = {
        {{"-m"}, opened + mapReport},
        {{"-m", "-f", "-h", "-d"}, opened + mapReport},
        {{"-m", "-f", "-h", "-l", "xml"}, mapReport},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.options;
        args.push_back(withMaps);
        ProcessResult result = runQuorlex(args);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(stripPlatformLog(result.err), "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

}  // namespace

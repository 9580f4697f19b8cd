// Once a write to standard output has failed, what the reports would print
// next is lost too: each report stops at its next class, method or try block
// instead of formatting the rest of a report whose size may be the product of
// two counts (many tries under one handler list, many methods of one class).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/register_map_pool.h"
#include "fixtures/seed_images.h"
#include "listing_test_support.h"
#include "platform/report_output.h"
#include "tool/report_dispatch.h"

namespace {

using listing_test::LoadedImage;

// A sink that takes `limit` bytes, then fails every write; it counts every
// byte it was offered.
size_t sinkLimit = 0;
size_t sinkTaken = 0;
size_t sinkOffered = 0;

ssize_t limitedSink(int, const void*, size_t n) {
    sinkOffered += n;
    if (sinkTaken >= sinkLimit) {
        errno = ENOSPC;
        return -1;
    }
    const size_t taken = n < sinkLimit - sinkTaken ? n : sinkLimit - sinkTaken;
    sinkTaken += taken;
    return static_cast<ssize_t>(taken);
}

// Bytes offered to standard output by the plain listing (or the register-map
// report) of the image, line by line, when the sink takes `limit` bytes;
// *error gets the run's result.
size_t bytesOffered(const DexImage* image, bool registerMaps, size_t limit, int* error) {
    listing_test::setPlain();
    dumpSettings.registerMapsOnly = registerMaps;
    sinkLimit = limit;
    sinkTaken = 0;
    sinkOffered = 0;
    out::setWriteFunction(limitedSink);
    out::begin(1, true);
    reportDexImage("many.dex", image);
    *error = out::finish();
    out::setWriteFunction(nullptr);
    return sinkOffered;
}

fixture::DexRecipe manyClasses() {
    fixture::DexRecipe recipe;
    for (int i = 0; i < 400; ++i) {
        recipe.addClass("Lpkg/C" + std::to_string(i) + ";").addInstanceField("f", "I");
    }
    return recipe;
}

fixture::DexRecipe manyMethods() {
    fixture::DexRecipe recipe;
    fixture::ClassRecipe& c = recipe.addClass("Lpkg/Many;");
    for (int i = 0; i < 400; ++i) {
        c.addDirectMethod("m" + std::to_string(i), "()V", ACC_STATIC).code = fixture::CodeRecipe{};
    }
    return recipe;
}

// An optimized file whose 400 classes all name one class block in the
// register-map pool, holding a map of 100 entries.
std::vector<uint8_t> manySharedMapBlocks() {
    fixture::DexRecipe recipe;
    for (int i = 0; i < 400; ++i) {
        fixture::ClassRecipe& c = recipe.addClass("Lpkg/C" + std::to_string(i) + ";");
        c.addDirectMethod("m", "()V", ACC_STATIC).code = fixture::CodeRecipe{};
    }
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> entries;
    for (uint8_t a = 0; a < 100; ++a) entries.push_back({a, {0x5a}});
    fixture::RegisterMapPoolRecipe pool;
    pool.classes.resize(400);
    pool.classes[0].maps = {fixture::mapByteAddress(1, entries)};
    for (size_t i = 1; i < pool.classes.size(); ++i) pool.classes[i].offsetOverride = 4 + 4 * 400;
    return seed::wrapOptimized(fixture::buildDex(recipe).bytes, fixture::buildRegisterMapPool(pool));
}

fixture::DexRecipe manyTries() {
    fixture::DexRecipe recipe;
    fixture::CodeRecipe code;
    code.insns = fixture::fixedInsns(std::vector<uint16_t>(400, 0x0000));
    std::vector<fixture::CatchRecipe> catches(20, fixture::CatchRecipe{"Ljava/lang/Object;", 1});
    for (uint32_t i = 0; i < 400; ++i) code.tries.push_back({i, 1, catches, std::nullopt});
    recipe.addClass("Lpkg/Tries;").addDirectMethod("m", "()V", ACC_STATIC).code = code;
    return recipe;
}

TEST(LostOutput, ReportsStopAtTheirNextClassMethodOrTry) {
    listing_test::SettingsScope settings;
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool registerMaps;
    };
    const Row rows[] = {
        {"many classes", fixture::buildDex(manyClasses()).bytes, false},
        {"many methods", fixture::buildDex(manyMethods()).bytes, false},
        {"many tries under one handler list", fixture::buildDex(manyTries()).bytes, false},
        {"many classes under one register-map block", manySharedMapBlocks(), true},
    };
    constexpr size_t kLimit = 1024;
    for (const Row& row : rows) {
        LoadedImage loaded(row.bytes);
        ASSERT_NE(loaded.image(), nullptr) << row.what;
        int error = 0;
        const size_t whole = bytesOffered(loaded.image(), row.registerMaps, SIZE_MAX, &error);
        EXPECT_EQ(error, 0) << row.what;
        ASSERT_GT(whole, 100 * kLimit) << row.what;
        const size_t offered = bytesOffered(loaded.image(), row.registerMaps, kLimit, &error);
        EXPECT_EQ(error, ENOSPC) << row.what;
        // The item in progress is finished, nothing after it is printed.
        EXPECT_LT(offered, 4 * kLimit) << row.what;
    }
}

}  // namespace

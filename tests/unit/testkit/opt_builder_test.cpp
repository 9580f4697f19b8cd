// The optimized-file wrapper: header fields, chunk layout and checksum.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "core/le_bytes.h"
#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"

namespace {

// Computes Adler-32 over the half-open range [from, to). The inner call with Z_NULL yields the
// algorithm's starting value, which the outer call then extends over the bytes.
uint32_t adlerOf(const std::vector<uint8_t>& b, size_t from, size_t to) {
    return static_cast<uint32_t>(
        adler32(adler32(0L, Z_NULL, 0), b.data() + from, static_cast<uInt>(to - from)));
}

TEST(OptBuilder, LayoutAndChecksum) {
    const std::vector<uint8_t> dex = fixture::helloImage().bytes;
    struct Case {
        uint32_t dexOffset;
        std::vector<uint8_t> deps;
        uint32_t pad;
    } cases[] = {{40, {}, 0}, {41, {1, 2, 3}, 0}, {64, std::vector<uint8_t>(13, 7), 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dexOffset);
        fixture::OptRecipe recipe;
        recipe.dex = dex;
        recipe.dexOffset = c.dexOffset;
        recipe.deps = c.deps;
        recipe.chunks = {{fixture::kChunkClkp, {1, 2, 3, 4, 5}, {}}, {fixture::kChunkRmap, {9}, {}}};
        recipe.flags = 0x11;
        recipe.padToMultipleOf = c.pad;
        fixture::BuiltOpt o = fixture::buildOpt(recipe);
        const std::vector<uint8_t>& b = o.bytes;

        EXPECT_EQ(0, std::memcmp(b.data(), "dey\n036\0", 8));
        EXPECT_EQ(readU32LE(&b[8]), c.dexOffset);
        EXPECT_EQ(readU32LE(&b[12]), dex.size());
        EXPECT_EQ(0, std::memcmp(&b[c.dexOffset], dex.data(), dex.size()));
        uint32_t depsOffset = readU32LE(&b[16]);
        EXPECT_GE(depsOffset, c.dexOffset + dex.size());
        EXPECT_EQ(readU32LE(&b[20]), c.deps.size());
        uint32_t optOffset = readU32LE(&b[24]), optLength = readU32LE(&b[28]);
        EXPECT_EQ(optOffset % 8, 0u);
        EXPECT_EQ(readU32LE(&b[32]), 0x11u);
        if (c.pad != 0) {
            EXPECT_EQ(b.size() % c.pad, 0u);
        }

        // Chunks: header, data padded to 8, then AEND; "RMAP" is stored as P A M R.
        ASSERT_EQ(o.chunkOffsets.size(), 2u);
        EXPECT_EQ(o.chunkOffsets[0], optOffset);
        EXPECT_EQ(readU32LE(&b[optOffset]), fixture::kChunkClkp);
        EXPECT_EQ(readU32LE(&b[optOffset + 4]), 5u);
        EXPECT_EQ(o.chunkOffsets[1], optOffset + 16);
        EXPECT_EQ(0, std::memcmp(&b[o.chunkOffsets[1]], "PAMR", 4));
        EXPECT_EQ(o.endOffset, optOffset + 32);
        EXPECT_EQ(readU32LE(&b[o.endOffset]), fixture::kChunkAend);
        EXPECT_EQ(optOffset + optLength, o.endOffset + 8);

        EXPECT_EQ(readU32LE(&b[36]), adlerOf(b, depsOffset, optOffset + optLength));
        EXPECT_EQ(o.header.checksum, readU32LE(&b[36]));
    }
}

TEST(OptBuilder, OverridesThenRefix) {
    fixture::OptRecipe recipe;
    recipe.dex = fixture::helloImage().bytes;
    recipe.endWithAend = false;
    recipe.chunks = {{0x41424344, {1}, 0xFFFFFFF8u}};
    fixture::BuiltOpt o = fixture::buildOpt(recipe);
    std::vector<uint8_t> b = o.bytes;
    EXPECT_EQ(readU32LE(&b[o.chunkOffsets[0] + 4]), 0xFFFFFFF8u);
    EXPECT_EQ(o.endOffset, b.size());  // no AEND

    fixture::OptHeaderFields h = fixture::readOptHeader(b);
    h.depsOffset = 40;
    fixture::setOptHeader(b, h);
    EXPECT_NE(fixture::computeOptChecksum(b), readU32LE(&b[36]));
    fixture::refixOptChecksum(b);
    EXPECT_EQ(readU32LE(&b[36]), adlerOf(b, 40, h.optOffset + h.optLength));

    // A change inside the embedded image is re-fixed there and in the wrapper.
    b[h.dexOffset + 200] ^= 0xff;
    fixture::refixOptAll(b);
    std::vector<uint8_t> dex(b.begin() + h.dexOffset, b.begin() + h.dexOffset + h.dexLength);
    EXPECT_EQ(readU32LE(&dex[8]), adlerOf(dex, 12, dex.size()));
    EXPECT_EQ(readU32LE(&b[36]), adlerOf(b, 40, h.optOffset + h.optLength));
}

}  // namespace

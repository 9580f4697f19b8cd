// The image checksum that a verification computed reaches the parse only as
// the caller hands it over (ParseImageChecksumVerified). verifyOpenedImage
// reports it for an accepted plain image and for nothing else; a parse
// without the hand-over sums the bytes it is given, whatever was verified
// before; a parse with it takes the stored checksum on the caller's word,
// except for an optimized file, whose checksums it always sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"
#include "support/capture_log.h"
#include "verify/verify_entry.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t size32(const Bytes& bytes) { return static_cast<uint32_t>(bytes.size()); }

// Changes a byte of the signature, which the checksum covers and nothing else
// reads; the stored checksum and the file size stay as they were.
void damageSignature(Bytes& bytes) { bytes[fixture::hdr::kSignature] ^= 0x5a; }

struct ParseOutcome {
    bool parsed;
    std::vector<std::string> log;
};

ParseOutcome parseWith(const Bytes& bytes, uint32_t flags) {
    CapturedLog log;
    DexImage* image = parseImage(bytes.data(), size32(bytes), flags);
    const bool parsed = image != nullptr;
    releaseImage(image);
    return {parsed, log.texts()};
}

bool refusedFor(const ParseOutcome& outcome, const char* prefix) {
    return !outcome.parsed && outcome.log.size() == 1 && outcome.log[0].rfind(prefix, 0) == 0;
}

TEST(ChecksumReuse, ParseWithoutTheHandOverSumsBytesChangedSinceTheirVerification) {
    Bytes bytes = fixture::helloImage().bytes;
    {
        CapturedLog log;
        bool checksumVerified = false;
        ASSERT_EQ(verifyOpenedImage(bytes.data(), size32(bytes), &checksumVerified), 0);
        EXPECT_TRUE(checksumVerified);
    }
    const ParseOutcome unchanged = parseWith(bytes, ParseVerifyChecksums);
    EXPECT_TRUE(unchanged.parsed);
    EXPECT_EQ(unchanged.log, std::vector<std::string>{});

    damageSignature(bytes);
    EXPECT_TRUE(refusedFor(parseWith(bytes, ParseVerifyChecksums), "ERROR: bad checksum ("));
}

TEST(ChecksumReuse, OnlyAnAcceptedPlainImageReportsItsChecksumVerified) {
    Bytes noMap = fixture::helloImage().bytes;
    fixture::pokeU32(noMap, fixture::hdr::kMapOff, 0);  // summed, then "No map found"
    fixture::refixAdler(noMap);
    Bytes badSum = fixture::helloImage().bytes;
    damageSignature(badSum);
    fixture::OptRecipe optRecipe;
    optRecipe.dex = fixture::helloImage().bytes;
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t length;  // 0: the whole buffer
        int result;
        bool checksumVerified;
    } rows[] = {
        {"accepted plain image", fixture::richImage().bytes, 0, 0, true},
        {"optimized file, taken unverified", fixture::buildOpt(optRecipe).bytes, 0, 0, false},
        {"refused after its checksum", noMap, 0, 1, false},
        {"refused for its checksum", badSum, 0, 1, false},
        {"refused before its checksum", fixture::helloImage().bytes, 100, 1, false},
        {"bad magic", Bytes{'x', 'e', 'x', '\n', '0', '3', '5', 0}, 0, 1, false},
    };
    for (const auto& row : rows) {
        CapturedLog log;
        bool checksumVerified = !row.checksumVerified;
        const uint32_t length = row.length != 0 ? row.length : size32(row.bytes);
        EXPECT_EQ(verifyOpenedImage(row.bytes.data(), length, &checksumVerified), row.result) << row.name;
        EXPECT_EQ(checksumVerified, row.checksumVerified) << row.name;
    }
}

// The flag is the caller's promise about the very bytes it parses: the parse
// does not sum them, so bytes damaged after their verification pass with it.
// The file-size test still holds.
TEST(ChecksumReuse, HandedOverChecksumIsTakenForAPlainImage) {
    Bytes bytes = fixture::helloImage().bytes;
    damageSignature(bytes);
    const ParseOutcome taken = parseWith(bytes, ParseVerifyChecksums | ParseImageChecksumVerified);
    EXPECT_TRUE(taken.parsed);
    EXPECT_EQ(taken.log, std::vector<std::string>{});

    Bytes oversized = fixture::helloImage().bytes;
    fixture::pokeU32(oversized, fixture::hdr::kFileSize, size32(oversized) + 1);
    EXPECT_TRUE(refusedFor(parseWith(oversized, ParseVerifyChecksums | ParseImageChecksumVerified),
                           "ERROR: stored file size ("));
}

TEST(ChecksumReuse, OptimizedFileIsSummedDespiteTheFlag) {
    fixture::OptRecipe recipe;
    recipe.dex = fixture::helloImage().bytes;
    Bytes badOptSum = fixture::buildOpt(recipe).bytes;
    fixture::OptRecipe damagedDex = recipe;
    damageSignature(damagedDex.dex);
    fixture::pokeU32(badOptSum, fixture::opthdr::kChecksum, fixture::computeOptChecksum(badOptSum) ^ 1);
    const struct {
        const char* name;
        Bytes bytes;
        const char* refusal;
    } rows[] = {
        {"embedded image changed", fixture::buildOpt(damagedDex).bytes, "ERROR: bad checksum ("},
        {"optimized checksum wrong", badOptSum, "ERROR: bad opt checksum ("},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(
            refusedFor(parseWith(row.bytes, ParseVerifyChecksums | ParseImageChecksumVerified), row.refusal))
            << row.name;
    }
}

}  // namespace

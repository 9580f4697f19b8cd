// The parse after a verification takes the checksum the verifier computed
// only for the bytes that verification accepted: a refused verification, a
// verification that stopped before its checksum and a verification of other
// bytes leave nothing to take, so a parse of changed bytes still finds their
// bad checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "support/capture_log.h"
#include "verify/verify_entry.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t size32(const Bytes& bytes) { return static_cast<uint32_t>(bytes.size()); }

// Changes a byte of the signature, which the checksum covers and nothing else
// reads; the stored checksum and the file size stay as they were.
void damageSignature(Bytes& bytes) { bytes[fixture::hdr::kSignature] ^= 0x5a; }

// Parses `bytes` in place with the checksum test; true when the parse refused
// them for their checksum.
bool parseFindsBadChecksum(const Bytes& bytes) {
    CapturedLog log;
    DexImage* image = parseImage(bytes.data(), size32(bytes), ParseVerifyChecksums);
    releaseImage(image);
    const std::vector<std::string> texts = log.texts();
    return image == nullptr && texts.size() == 1 && texts[0].rfind("ERROR: bad checksum (", 0) == 0;
}

TEST(ChecksumReuse, ChangedBytesAreSummedAgain) {
    const struct {
        const char* name;
        // Runs verifications around the image in `bytes` (whose buffer stays
        // where it is) and damages it, so that its checksum no longer matches.
        std::function<void(Bytes& bytes)> run;
    } rows[] = {
        {"refused after its checksum",
         [](Bytes& b) {
             fixture::pokeU32(b, fixture::hdr::kMapOff, 0);  // "No map found"
             fixture::refixAdler(b);
             CapturedLog log;
             EXPECT_EQ(verifyOpenedImage(b.data(), size32(b)), 1);
             damageSignature(b);
         }},
        {"accepted, then damaged and refused before its checksum",
         [](Bytes& b) {
             CapturedLog log;
             EXPECT_EQ(verifyOpenedImage(b.data(), size32(b)), 0);
             damageSignature(b);
             EXPECT_EQ(verifyOpenedImage(b.data(), size32(b) - 1), 1);  // "Bad length"
         }},
        {"accepted, then damaged and an optimized file verified",
         [](Bytes& b) {
             CapturedLog log;
             EXPECT_EQ(verifyOpenedImage(b.data(), size32(b)), 0);
             damageSignature(b);
             const Bytes optimized = {'d', 'e', 'y', '\n', '0', '3', '6', 0};
             EXPECT_EQ(verifyOpenedImage(optimized.data(), size32(optimized)), 0);
         }},
        {"another copy accepted",
         [](Bytes& b) {
             const Bytes copy = b;
             CapturedLog log;
             EXPECT_EQ(verifyOpenedImage(copy.data(), size32(copy)), 0);
             damageSignature(b);
         }},
    };
    for (const auto& row : rows) {
        Bytes bytes = fixture::helloImage().bytes;
        row.run(bytes);
        EXPECT_TRUE(parseFindsBadChecksum(bytes)) << row.name;
    }
}

TEST(ChecksumReuse, AcceptedBytesParseWithTheirChecksum) {
    const Bytes bytes = fixture::richImage().bytes;
    CapturedLog log;
    ASSERT_EQ(verifyOpenedImage(bytes.data(), size32(bytes)), 0);
    DexImage* image = parseImage(bytes.data(), size32(bytes), ParseVerifyChecksums);
    EXPECT_NE(image, nullptr);
    releaseImage(image);
    // Taken once: a second parse sums the bytes itself, with the same verdict.
    image = parseImage(bytes.data(), size32(bytes), ParseVerifyChecksums);
    EXPECT_NE(image, nullptr);
    releaseImage(image);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{});
}

}  // namespace

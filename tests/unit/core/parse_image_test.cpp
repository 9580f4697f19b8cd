// Parser: every refusal with its exact log line, the -i tolerance, the chunk
// scan, and the bounds that keep malformed optimized files inside the buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dex_image.h"
#include "core/le_bytes.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/opt_builder.h"
#include "support/capture_log.h"
#include "support/guard_page.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Strict mode: checksums are compared and the first mismatch ends the parse.
constexpr uint32_t kVerify = ParseVerifyChecksums;
// The -i mode: checksum and size mismatches are logged but tolerated. Structural faults still
// refuse the image.
constexpr uint32_t kVerifyKeepGoing = ParseVerifyChecksums | ParseKeepGoing;

constexpr auto err = logError;

// Keeps only whether an image came back and a copy of the log, since the image and its buffer are
// gone when parseGuarded() returns.
struct ParseOutcome {
    bool parsed;
    std::vector<LogLine> lines;
};

// Parses the bytes from a guarded buffer, so any read past the end faults.
ParseOutcome parseGuarded(const Bytes& bytes, uint32_t flags) {
    // The log capture must exist before parseImage() runs, and the lines are taken before the
    // image is released. releaseImage() is also called after a refusal, with null.
    GuardedBuffer buffer(bytes);
    CapturedLog log;
    DexImage* image = parseImage(buffer.data(), buffer.size32(), flags);
    ParseOutcome outcome{image != nullptr, log.lines()};
    releaseImage(image);
    return outcome;
}

// Returns a fresh copy on each call, so a test may damage it without affecting another.
Bytes hello() { return fixture::helloImage().bytes; }

// A header-only plain image: valid magic, fileSize 112, correct checksum.
Bytes headerOnly() {
    // Fields not set below stay zero, the class count among them, which is what gets this image
    // refused. The checksum is computed last because it covers the size fields written before it.
    Bytes bytes(kHeaderSize, 0);
    std::memcpy(bytes.data(), "dex\n035\0", 8);
    fixture::pokeU32(bytes, fixture::hdr::kFileSize, kHeaderSize);
    fixture::pokeU32(bytes, fixture::hdr::kHeaderSizeField, kHeaderSize);
    fixture::refixAdler(bytes);
    return bytes;
}

// Wraps the dex bytes as they are, so a wrong checksum or size in them survives. The checksum of
// the optimized data is right until a test changes it.
Bytes optimized(const Bytes& dex, std::vector<fixture::OptChunk> chunks = {}) {
    fixture::OptRecipe recipe;
    recipe.dex = dex;
    recipe.chunks = std::move(chunks);
    return fixture::buildOpt(recipe).bytes;
}

// The lines are compared whole and in order, so an extra log line fails a row just as a missing
// one does.
struct PlainRow {
    const char* name;
    Bytes bytes;
    uint32_t flags;
    bool parsed;
    std::vector<LogLine> lines;
};

TEST(ParseImage, PlainImageRefusalsAndTolerance) {
    Bytes badMagic = hello();
    std::memcpy(badMagic.data(), "\xde\xad\xbe\xef", 4);
    Bytes badVersion = hello();
    std::memcpy(badVersion.data() + 4, "037\0", 4);
    Bytes badSum = hello();
    // Flipping one bit guarantees a mismatch. The checksum does not cover its own field, so the
    // computed value remains that of the untouched image.
    fixture::pokeU32(badSum, fixture::hdr::kChecksum, fixture::peekU32(badSum, fixture::hdr::kChecksum) ^ 1);
    uint32_t goodSum = fixture::computeAdler(hello());
    uint32_t storedBad = goodSum ^ 1;
    Bytes trailing = hello();
    // Taken before the extra byte is added: the header still stores this size, while the parser is
    // given one byte more.
    uint32_t size = static_cast<uint32_t>(trailing.size());
    trailing.push_back(0);
    fixture::refixAdler(trailing);  // checksum over fileSize bytes
    std::string sizeLine = "ERROR: stored file size (" + std::to_string(size) + ") != expected (" +
                           std::to_string(size + 1) + ")\n";
    char checksumLine[64];
    // The computed checksum is printed first and the stored one second.
    std::snprintf(checksumLine, sizeof checksumLine, "ERROR: bad checksum (%08x vs %08x)\n", goodSum,
                  storedBad);
    // A wrong checksum and a trailing byte: both lines, checksum first.
    Bytes badSumTrailing = trailing;
    uint32_t trailingSum = fixture::peekU32(trailing, fixture::hdr::kChecksum);
    fixture::pokeU32(badSumTrailing, fixture::hdr::kChecksum, trailingSum ^ 1);
    char trailingChecksumLine[64];
    std::snprintf(trailingChecksumLine, sizeof trailingChecksumLine, "ERROR: bad checksum (%08x vs %08x)\n",
                  trailingSum, trailingSum ^ 1);

    // Rows come in pairs to show what each flag changes. A missing class list is refused with -i
    // as well, and leaving out checksum verification does not skip the size comparison. When both
    // are wrong, strict mode logs only the checksum because it stops there.
    const PlainRow rows[] = {
        {"111 bytes", Bytes(111, 0), kVerify, false, {err("too short to be a valid .dex\n")}},
        {"no classes",
         headerOnly(),
         kVerify,
         false,
         {err("ERROR: DEX file has no classes in it, failing\n")}},
        {"no classes, -i",
         headerOnly(),
         kVerifyKeepGoing,
         false,
         {err("ERROR: DEX file has no classes in it, failing\n")}},
        {"bad magic", badMagic, kVerify, false, {err("bad magic number (0xde ad be ef)\n")}},
        {"bad version", badVersion, kVerify, false, {err("bad dex version (0x30 33 37 00)\n")}},
        {"bad checksum", badSum, kVerify, false, {err(checksumLine)}},
        {"bad checksum, -i", badSum, kVerifyKeepGoing, true, {err(checksumLine)}},
        {"trailing byte", trailing, kVerify, false, {err(sizeLine)}},
        {"trailing byte, -i", trailing, kVerifyKeepGoing, true, {err(sizeLine)}},
        {"bad checksum, not verified", badSum, 0, true, {}},
        {"trailing byte, not verified", trailing, 0, false, {err(sizeLine)}},
        {"bad checksum and trailing byte, -i",
         badSumTrailing,
         kVerifyKeepGoing,
         true,
         {err(trailingChecksumLine), err(sizeLine)}},
        {"bad checksum and trailing byte", badSumTrailing, kVerify, false, {err(trailingChecksumLine)}},
        {"valid", hello(), kVerify, true, {}},
    };
    for (const PlainRow& row : rows) {
        ParseOutcome outcome = parseGuarded(row.bytes, row.flags);
        EXPECT_EQ(outcome.parsed, row.parsed) << row.name;
        EXPECT_EQ(outcome.lines, row.lines) << row.name;
    }
}

TEST(ParseImage, FileSizeOutsideImageIsRefusedBeforeTheChecksumEvenWithKeepGoing) {
    for (uint32_t fileSize : {0xfffffff0u, 5u}) {
        Bytes dex = hello();
        // The checksum is left stale on purpose: had it been compared first, a second line would
        // show up. Neither size can bound the sum, which starts at byte 12: 0xfffffff0 runs past
        // the buffer, and 5 - 12 wraps in unsigned arithmetic.
        fixture::pokeU32(dex, fixture::hdr::kFileSize, fileSize);
        // Sizes are logged as signed numbers, so 0xfffffff0 appears as -16.
        std::string line = "ERROR: stored file size (" + std::to_string(static_cast<int32_t>(fileSize)) +
                           ") != expected (" + std::to_string(dex.size()) + ")\n";
        // The plain and the wrapped image must give the same line, as the expected size is the dex
        // length and not that of the whole file.
        for (const Bytes& bytes : {dex, optimized(dex)}) {
            ParseOutcome outcome = parseGuarded(bytes, kVerifyKeepGoing);
            EXPECT_FALSE(outcome.parsed) << fileSize;
            EXPECT_EQ(outcome.lines, std::vector<LogLine>{err(line)}) << fileSize;
        }
    }
}

TEST(ParseImage, OptimizedImageRecordsTheLastChunkOfEachTag) {
    Bytes dex = hello();
    fixture::OptRecipe recipe;
    recipe.dex = dex;
    // The unknown tag sits between two register map chunks, so the scan has to log it and continue
    // to reach the second one, which replaces the first.
    recipe.chunks = {{fixture::kChunkClkp, {1, 2, 3, 4}, {}},
                     {fixture::kChunkRmap, {5}, {}},
                     {0x58595A57, {9, 9, 9}, {}},
                     {fixture::kChunkRmap, {6, 7}, {}}};
    fixture::BuiltOpt opt = fixture::buildOpt(recipe);
    GuardedBuffer buffer(opt.bytes);
    CapturedLog log;
    DexImage* image = parseImage(buffer.data(), buffer.size32(), kVerify);
    ASSERT_NE(image, nullptr);
    // The logged size is the 3 bytes of data, without the padding that follows them.
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{
                  {LogInfo, "brisolvm", "Unknown chunk 0x58595a57 (XYZW), size=3 in opt data area\n"}}));
    EXPECT_EQ(image->pOptimizedHeader, buffer.data());
    EXPECT_EQ(image->pBase, buffer.data() + opt.header.dexOffset);
    EXPECT_EQ(image->pHeader, image->pBase);
    // The length is that of the embedded image, not of the file around it.
    EXPECT_EQ(image->imageLength, dex.size());
    // Chunk pointers refer to the data, 8 bytes past the chunk start, after the tag and size
    // words.
    EXPECT_EQ(image->pClassLookupChunk, buffer.data() + opt.chunkOffsets[0] + 8);
    EXPECT_EQ(image->pRegisterMapChunk, buffer.data() + opt.chunkOffsets[3] + 8);
    releaseImage(image);
}

TEST(ParseImage, OptimizedChecksumsAreLoggedDexFirstAndToleratedWithKeepGoing) {
    Bytes dex = hello();
    uint32_t goodDexSum = fixture::computeAdler(dex);
    // Stored before wrapping. The optimized checksum covers another range, from the dependencies
    // to the end of the optimized data, so the two mismatches are independent of each other.
    fixture::pokeU32(dex, fixture::hdr::kChecksum, goodDexSum + 1);
    Bytes bytes = optimized(dex);
    uint32_t goodOptSum = fixture::computeOptChecksum(bytes);
    fixture::pokeU32(bytes, fixture::opthdr::kChecksum, goodOptSum + 1);
    char dexLine[64], optLine[64];
    std::snprintf(dexLine, sizeof dexLine, "ERROR: bad checksum (%08x vs %08x)\n", goodDexSum,
                  goodDexSum + 1);
    std::snprintf(optLine, sizeof optLine, "ERROR: bad opt checksum (%08x vs %08x)\n", goodOptSum,
                  goodOptSum + 1);

    ParseOutcome tolerated = parseGuarded(bytes, kVerifyKeepGoing);
    EXPECT_TRUE(tolerated.parsed);
    EXPECT_EQ(tolerated.lines, (std::vector<LogLine>{err(dexLine), err(optLine)}));

    // Strict mode ends at the dex checksum, so the optimized one is never reported.
    ParseOutcome refused = parseGuarded(bytes, kVerify);
    EXPECT_FALSE(refused.parsed);
    EXPECT_EQ(refused.lines, std::vector<LogLine>{err(dexLine)});
}

TEST(ParseImage, KeepGoingLogsBothChecksumsAndTheSizeOfAnEmbeddedImageInOrder) {
    // The embedded image's fileSize is one below dexLength, its stored
    // checksum and the optimized checksum are both wrong.
    Bytes dex = hello();
    // The 8 added bytes let fileSize differ from dexLength by one and still lie inside the
    // embedded image. With a size outside it, the parse would end before the checksums.
    uint32_t dexLength = static_cast<uint32_t>(dex.size()) + 8;
    dex.resize(dexLength, 0);
    uint32_t fileSize = dexLength - 1;
    // Has to come before the checksum is recomputed, because fileSize is both covered by the sum
    // and the limit of its range.
    fixture::pokeU32(dex, fixture::hdr::kFileSize, fileSize);
    fixture::refixAdler(dex);  // over fileSize bytes
    uint32_t dexSum = fixture::peekU32(dex, fixture::hdr::kChecksum);
    fixture::pokeU32(dex, fixture::hdr::kChecksum, dexSum + 1);
    Bytes bytes = optimized(dex);
    uint32_t optSum = fixture::computeOptChecksum(bytes);
    fixture::pokeU32(bytes, fixture::opthdr::kChecksum, optSum + 1);
    char dexLine[64], optLine[64], sizeLine[80];
    std::snprintf(dexLine, sizeof dexLine, "ERROR: bad checksum (%08x vs %08x)\n", dexSum, dexSum + 1);
    std::snprintf(optLine, sizeof optLine, "ERROR: bad opt checksum (%08x vs %08x)\n", optSum, optSum + 1);
    std::snprintf(sizeLine, sizeof sizeLine, "ERROR: stored file size (%d) != expected (%d)\n",
                  static_cast<int>(fileSize), static_cast<int>(dexLength));

    ParseOutcome tolerated = parseGuarded(bytes, kVerifyKeepGoing);
    EXPECT_TRUE(tolerated.parsed);
    EXPECT_EQ(tolerated.lines, (std::vector<LogLine>{err(dexLine), err(optLine), err(sizeLine)}));

    // Without -i the first mismatch ends the parse; without checksum
    // verification only the size is compared.
    EXPECT_EQ(parseGuarded(bytes, kVerify).lines, std::vector<LogLine>{err(dexLine)});
    // Flags 0 tolerate nothing: the two wrong checksums go unnoticed, but the size mismatch still
    // refuses the image.
    ParseOutcome unverified = parseGuarded(bytes, 0);
    EXPECT_FALSE(unverified.parsed);
    EXPECT_EQ(unverified.lines, std::vector<LogLine>{err(sizeLine)});
}

TEST(ParseImage, OptimizedHeaderRefusals) {
    Bytes badVersion = optimized(hello());
    // The version follows the 4-byte magic. "035" is valid for a plain image but not for the
    // optimized header, which carries "036".
    std::memcpy(badVersion.data() + 4, "035\0", 4);
    ParseOutcome version = parseGuarded(badVersion, kVerify);
    EXPECT_FALSE(version.parsed);
    EXPECT_EQ(version.lines, std::vector<LogLine>{err("bad opt version (0x30 33 35 00)\n")});

    Bytes pastEnd = optimized(hello());
    // Starting 16 bytes past the end leaves a remaining length of -16, which the message prints as
    // a signed number. The stored length is still that of the embedded image.
    fixture::pokeU32(pastEnd, fixture::opthdr::kDexOffset, static_cast<uint32_t>(pastEnd.size()) + 16);
    ParseOutcome truncated = parseGuarded(pastEnd, kVerify);
    EXPECT_FALSE(truncated.parsed);
    std::string line = "File truncated? stored len=" + std::to_string(hello().size()) + ", rem len=-16\n";
    EXPECT_EQ(truncated.lines, std::vector<LogLine>{err(line)});
}

TEST(ParseImage, EmbeddedImageShorterThanHeaderAtEndOfFileIsRefused) {
    // Optimized header at 0, a chunk area at 40 holding only AEND, and a
    // 64-byte embedded image at 48 that ends with the file.
    Bytes bytes(112, 0);
    std::memcpy(bytes.data(), "dey\n036\0", 8);
    std::memcpy(bytes.data() + 48, "dex\n035\0", 8);
    fixture::OptHeaderFields fields;
    // 48 + 64 is exactly the 112 bytes of the file. A file of that size passes the first length
    // check, so the message expected here comes from the embedded image, whose 64 bytes cannot
    // hold a header.
    fields.dexOffset = 48;
    fields.dexLength = 64;
    fields.depsOffset = 40;
    fields.optOffset = 40;
    fields.optLength = 8;
    fixture::setOptHeader(bytes, fields);
    writeU32LE(bytes.data() + 40, kChunkAEND);
    ParseOutcome outcome = parseGuarded(bytes, kVerifyKeepGoing);
    EXPECT_FALSE(outcome.parsed);
    EXPECT_EQ(outcome.lines, std::vector<LogLine>{err("too short to be a valid .dex\n")});
}

TEST(ParseImage, OptimizedChecksumRangeOutsideTheFileIsRefusedEvenWithKeepGoing) {
    Bytes longRange = optimized(hello());
    // The end of the range is optOffset plus this value, far beyond the file although the start is
    // valid.
    fixture::pokeU32(longRange, fixture::opthdr::kOptLength, 0x7fffffff);
    Bytes inverted = optimized(hello());
    fixture::OptHeaderFields fields = fixture::readOptHeader(inverted);
    // Puts the start 8 bytes after the end, so that end minus start would be -8 and wrap to a huge
    // unsigned length.
    fields.depsOffset = fields.optOffset + fields.optLength + 8;
    fixture::setOptHeader(inverted, fields);
    for (const Bytes& bytes : {longRange, inverted}) {
        // Read back from the damaged bytes, so one format string yields the expected line for both
        // cases. The end is summed in 64 bits, so it cannot wrap in the message.
        fixture::OptHeaderFields header = fixture::readOptHeader(bytes);
        char line[128];
        std::snprintf(
            line, sizeof line, "ERROR: opt checksum range 0x%x..0x%llx lies outside the file (length %u)\n",
            header.depsOffset,
            static_cast<unsigned long long>(static_cast<uint64_t>(header.optOffset) + header.optLength),
            static_cast<unsigned>(bytes.size()));
        ParseOutcome outcome = parseGuarded(bytes, kVerifyKeepGoing);
        EXPECT_FALSE(outcome.parsed);
        EXPECT_EQ(outcome.lines, std::vector<LogLine>{err(line)});
    }
}

struct ChunkRow {
    const char* name;
    Bytes bytes;
    std::string line;
};

// A file long enough to be parsed: the optimized header, zeros, then the raw
// chunk-area words at optOffset (128 plus `misalign`), then `extraBytes` zeros.
constexpr uint32_t kAreaStart = 128;

// Only the magic, version and optOffset are set. The remaining header fields can stay zero because
// each of these images is refused by the chunk scan, before the checksums or the embedded image
// matter.
Bytes chunkArea(uint32_t misalign, const std::vector<uint32_t>& words, size_t extraBytes = 0) {
    Bytes bytes(kAreaStart + misalign, 0);
    std::memcpy(bytes.data(), "dey\n036\0", 8);
    for (uint32_t word : words) {
        // An offset is kept rather than a pointer, since the resize may move the bytes.
        size_t at = bytes.size();
        bytes.resize(at + 4);
        writeU32LE(bytes.data() + at, word);
    }
    bytes.resize(bytes.size() + extraBytes, 0);
    // With optLength left at zero, the area the scan sees reaches to the end of the file: one word
    // at 128 gives the "Undersized opt data area (4)" row.
    fixture::pokeU32(bytes, fixture::opthdr::kOptOffset, kAreaStart + misalign);
    return bytes;
}

TEST(ParseImage, ChunkScanRefusals) {
    // A chunk takes 8 bytes of head plus its data, rounded up to 8. Size 4 gives 12, rounded to
    // 16, so the next chunk would start at 128 + 16 = 144, the end of the file. Size 0xfffffff8
    // plus 8 is 0 in 32 bits, so a scan that let it wrap would return to the same chunk forever.
    const ChunkRow rows[] = {
        {"start not 8-aligned", chunkArea(4, {kChunkAEND, 0}), "Bogus opt data start pointer\n"},
        {"start at end", chunkArea(0, {}), "Bogus opt data start pointer\n"},
        {"end not 4-aligned", chunkArea(0, {kChunkAEND, 0}, 2), "Unaligned opt data area end\n"},
        {"area of 4 bytes", chunkArea(0, {kChunkAEND}), "Undersized opt data area (4)\n"},
        {"no AEND, head in the last 8 bytes", chunkArea(0, {kChunkCLKP, 0}),
         "Bogus opt data content pointer at offset 128\n"},
        {"no AEND, successor at the end", chunkArea(0, {kChunkCLKP, 4, 0, 0}),
         "Opt data area problem for chunk of size 4 at offset 128\n"},
        {"size that would wrap", chunkArea(0, {kChunkCLKP, 0xfffffff8, kChunkAEND, 0}),
         "Opt data area problem for chunk of size 4294967288 at offset 128\n"},
    };
    for (const ChunkRow& row : rows) {
        ParseOutcome outcome = parseGuarded(row.bytes, kVerify);
        EXPECT_FALSE(outcome.parsed) << row.name;
        EXPECT_EQ(outcome.lines, std::vector<LogLine>{err(row.line)}) << row.name;
    }
}

TEST(ParseImage, AendInTheLastFourBytesEndsTheList) {
    // Header, the image, then a CLKP chunk of size 0 and AEND as the last word.
    Bytes dex = hello();
    // The optimized header takes 40 bytes, so the embedded image starts right after it.
    Bytes file(40, 0);
    std::memcpy(file.data(), "dey\n036\0", 8);
    file.insert(file.end(), dex.begin(), dex.end());
    while (file.size() % 8 != 0) file.push_back(0);
    // Taken after padding, because the chunk area must start at a multiple of 8.
    uint32_t optOffset = static_cast<uint32_t>(file.size());
    // The empty chunk takes 8 bytes, so AEND lies at optOffset + 8 with no size word behind it. It
    // has to be recognized by its tag alone; reading a size would touch the guard page.
    for (uint32_t word : {kChunkCLKP, 0u, kChunkAEND}) {
        size_t at = file.size();
        file.resize(at + 4);
        writeU32LE(file.data() + at, word);
    }
    fixture::OptHeaderFields fields;
    fields.dexOffset = 40;
    fields.dexLength = static_cast<uint32_t>(dex.size());
    // Equal to optOffset, so there are no dependency bytes and the checksum covers just the 12
    // bytes of the chunk area.
    fields.depsOffset = optOffset;
    fields.optOffset = optOffset;
    fields.optLength = 12;
    fixture::setOptHeader(file, fields);
    // Last, because the header fields set above define the range it sums.
    fixture::refixOptChecksum(file);
    ParseOutcome outcome = parseGuarded(file, kVerify);
    EXPECT_TRUE(outcome.parsed);
    EXPECT_TRUE(outcome.lines.empty());
}

}  // namespace

namespace {

// Global because the release callback receives nothing but the data pointer. Each test that counts
// must reset it first.
int memosReleased = 0;
// Frees the data itself, so whatever is attached with it must come from malloc.
void countRelease(void* data) {
    ++memosReleased;
    std::free(data);
}

// Keys of owners as readers above the core hold them.
const ImageMemoKey kFirstOwner = {"first"};
const ImageMemoKey kSecondOwner = {"second"};

// A parsed image keeps one memo per owner's key and frees them with itself;
// a view bound by hand keeps none, so nothing can be left unreleased.
TEST(ParseImage, OnlyParsedImagesKeepMemosAndReleaseThem) {
    GuardedBuffer buffer(hello());
    ASSERT_TRUE(buffer.ok());
    DexImage* image = parseImage(buffer.data(), buffer.size32(), ParseVerifyChecksums);
    ASSERT_NE(image, nullptr);
    // Reset after parsing, so only releases of this image's memos count.
    memosReleased = 0;
    void* first = std::malloc(8);
    void* second = std::malloc(8);
    EXPECT_TRUE(imageMemoMayBeMade(image, &kFirstOwner));
    EXPECT_TRUE(attachImageMemo(image, &kFirstOwner, first, countRelease));
    EXPECT_FALSE(imageMemoMayBeMade(image, &kFirstOwner));
    EXPECT_EQ(imageMemo(image, &kFirstOwner), first);
    // A refused attach leaves the first memo in place and the data with the caller, which is why
    // this test frees second itself.
    EXPECT_FALSE(attachImageMemo(image, &kFirstOwner, second, countRelease));
    // Null here means that nothing was attached yet; the next line shows the owner may still make
    // its memo.
    EXPECT_EQ(imageMemo(image, &kSecondOwner), nullptr);
    EXPECT_TRUE(imageMemoMayBeMade(image, &kSecondOwner));
    releaseImage(image);
    // One memo was accepted, so one release is expected; a count of 2 would mean the refused block
    // had been kept as well.
    EXPECT_EQ(memosReleased, 1);

    DexImage view{};
    view.imageLength = buffer.size32();
    bindImageSections(&view, buffer.data());
    EXPECT_FALSE(imageMemoMayBeMade(&view, &kFirstOwner));
    // Refused again, so the same block is still owned by the test and is freed once, below.
    EXPECT_FALSE(attachImageMemo(&view, &kFirstOwner, second, countRelease));
    EXPECT_EQ(imageMemo(&view, &kFirstOwner), nullptr);
    std::free(second);
}

// Each owner claims a slot of its own; a memo marked unavailable keeps its
// slot and is never made again, while the other owners go on; once every slot
// is taken, a further owner works without a memo. Every attached memo is
// released with the image.
TEST(ParseImage, OwnersClaimSlotsUntilNoneIsLeft) {
    GuardedBuffer buffer(hello());
    ASSERT_TRUE(buffer.ok());
    DexImage* image = parseImage(buffer.data(), buffer.size32(), ParseVerifyChecksums);
    ASSERT_NE(image, nullptr);
    memosReleased = 0;
    // All keys share one name yet count as different owners, so a key is identified by its
    // address. The vector must therefore not be resized while the image lives.
    std::vector<ImageMemoKey> owners(kImageMemoSlots + 1, ImageMemoKey{"owner"});
    // Takes a slot without any data, leaving kImageMemoSlots - 1 for the loop below.
    markImageMemoUnavailable(image, &owners[0]);
    EXPECT_FALSE(imageMemoMayBeMade(image, &owners[0]));
    for (uint32_t i = 1; i < kImageMemoSlots; ++i) {
        void* data = std::malloc(8);
        EXPECT_TRUE(attachImageMemo(image, &owners[i], data, countRelease)) << i;
        EXPECT_EQ(imageMemo(image, &owners[i]), data) << i;
    }
    // An unavailable memo reads as null, just like one not made yet; imageMemoMayBeMade() tells
    // them apart.
    EXPECT_EQ(imageMemo(image, &owners[0]), nullptr);
    // The one owner more than there are slots.
    const ImageMemoKey* late = &owners[kImageMemoSlots];
    EXPECT_FALSE(imageMemoMayBeMade(image, late));
    void* lateData = std::malloc(8);
    EXPECT_FALSE(attachImageMemo(image, late, lateData, countRelease));
    EXPECT_EQ(imageMemo(image, late), nullptr);
    std::free(lateData);
    releaseImage(image);
    // One less than the slots, because the slot marked unavailable holds no data to release.
    EXPECT_EQ(memosReleased, static_cast<int>(kImageMemoSlots) - 1);
}

}  // namespace

namespace {

// The entries of a table that lie wholly inside an image of 100 bytes.
TEST(ParseImage, TableEntriesInsideTheImage) {
    // Only the length is set, as the count depends on nothing else in the view.
    DexImage view{};
    view.imageLength = 100;
    struct Case {
        uint32_t tableOff, count, entrySize, inside;
    };
    // The result is the smaller of the count and the whole entries that fit: from 60, 40 bytes
    // remain and 40 / 8 = 5. In the last row 100 / 12 gives 8, while count times entry size would
    // not fit in 32 bits.
    const Case cases[] = {
        {0, 10, 8, 10},           // the whole table
        {60, 10, 8, 5},           // the sixth entry would end at 108
        {96, 3, 4, 1},            // the last entry ends at the image end
        {100, 5, 4, 0},           // starts at the end
        {101, 5, 4, 0},           // starts past the end
        {0xFFFFFFF0u, 5, 4, 0},   // far past it
        {0, 0xFFFFFFFFu, 12, 8},  // a declared count the image cannot hold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableEntriesInside(&view, c.tableOff, c.count, c.entrySize), c.inside)
            << c.tableOff << " " << c.count << " " << c.entrySize;
    }
}

}  // namespace

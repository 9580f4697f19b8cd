// The verifier entry: magic dispatch, the image-level checks in their order
// with their exact lines, short inputs in exact-size buffers, and valid
// fixtures that verify without a single log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "support/capture_log.h"
#include "support/guard_page.h"
#include "verify/verify_entry.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<LogLine>;

constexpr auto E = logError;
constexpr auto W = logWarn;
const LogLine kFinal = E("ERROR: Byte swap + verify failed\n");

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Verifies the bytes from a read-only buffer that ends at a guard page: a
// read past the end or any write faults.
int verifyGuarded(const Bytes& bytes, Lines* lines) {
    GuardedBuffer buffer(bytes);
    EXPECT_TRUE(buffer.ok());
    EXPECT_TRUE(buffer.setReadOnly(true));
    CapturedLog log;
    const int result = verifyOpenedImage(buffer.data(), buffer.size32());
    *lines = log.lines();
    return result;
}

TEST(VerifyEntry, ValidFixturesLogNothing) {
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"hello", fixture::helloImage().bytes},
        {"rich", fixture::richImage().bytes},
        {"hello padded", fixture::helloImage(fixture::BuildOptions{64}).bytes},
        {"rich padded", fixture::richImage(fixture::BuildOptions{4096}).bytes},
    };
    for (const auto& row : rows) {
        Lines lines;
        EXPECT_EQ(verifyGuarded(row.bytes, &lines), 0) << row.name;
        EXPECT_EQ(lines, Lines{}) << row.name;
    }
}

// Cuts the image to `length` bytes with `fileSize` in its header and a
// checksum that is correct over the first fileSize bytes (or the whole cut
// image when fileSize is larger).
void truncateTo(Bytes& b, uint32_t length, uint32_t fileSize) {
    b.resize(length);
    fixture::pokeU32(b, fixture::hdr::kFileSize, fileSize);
    fixture::refixAdler(b);
}

struct Row {
    const char* name;
    // Mutates the valid image; returns the expected lines before the closing
    // line (none for an accepted image).
    std::function<Lines(Bytes&)> mutate;
    int result;
};

TEST(VerifyEntry, ImageLevelChecks) {
    using fixture::pokeU32;
    namespace hdr = fixture::hdr;
    const fixture::BuiltDex hello = fixture::helloImage();
    const uint32_t length = static_cast<uint32_t>(hello.bytes.size());
    const std::vector<Row> rows = {
        {"magic of neither kind",
         [](Bytes& b) {
             std::memcpy(b.data(), "zip\n", 4);
             return Lines{E("ERROR: Bad magic number (0x7a 69 70 0a)\n")};
         },
         1},
        {"optimized magic, nothing checked",
         [](Bytes& b) {
             std::memcpy(b.data(), "dey\n999", 7);
             b.resize(40);
             return Lines{};
         },
         0},
        {"version 036",
         [](Bytes& b) {
             std::memcpy(b.data() + 4, "036", 4);
             return Lines{E("ERROR: Can't byte swap: bad dex version (0x30 33 36 00)\n")};
         },
         1},
        {"fileSize one past the length",
         [&](Bytes& b) {
             pokeU32(b, hdr::kFileSize, length + 1);
             return Lines{E(fmt("ERROR: Bad length: expected %d, got %d\n", length + 1, length))};
         },
         1},
        {"fileSize with the top bit",
         [&](Bytes& b) {
             pokeU32(b, hdr::kFileSize, 0x80000000);
             return Lines{E(fmt("ERROR: Bad length: expected -2147483648, got %d\n", length))};
         },
         1},
        {"trailing bytes",
         [&](Bytes& b) {
             b.insert(b.end(), 16, 0xEE);
             return Lines{W(fmt("WARNING: Odd length: expected %d, got %d\n", length, length + 16))};
         },
         0},
        {"signature byte flipped",
         [](Bytes& b) {
             const uint32_t stored = fixture::peekU32(b, hdr::kChecksum);
             b[hdr::kSignature + 5] ^= 0x01;
             return Lines{
                 E(fmt("ERROR: bad checksum (%08x, expected %08x)\n", fixture::computeAdler(b), stored))};
         },
         1},
        {"stored checksum changed",
         [](Bytes& b) {
             const uint32_t computed = fixture::computeAdler(b);
             pokeU32(b, hdr::kChecksum, computed ^ 0x10000);
             return Lines{
                 E(fmt("ERROR: bad checksum (%08x, expected %08x)\n", computed, computed ^ 0x10000))};
         },
         1},
        {"byte-reversed endian tag",
         [](Bytes& b) {
             pokeU32(b, hdr::kEndianTag, 0x78563412);
             fixture::refixChecksum(b);
             return Lines{E("Unexpected endian_tag: 0x78563412\n")};
         },
         1},
        {"data area one past the end",
         [&](Bytes& b) {
             const uint32_t dataOff = fixture::peekU32(b, hdr::kDataOff);
             pokeU32(b, hdr::kDataSize, length + 1 - dataOff);
             fixture::refixChecksum(b);
             return Lines{W(fmt("Bad offset range for dataOff..dataEnd: 0x%x..0x%x\n", dataOff, length + 1))};
         },
         1},
        {"link area wrapping past 4 GiB",
         [](Bytes& b) {
             pokeU32(b, hdr::kLinkOff, 0x10);
             pokeU32(b, hdr::kLinkSize, 0xFFFFFFF8);
             fixture::refixChecksum(b);
             return Lines{W("Bad offset range for linkOff..linkEnd: 0x10..0x8\n")};
         },
         1},
        {"empty link area at the image end",
         [&](Bytes& b) {
             pokeU32(b, hdr::kLinkOff, length);
             pokeU32(b, hdr::kLinkSize, 0);
             fixture::refixChecksum(b);
             return Lines{};
         },
         0},
        {"small header size",
         [](Bytes& b) {
             pokeU32(b, hdr::kHeaderSizeField, 0x6F);
             fixture::refixChecksum(b);
             return Lines{E("ERROR: Small header size 111, struct 112\n")};
         },
         1},
        {"large header size over the string ids",
         [](Bytes& b) {
             pokeU32(b, hdr::kHeaderSizeField, 0x78);
             fixture::refixChecksum(b);
             return Lines{W("WARNING: Large header size 120, struct 112\n"),
                          E(fmt("Section overlap or out-of-order map: 78, %x\n",
                                fixture::peekU32(b, hdr::kStringIdsOff)))};
         },
         1},
        {"no map",
         [](Bytes& b) {
             pokeU32(b, hdr::kMapOff, 0);
             fixture::refixChecksum(b);
             return Lines{E("ERROR: No map found; impossible to byte-swap and verify")};
         },
         1},
        {"map size word outside the image",
         [&](Bytes& b) {
             pokeU32(b, hdr::kMapOff, length - 2);
             fixture::refixChecksum(b);
             return Lines{W(fmt("Bad offset range for map: 0x%x..0x%x\n", length - 2, length + 2))};
         },
         1},
        // A file size below 12 leaves no checksum range at all.
        {"fileSize 0",
         [&](Bytes& b) {
             pokeU32(b, hdr::kFileSize, 0);
             return Lines{W(fmt("WARNING: Odd length: expected 0, got %d\n", length)),
                          E("ERROR: File size 0 too small for the checksum\n")};
         },
         1},
        {"fileSize 11",
         [&](Bytes& b) {
             pokeU32(b, hdr::kFileSize, 11);
             return Lines{W(fmt("WARNING: Odd length: expected 11, got %d\n", length)),
                          E("ERROR: File size 11 too small for the checksum\n")};
         },
         1},
        {"fileSize 12: an empty checksum range",
         [&](Bytes& b) {
             pokeU32(b, hdr::kFileSize, 12);
             return Lines{W(fmt("WARNING: Odd length: expected 12, got %d\n", length)),
                          E(fmt("ERROR: bad checksum (00000001, expected %08x)\n",
                                fixture::peekU32(b, hdr::kChecksum)))};
         },
         1},
        // A 100-byte image has its magic, version, checksum and file size but
        // not the whole header: the checks run in their order, and the header
        // range test is the one that refuses it.
        {"100 bytes, nothing else wrong",
         [](Bytes& b) {
             truncateTo(b, 100, 100);
             return Lines{W("Bad offset range for pHeader..pHeader + 1: 0x0..0x70\n")};
         },
         1},
        {"100 bytes, version 039",
         [](Bytes& b) {
             truncateTo(b, 100, 100);
             std::memcpy(b.data() + 4, "039", 4);
             return Lines{E("ERROR: Can't byte swap: bad dex version (0x30 33 39 00)\n")};
         },
         1},
        {"100 bytes, fileSize 1592",
         [](Bytes& b) {
             truncateTo(b, 100, 1592);
             return Lines{E("ERROR: Bad length: expected 1592, got 100\n")};
         },
         1},
        {"100 bytes, stored checksum wrong",
         [](Bytes& b) {
             truncateTo(b, 100, 100);
             const uint32_t computed = fixture::computeAdler(b);
             pokeU32(b, hdr::kChecksum, computed + 1);
             return Lines{E(fmt("ERROR: bad checksum (%08x, expected %08x)\n", computed, computed + 1))};
         },
         1},
        {"100 bytes, fileSize 60",
         [](Bytes& b) {
             truncateTo(b, 100, 60);
             return Lines{W("WARNING: Odd length: expected 60, got 100\n"),
                          W("Bad offset range for pHeader..pHeader + 1: 0x0..0x70\n")};
         },
         1},
    };
    for (const Row& row : rows) {
        Bytes bytes = hello.bytes;
        Lines expected = row.mutate(bytes);
        // Every refusal of a "dex\n" image ends with the closing line.
        if (row.result != 0 && std::memcmp(bytes.data(), "dex\n", 4) == 0) expected.push_back(kFinal);
        Lines lines;
        EXPECT_EQ(verifyGuarded(bytes, &lines), row.result) << row.name;
        EXPECT_EQ(lines, expected) << row.name;
    }
}

TEST(VerifyEntry, ShortInputsInExactSizeBuffers) {
    const Bytes hello = fixture::helloImage().bytes;
    const int helloLength = static_cast<int>(hello.size());
    const struct {
        uint32_t length;
        const char* magic;  // null: the image's own first bytes
        int result;
        Lines lines;
    } rows[] = {
        {1, nullptr, 1, {E("ERROR: File too short for a DEX magic (1 bytes)\n"), kFinal}},
        {3, nullptr, 1, {E("ERROR: File too short for a DEX magic (3 bytes)\n"), kFinal}},
        {4, "dey\n", 0, {}},
        {4, nullptr, 1, {E("ERROR: Image too short for a DEX header (4 bytes)\n"), kFinal}},
        {4, "abc\n", 1, {E("ERROR: Bad magic number (0x61 62 63 0a)\n")}},
        {7, nullptr, 1, {E("ERROR: Image too short for a DEX header (7 bytes)\n"), kFinal}},
        {35, nullptr, 1, {E("ERROR: Image too short for a DEX header (35 bytes)\n"), kFinal}},
        // From 36 bytes on the file size can be read: the length check
        // refuses the cut image.
        {36, nullptr, 1, {E(fmt("ERROR: Bad length: expected %d, got 36\n", helloLength)), kFinal}},
        {111, nullptr, 1, {E(fmt("ERROR: Bad length: expected %d, got 111\n", helloLength)), kFinal}},
    };
    for (const auto& row : rows) {
        // A heap block of exactly this size (AddressSanitizer sees any
        // over-read) and a buffer before a guard page.
        std::unique_ptr<uint8_t[]> heap(new uint8_t[row.length]);
        std::memcpy(heap.get(), hello.data(), row.length);
        if (row.magic != nullptr) std::memcpy(heap.get(), row.magic, 4);
        {
            CapturedLog log;
            EXPECT_EQ(verifyOpenedImage(heap.get(), row.length), row.result) << row.length;
            EXPECT_EQ(log.lines(), row.lines) << row.length;
        }
        Lines lines;
        EXPECT_EQ(verifyGuarded(Bytes(heap.get(), heap.get() + row.length), &lines), row.result)
            << row.length;
        EXPECT_EQ(lines, row.lines) << row.length;
    }
    // Every length below the header, from the valid image's first bytes: our
    // own line below 36 bytes, the length check from there on.
    for (uint32_t n = 1; n < 112; n++) {
        std::unique_ptr<uint8_t[]> heap(new uint8_t[n]);
        std::memcpy(heap.get(), hello.data(), n);
        CapturedLog log;
        EXPECT_EQ(verifyOpenedImage(heap.get(), n), 1) << n;
        const std::string first = n < 4    ? fmt("ERROR: File too short for a DEX magic (%u bytes)\n", n)
                                  : n < 36 ? fmt("ERROR: Image too short for a DEX header (%u bytes)\n", n)
                                           : fmt("ERROR: Bad length: expected %d, got %u\n", helloLength, n);
        EXPECT_EQ(log.lines(), (Lines{E(first), kFinal})) << n;
    }
    CapturedLog log;
    EXPECT_EQ(verifyOpenedImage(nullptr, 0), 1);
    EXPECT_EQ(log.lines(), (Lines{E("ERROR: File too short for a DEX magic (0 bytes)\n"), kFinal}));
}

}  // namespace

namespace {

// Every byte of the header and the map list, and a sample of the rest, set
// to a few telling values (checksum fixed afterwards): whatever the bytes,
// the verifier ends with a verdict, never reads outside the buffer, and a
// refusal closes with the entry's line.
TEST(VerifyEntry, ByteMutationsEndInAVerdict) {
    const fixture::BuiltDex rich = fixture::richImage();
    const uint32_t length = static_cast<uint32_t>(rich.bytes.size());
    const uint32_t mapEnd = rich.mapOff + 4 + 12 * static_cast<uint32_t>(rich.map.size());
    std::vector<uint32_t> offsets;
    for (uint32_t off = 0x20; off < 0x70; off++) offsets.push_back(off);
    for (uint32_t off = rich.mapOff; off < mapEnd && off < length; off++) offsets.push_back(off);
    for (uint32_t off = 0x70; off < rich.mapOff; off += 3) offsets.push_back(off);
    for (uint32_t off : offsets) {
        for (uint8_t value : std::vector<uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes bytes = rich.bytes;
            if (bytes[off] == value) continue;
            bytes[off] = value;
            fixture::refixChecksum(bytes);
            Lines lines;
            const int result = verifyGuarded(bytes, &lines);
            if (result == 0) {
                for (const LogLine& line : lines) {
                    EXPECT_EQ(line.priority, LogWarn) << std::hex << off << " " << int(value);
                }
            } else {
                ASSERT_FALSE(lines.empty()) << std::hex << off << " " << int(value);
                EXPECT_EQ(lines.back(), kFinal) << std::hex << off << " " << int(value);
            }
        }
    }
}

}  // namespace

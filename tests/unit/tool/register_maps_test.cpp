// The -m report over pools of every map format, and over malformed pools in
// files that end on a guard page: output up to the fault, never a read past it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "fixtures/register_map_pool.h"
#include "support/capture_output.h"
#include "support/guard_page.h"
#include "tool/register_maps.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::RegisterMapClass;
using fixture::RegisterMapPoolRecipe;

// LFoo; has <init> (direct) and get, odd, put, run (virtual, in that order in
// the class data); LBar; has one direct method; LBaz; has no class data.
fixture::DexRecipe poolRecipe() {
    fixture::DexRecipe recipe;
    // The lambda gives a method a minimal body. insSize is 1 because these are instance methods
    // without parameters, so `this` is the one incoming register.
    auto withCode = [](fixture::MethodRecipe& method) {
        method.code = fixture::CodeRecipe{};
        method.code->registersSize = 2;
        method.code->insSize = 1;
        method.code->insns = fixture::fixedInsns({0x000e});  // return-void
    };
    // The order in which the classes are added is the order the expected reports number them: 0
    // for LFoo;, 1 for LBar;, 2 for LBaz;. A pool recipe lists its classes in the same order.
    fixture::ClassRecipe& foo = recipe.addClass("LFoo;");
    withCode(foo.addDirectMethod("<init>", "()V", ACC_PUBLIC | ACC_CONSTRUCTOR));
    // The names are in alphabetical order, which is also how a dex file sorts the methods of one
    // class that share a prototype. A new name has to keep that order, and the tests' map lists
    // and expected lines need an entry at the matching place.
    for (const char* name : {"get", "odd", "put", "run"})
        withCode(foo.addVirtualMethod(name, "()V", ACC_PUBLIC));
    fixture::ClassRecipe& bar = recipe.addClass("LBar;");
    withCode(bar.addDirectMethod("<init>", "()V", ACC_PUBLIC | ACC_CONSTRUCTOR));
    recipe.addClass("LBaz;");
    return recipe;
}

// What one run printed, with the place of the pool in the file. The report prints absolute file
// offsets, so the tests build their expected addresses from poolOffset. If the image does not
// parse, the strings stay empty and the offset stays 0.
struct Report {
    std::string out;
    std::string err;
    std::string poolOffsetText;  // "0x%07x" of the pool
    uint32_t poolOffset = 0;
};

// Wraps the image with the pool as its RMAP chunk, sized so that the file ends
// on a page boundary right after the AEND chunk, and runs the report.
// editDex may change the embedded image before it is wrapped (its checksum
// and signature are then recomputed).
Report runReport(const Bytes& pool, std::optional<uint32_t> sizeField = std::nullopt,
                 const std::function<void(fixture::BuiltDex&)>& editDex = {}) {
    fixture::BuiltDex dex = fixture::buildDex(poolRecipe());
    if (editDex) {
        editDex(dex);
        // The parse below verifies checksums, so an edited image would be rejected before the
        // report ever ran without this.
        fixture::refixChecksum(dex.bytes);
    }
    fixture::OptRecipe recipe;
    recipe.dex = dex.bytes;
    recipe.chunks = {{fixture::kChunkRmap, pool, sizeField}};
    // The first build, with no dependency bytes, only measures the file; the second one adds the
    // padding.
    size_t length = fixture::buildOpt(recipe).bytes.size();
    // The outer modulo yields 0 rather than a whole extra page when the length is already a
    // multiple of 4096. For a length of 5000, 5000 % 4096 is 904, so 3192 bytes are added and the
    // file grows to 8192.
    recipe.deps.assign((4096 - length % 4096) % 4096, 0);
    fixture::BuiltOpt opt = fixture::buildOpt(recipe);
    // Confirms that the padding lengthened the file by exactly its own size, which alignment
    // inside the builder could have changed.
    EXPECT_EQ(opt.bytes.size() % 4096, 0u);
    GuardedBuffer buffer(opt.bytes);
    DexImage* image = parseImage(buffer.data(), buffer.size32(), ParseVerifyChecksums);
    EXPECT_NE(image, nullptr);
    Report report;
    // gtest's ASSERT macros need a function returning void, so the null case is an EXPECT followed
    // by a return of the empty report.
    if (image == nullptr) return report;
    // The recorded offset is that of the chunk's header; the pool itself starts 8 bytes later.
    // Index 0 is the RMAP chunk, the sole entry in recipe.chunks.
    report.poolOffset = opt.chunkOffsets[0] + 8;
    char text[16];
    std::snprintf(text, sizeof text, "0x%07x", report.poolOffset);
    report.poolOffsetText = text;
    // Parsing happens outside the capture, so out and err hold just what the report itself writes.
    CapturedOutput captured = captureOutput([&] { reportRegisterMapPool(image); });
    report.out = captured.out;
    report.err = captured.err;
    releaseImage(image);
    return report;
}

// Formats an address as the class and method lines print it, padded to eight digits, where the
// RMAP line pads to seven.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

TEST(RegisterMaps, EveryFormatClassesWithoutMapsAndACountDiscrepancy) {
    // Seventeen bytes of compressed data. The first byte has its high bit clear, which goes with
    // one-byte addresses in the sizes expected below.
    Bytes differential(17, 0);
    differential[0] = 0x05;
    RegisterMapPoolRecipe pool;
    RegisterMapClass foo;
    // Overrides the stored method count while five maps follow. The report notes the mismatch and
    // still walks the methods found in the class data.
    foo.storedCount = 7;
    foo.maps = {
        fixture::mapByteAddress(1, {{0, {0x01}}, {3, {0x02}}}),  // <init>
        fixture::mapNone(),                                      // get
        fixture::mapWordAddress(1, {{0x1234, {0xaa}}}),          // odd
        fixture::mapDifferential(2, 10, differential),           // put
        {0x00},                                                  // run: unknown format
    };
    // A class without maps has offset 0 in the pool, so its line shows +0 and the pool's own
    // address, and no method lines follow.
    RegisterMapClass bar;
    bar.hasMaps = false;
    RegisterMapClass baz;
    // LBaz; has no methods, so a stored count of 1 triggers the note with 0 + 0 on the other side.
    baz.storedCount = 1;
    pool.classes = {foo, bar, baz};
    Bytes poolBytes = fixture::buildRegisterMapPool(pool);
    Report report = runReport(poolBytes);
    uint32_t base = report.poolOffset;
    // LFoo;'s block starts after the count and three offsets, at 16; its maps
    // take 8 + 1 + 7 + 22 + 1 bytes after the 4-byte block head; LBaz;'s block
    // follows, 4-aligned.
    uint32_t bazOffset = 60;
    // Method addresses advance by the size of the map before them: 20, then 28, 29, 36 and 58. For
    // put, 10 entries of a one-byte address and 2 data bytes expand to 30, or 34 with the 4-byte
    // map head; compressed, it is the head, one length byte and 17 data bytes, 22 in all. Entry
    // addresses are hexadecimal, right-aligned to the same column in both the byte and the word
    // format.
    std::string expected = "RMAP begins at offset " + report.poolOffsetText + "\n" +
                           "Maps for 3 classes\n"
                           "   0: +16 (" +
                           hex8(base + 16) +
                           ") LFoo;\n"
                           "NOTE: method count discrepancy (7 != 1 + 4)\n"
                           "    direct methods: 1\n"
                           "      #0: " +
                           hex8(base + 20) +
                           " <init>\n"
                           "           0: 01\n"
                           "           3: 02\n"
                           "    virtual methods: 4\n"
                           "      #0: " +
                           hex8(base + 28) +
                           " get\n"
                           "        (no map)\n"
                           "      #1: " +
                           hex8(base + 29) +
                           " odd\n"
                           "        1234: aa\n"
                           "      #2: " +
                           hex8(base + 36) +
                           " put\n"
                           "        (differential compression 34 -> 22 [30 -> 17])\n"
                           "      #3: " +
                           hex8(base + 58) +
                           " run\n"
                           "        (unknown format 0!)\n"
                           "   1: +0 (" +
                           hex8(base) +
                           ") LBar;\n"
                           "   2: +" +
                           std::to_string(bazOffset) + " (" + hex8(base + bazOffset) +
                           ") LBaz;\n"
                           "NOTE: method count discrepancy (1 != 0 + 0)\n"
                           "    direct methods: 0\n"
                           "    virtual methods: 0\n";
    EXPECT_EQ(report.out, expected);
    EXPECT_EQ(report.err, "");
}

TEST(RegisterMaps, MapsOfZeroWidthOrZeroEntriesAndWideDifferentialAddresses) {
    Bytes wide(3, 0);
    // The high bit of the first data byte selects two-byte addresses: 4 entries of 2 + 1 bytes
    // make 12, or 16 with the head. The map with no data at all is expected to count one-byte
    // addresses, 4 * 2 = 8.
    wide[0] = 0x80;
    RegisterMapPoolRecipe pool;
    RegisterMapClass foo;
    // A width of 0 still prints a line per entry, ending at the colon, while a map with no entries
    // prints just its method line. The sizes are 6, 4, 8, 5 and 1 bytes, which puts the methods at
    // 12, 18, 22, 30 and 35.
    foo.maps = {fixture::mapByteAddress(0, {{5, {}}, {0x1f, {}}}), fixture::mapWordAddress(2, {}),
                fixture::mapDifferential(1, 4, wide), fixture::mapDifferential(1, 4, {}), fixture::mapNone()};
    // The pool lists one class although the image defines three; the report follows the pool's
    // count.
    pool.classes = {foo};
    Report report = runReport(fixture::buildRegisterMapPool(pool));
    uint32_t base = report.poolOffset;
    std::string expected = "RMAP begins at offset " + report.poolOffsetText + "\n" +
                           "Maps for 1 classes\n"
                           "   0: +8 (" +
                           hex8(base + 8) +
                           ") LFoo;\n"
                           "    direct methods: 1\n"
                           "      #0: " +
                           hex8(base + 12) +
                           " <init>\n"
                           "           5:\n"
                           "          1f:\n"
                           "    virtual methods: 4\n"
                           "      #0: " +
                           hex8(base + 18) +
                           " get\n"
                           "      #1: " +
                           hex8(base + 22) +
                           " odd\n"
                           "        (differential compression 16 -> 8 [12 -> 3])\n"
                           "      #2: " +
                           hex8(base + 30) +
                           " put\n"
                           "        (differential compression 12 -> 5 [8 -> 0])\n"
                           "      #3: " +
                           hex8(base + 35) +
                           " run\n"
                           "        (no map)\n";
    EXPECT_EQ(report.out, expected);
}

// The compressed length is decoded as the unchecked reader decodes it: a
// fifth byte is taken whole, so 0x81 0x80 0x80 0x80 0x90 is a length of 1
// (the fifth byte's high bits fall off the top), not a malformed number. The
// next map starts right after the one byte of compressed data.
TEST(RegisterMaps, CompressedLengthTakesItsFifthByteWhole) {
    RegisterMapPoolRecipe pool;
    RegisterMapClass foo;
    // Format 4, width 2, 3 entries, five length bytes, one data byte. Expanded, that is 3 * (1 +
    // 2) = 9 bytes plus the 4-byte head, 13; compressed, 4 + 5 + 1 = 10, so the next map is at 12
    // + 10 = 22.
    foo.maps = {{0x04, 0x02, 0x03, 0x00, 0x81, 0x80, 0x80, 0x80, 0x90, 0x05},
                fixture::mapNone(),
                fixture::mapNone(),
                fixture::mapNone(),
                fixture::mapNone()};
    pool.classes = {foo};
    Report report = runReport(fixture::buildRegisterMapPool(pool));
    uint32_t base = report.poolOffset;
    std::string expected = "RMAP begins at offset " + report.poolOffsetText + "\n" +
                           "Maps for 1 classes\n"
                           "   0: +8 (" +
                           hex8(base + 8) +
                           ") LFoo;\n"
                           "    direct methods: 1\n"
                           "      #0: " +
                           hex8(base + 12) +
                           " <init>\n"
                           "        (differential compression 13 -> 10 [9 -> 1])\n"
                           "    virtual methods: 4\n";
    const char* names[] = {"get", "odd", "put", "run"};
    for (uint32_t j = 0; j < 4; ++j) {
        expected += "      #" + std::to_string(j) + ": " + hex8(base + 22 + j) + " " + names[j] +
                    "\n        (no map)\n";
    }
    EXPECT_EQ(report.out, expected);
    EXPECT_EQ(report.err, "");
}

TEST(RegisterMaps, MalformedPoolsStopAtTheFault) {
    struct Row {
        const char* name;
        Bytes pool;
        std::string tail;  // the expected output after the RMAP line
    };
    RegisterMapPoolRecipe one;
    RegisterMapClass foo;
    foo.maps = {fixture::mapNone()};
    one.classes = {foo};
    // Layout of the valid pool the rows are derived from: count at 0, class offset at 4, block
    // head at 8, first map at 12.
    Bytes base = fixture::buildRegisterMapPool(one);

    Bytes countAboveDefs = base;
    fixture::pokeU32(countAboveDefs, 0, 5);
    Bytes hugeCount = base;
    // The count word and offset table would take 4 + 4 * 0x3fffffff = 0x100000000 bytes, a size
    // that wraps to 0 in 32 bits.
    fixture::pokeU32(hugeCount, 0, 0x3fffffff);
    Bytes farOffset = base;
    fixture::pokeU32(farOffset, 4, 0x7ffffff0);
    Bytes longByteMap = base;
    longByteMap.resize(16);
    longByteMap[12] = 2;    // format 2
    longByteMap[13] = 255;  // width
    // The map claims 65535 entries of 1 + 255 bytes, 16776960 in total, but the pool ends right
    // after its 4-byte head.
    fixture::pokeU16(longByteMap, 14, 65535);
    Bytes hugeDifferential = base;
    hugeDifferential.resize(12);
    // The last five bytes encode a length of 0x7fffffff, the largest signed 32-bit value, so
    // adding the map's head to it in an int would overflow.
    for (uint8_t byte : std::vector<uint8_t>{0x04, 0x01, 0x01, 0x00, 0xff, 0xff, 0xff, 0xff, 0x07})
        hugeDifferential.push_back(byte);
    // Two bytes cannot hold the 4-byte count, so the row's tail is empty and just the RMAP line is
    // compared.
    Bytes truncatedHeader = {0x01, 0x00};

    const Row rows[] = {
        {"count above the class definitions", countAboveDefs, "Maps for 5 classes\n   0: +8"},
        {"huge count", hugeCount, "Maps for 1073741823 classes\n   0: +8"},
        {"class offset past the chunk", farOffset, "Maps for 1 classes\n   0: +2147483632"},
        {"entries past the chunk", longByteMap, "Maps for 1 classes\n   0: +8"},
        {"compressed length past the chunk", hugeDifferential, "Maps for 1 classes\n   0: +8"},
        {"pool header cut short", truncatedHeader, ""},
    };
    for (const Row& row : rows) {
        Report report = runReport(row.pool);
        std::string head = "RMAP begins at offset " + report.poolOffsetText + "\n";
        // Compares a prefix: the row fixes the output up to its tail and leaves open what follows.
        // substr clips at the end of a shorter output, which then fails the comparison.
        EXPECT_EQ(report.out.substr(0, head.size() + row.tail.size()), head + row.tail) << row.name;
        EXPECT_EQ(report.err, "") << row.name;
    }
}

TEST(RegisterMaps, ChunkSizeBoundsThePoolEvenWhenMoreBytesFollow) {
    RegisterMapPoolRecipe one;
    RegisterMapClass foo;
    foo.maps = {fixture::mapNone()};
    one.classes = {foo};
    // The chunk claims 4 of its 8 bytes: the count is readable, the first
    // class offset that follows it is not.
    Bytes pool = fixture::buildRegisterMapPool(one);
    pool.resize(8);
    Report report = runReport(pool, 4u);
    // The class offset is really present in the file, so reading it would not hit the guard page.
    // The missing class line is what shows that the chunk size was respected.
    EXPECT_EQ(report.out, "RMAP begins at offset " + report.poolOffsetText + "\nMaps for 1 classes\n");
}

// An unknown class index prints "???" for the descriptor; class data that
// cannot be decoded skips that class's maps with a line on standard error;
// format 255 consumes only its format byte.
TEST(RegisterMaps, UnresolvableClassAndUnreadableClassData) {
    RegisterMapPoolRecipe pool;
    RegisterMapClass foo;
    foo.maps = {{0xff}, fixture::mapNone(), fixture::mapNone(), fixture::mapNone(), fixture::mapNone()};
    RegisterMapClass bar;
    bar.maps = {fixture::mapNone()};
    RegisterMapClass baz;
    pool.classes = {foo, bar, baz};
    Bytes poolBytes = fixture::buildRegisterMapPool(pool);
    Report report = runReport(poolBytes, std::nullopt, [](fixture::BuiltDex& dex) {
        // LFoo;'s class data stays intact, so its methods are still listed under the unknown
        // descriptor.
        fixture::pokeU32(dex.bytes, dex.classDefOff("LFoo;"), 0xffff);           // class_idx
        fixture::pokeU32(dex.bytes, dex.classDefOff("LBar;") + 24, 0xfffffff0);  // class_data_off
    });
    uint32_t base = report.poolOffset;
    // The class offsets are the words after the count, read back from the built pool instead of
    // being worked out by hand.
    uint32_t fooAt = fixture::peekU32(poolBytes, 4), barAt = fixture::peekU32(poolBytes, 8),
             bazAt = fixture::peekU32(poolBytes, 12);
    auto classLine = [&](int i, uint32_t at, const char* name) {
        char line[96];
        std::snprintf(line, sizeof line, "%4d: +%d (0x%08x) %s\n", i, static_cast<int>(at), base + at, name);
        return std::string(line);
    };
    std::string maps = "    virtual methods: 4\n";
    const char* names[] = {"get", "odd", "put", "run"};
    // The block head takes 4 bytes and the format 255 map one, so the virtual methods' maps start
    // at +5, one byte apart.
    for (uint32_t j = 0; j < 4; ++j) {
        maps += "      #" + std::to_string(j) + ": " + hex8(base + fooAt + 5 + j) + " " + names[j] +
                "\n        (no map)\n";
    }
    std::string expected = "RMAP begins at offset " + report.poolOffsetText + "\n" + "Maps for 3 classes\n" +
                           classLine(0, fooAt, "???") +
                           "    direct methods: 1\n"
                           "      #0: " +
                           hex8(base + fooAt + 4) +
                           " <init>\n"
                           "        (unknown format 255!)\n" +
                           maps + classLine(1, barAt, "LBar;") + classLine(2, bazAt, "LBaz;") +
                           "    direct methods: 0\n"
                           "    virtual methods: 0\n";
    // LBar; gets its class line and no method lines, and LBaz; after it is still reported in full:
    // unreadable class data ends one class, not the report.
    EXPECT_EQ(report.out, expected);
    EXPECT_EQ(report.err, "Trouble reading class data\n");
}

}  // namespace

// The section walker with injected checks, and the item and link passes over
// hand-laid images: alignment, padding, gaps, overlaps, end bounds, data-map
// registration, lastItem and the class bitmap.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "core/dex_image.h"
#include "frame_image.h"
#include "support/capture_log.h"
#include "support/guard_page.h"
#include "verify/data_map.h"
#include "verify/map_check.h"
#include "verify/passes.h"
#include "verify/section_walk.h"
#include "verify/verify_dex.h"
#include "verify/verify_with.h"

namespace {

using frame::FrameImage;
using Lines = std::vector<LogLine>;

constexpr auto E = logError;
constexpr auto W = logWarn;
const LogLine kFinal = E("ERROR: Byte swap + verify failed\n");

// A state over a buffer, as the entry leaves it before the map pre-check.
SwapVerifyState stateOver(const uint8_t* data, uint32_t length) {
    // Value initialisation leaves lastItem, dataMap, imageObject and classSeenBits null, so a test
    // that needs one of them has to set it up itself.
    SwapVerifyState state{};
    state.imageBegin = data;
    state.imageLimit = data + length;
    state.imageLength = length;
    // The walker tests use buffers of about 0x40 bytes, shorter than the 0x70-byte header.
    // Decoding a header from them would read past their end, so for those the header stays zero.
    if (length >= kHeaderSize) {
        state.pHeader = data;
        state.header = decodeHeader(data);
    }
    return state;
}

// ---------------------------------------------------------------------------
// The walker alone.

struct Recorder {
    static std::vector<std::pair<const uint8_t*, const uint8_t*>> calls;  // (lastItem, item)
    // The size that each recorded item claims to have. It is static like the call list, so a test
    // sets it before it walks.
    static uint64_t length;
    static const uint8_t* check(const SwapVerifyState* state, const uint8_t* item) {
        // lastItem is stored as it stands during the call, because the walker changes it between
        // items and a look after the walk would just show the final value.
        calls.push_back({state->lastItem, item});
        return frame::endAt(item, length);
    }
};
std::vector<std::pair<const uint8_t*, const uint8_t*>> Recorder::calls;
uint64_t Recorder::length = 4;

const uint8_t* returnsLimit(const SwapVerifyState* state, const uint8_t*) { return state->imageLimit; }
const uint8_t* returnsPastLimit(const SwapVerifyState* state, const uint8_t*) {
    return frame::endAt(state->imageLimit, 1);
}
// An end equal to the start means an item of zero bytes. Accepting it would let a walk stay on the
// same address for as many items as the map claims.
const uint8_t* returnsStart(const SwapVerifyState*, const uint8_t* item) { return item; }
const uint8_t* returnsBelowStart(const SwapVerifyState*, const uint8_t* item) {
    // The subtraction is done on an integer, since pointer arithmetic that leaves the array is
    // undefined in C++. For the item at 0x10 the result is 0x0E, which is inside the image but
    // before the item.
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(item) - 2);
}
const uint8_t* returnsBelowImage(const SwapVerifyState* state, const uint8_t*) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(state->imageBegin) - 1);
}
const uint8_t* refuses(const SwapVerifyState*, const uint8_t*) {
    // The callback logs its own reason first, and the walker then adds the line with the item's
    // index and offset. The expected lines of the refused row depend on that order.
    LOGE("refused\n");
    return nullptr;
}

TEST(WalkSectionItems, EndBoundsOfTheReturnedAddress) {
    std::vector<uint8_t> bytes(0x40, 0);
    GuardedBuffer buffer(bytes);
    ASSERT_TRUE(buffer.ok());
    SwapVerifyState state = stateOver(buffer.data(), buffer.size32());
    const struct {
        const char* name;
        ItemCallback callback;
        bool passes;
        Lines lines;
    } rows[] = {
        {"at the limit", returnsLimit, true, {}},
        {"one past the limit", returnsPastLimit, false, {E("Item 0 @ offset 0x10 ends out of bounds\n")}},
        {"at the start", returnsStart, false, {E("Item 0 @ offset 0x10 ends out of bounds\n")}},
        {"below the start", returnsBelowStart, false, {E("Item 0 @ offset 0x10 ends out of bounds\n")}},
        {"below the image", returnsBelowImage, false, {E("Item 0 @ offset 0x10 ends out of bounds\n")}},
        {"refused", refuses, false, {E("refused\n"), E("Trouble with item 0 @ offset 0x10\n")}},
    };
    for (const auto& row : rows) {
        CapturedLog log;
        // The marker differs from the expected end of 0x40, so a walk that passes without storing
        // its end is noticed.
        uint32_t end = 0xDEAD;
        // Two items: a callback that does not move forward must not loop.
        const bool passed = walkSectionItems(&state, 0x10, row.passes ? 1 : 2, row.callback, 4, &end, -1);
        EXPECT_EQ(passed, row.passes) << row.name;
        EXPECT_EQ(log.lines(), row.lines) << row.name;
        // The end offset is checked after a successful walk alone. The test makes no demand on
        // what a failed walk leaves in it.
        if (row.passes) {
            EXPECT_EQ(end, 0x40u) << row.name;
        }
    }
}

TEST(WalkSectionItems, LastItemRestartsInEveryWalk) {
    std::vector<uint8_t> bytes(0x40, 0);
    SwapVerifyState state = stateOver(bytes.data(), 0x40);
    Recorder::calls.clear();
    // Six-byte items at 4-byte alignment show the rounding between items: 0x10 + 6 = 0x16 goes up
    // to 0x18, and 0x18 + 6 = 0x1E goes up to 0x20.
    Recorder::length = 6;
    uint32_t end = 0;
    ASSERT_TRUE(walkSectionItems(&state, 0x10, 3, Recorder::check, 4, &end, -1));
    // A walk may pass null when it does not need the end offset. The first item of this second
    // walk must see a null lastItem and not 0x20 from the walk before.
    ASSERT_TRUE(walkSectionItems(&state, 0x30, 1, Recorder::check, 1, nullptr, -1));
    const uint8_t* b = bytes.data();
    const std::vector<std::pair<const uint8_t*, const uint8_t*>> expected = {
        {nullptr, b + 0x10}, {b + 0x10, b + 0x18}, {b + 0x18, b + 0x20}, {nullptr, b + 0x30}};
    EXPECT_EQ(Recorder::calls, expected);
    // 0x20 + 6 = 0x26: the end is that of the last item itself, not rounded up to 0x28, so the
    // bytes after it still count as a gap to be tested.
    EXPECT_EQ(end, 0x26u);
    EXPECT_EQ(state.lastItem, b + 0x30);
}

TEST(WalkSectionItems, EmptySectionEndsAtItsOffset) {
    std::vector<uint8_t> bytes(0x40, 0);
    SwapVerifyState state = stateOver(bytes.data(), 0x40);
    // A non-null start value makes the reset visible: even a walk over no items must clear
    // lastItem.
    state.lastItem = bytes.data();
    uint32_t end = 0;
    CapturedLog log;
    // The callback would log and fail if it were called, so success with an empty log shows that
    // no item was visited. The unaligned offset 0x13 comes back as it is, not rounded to 0x14.
    EXPECT_TRUE(walkSectionItems(&state, 0x13, 0, refuses, 4, &end, -1));
    EXPECT_EQ(end, 0x13u);
    EXPECT_EQ(state.lastItem, nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST(WalkSectionItems, AlignmentPaddingMustBeZeroAndInside) {
    // 0x3E bytes: the image ends two bytes short of a multiple of 4.
    std::vector<uint8_t> bytes(0x3E, 0);
    // This byte lies in the padding of the first row, which skips 0x11 to 0x13 on the way to 0x14.
    // In the byte-aligned row the same byte belongs to the item, so there its value does not
    // matter.
    bytes[0x12] = 0x7F;
    GuardedBuffer buffer(bytes);
    ASSERT_TRUE(buffer.ok());
    SwapVerifyState state = stateOver(buffer.data(), buffer.size32());
    // Two bytes per item let the row at 0x3A fit exactly: 0x3C + 2 = 0x3E, the length of the
    // image.
    Recorder::length = 2;
    const struct {
        uint32_t off;
        uint32_t align;
        bool passes;
        Lines lines;
    } rows[] = {
        {0x11, 4, false, {E("Non-zero padding 0x7f @ 12\n")}},
        {0x13, 4, true, {}},  // skips 0x13 only
        {0x12, 1, true, {}},  // byte-aligned: nothing skipped, the item starts at 0x12
        {0x3A, 4, true, {}},  // padded up to 0x3C, the item ends at the limit
        {0x3D, 4, false, {W("Bad offset range for offset..newOffset: 0x3d..0x40\n")}},
        // A start past the image is refused before any address is formed.
        {0x3F, 1, false, {W("Bad offset range for offset..newOffset: 0x3f..0x3f\n")}},
        // Rounding up near 4 GiB does not wrap to the image start.
        {0xFFFFFFFD, 4, false, {W("Bad offset range for offset..newOffset: 0xfffffffd..0x0\n")}},
    };
    for (const auto& row : rows) {
        CapturedLog log;
        Recorder::calls.clear();
        const bool passed = walkSectionItems(&state, row.off, 1, Recorder::check, row.align, nullptr, -1);
        EXPECT_EQ(passed, row.passes) << std::hex << row.off;
        EXPECT_EQ(log.lines(), row.lines) << std::hex << row.off;
        // A start or padding that is refused must stop the walk before the callback sees an
        // address, so those rows expect no calls.
        EXPECT_EQ(Recorder::calls.size(), row.passes ? 1u : 0u) << std::hex << row.off;
    }
}

TEST(WalkSectionItems, RecordsAlignedOffsetsAndStopsWhenTheMapIsFull) {
    std::vector<uint8_t> bytes(0x40, 0);
    SwapVerifyState state = stateOver(bytes.data(), 0x40);
    // Room for two entries matches the two items of the first walk, so the walk after it finds the
    // map full.
    state.dataMap = dataMapCreate(2);
    ASSERT_NE(state.dataMap, nullptr);
    Recorder::length = 5;
    CapturedLog log;
    // With a type code as the last argument the walker records each item under its aligned offset.
    // From 0x11 the first item moves to 0x14 and ends at 0x19, so the second one starts at 0x1C.
    // The other walker tests pass -1 and have no data map.
    EXPECT_TRUE(walkSectionItems(&state, 0x11, 2, Recorder::check, 4, nullptr, 0x2001));
    EXPECT_EQ(dataMapLookup(state.dataMap, 0x11), -1);
    EXPECT_EQ(dataMapLookup(state.dataMap, 0x14), 0x2001);
    EXPECT_EQ(dataMapLookup(state.dataMap, 0x1C), 0x2001);
    EXPECT_TRUE(log.lines().empty());
    // A map sized below the items walked fails the walk instead of overflowing.
    EXPECT_FALSE(walkSectionItems(&state, 0x24, 1, Recorder::check, 4, nullptr, 0x2002));
    EXPECT_EQ(log.lines(), Lines{E("Data map full at item 0 @ offset 0x24 (capacity 2)\n")});
    dataMapRelease(state.dataMap);
}

TEST(SectionHandlers, HeaderAndMapListEntries) {
    FrameImage f = frame::baseFrame();
    // The header size is changed to 0x78 so that it can be told apart from the fixed 112 bytes of
    // the header structure.
    std::vector<uint8_t> bytes = f.build([](FrameImage& g) { g.put32(HeaderField::kHeaderSize, 0x78); });
    SwapVerifyState state = stateOver(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CapturedLog log;
    uint32_t end = 0;
    EXPECT_TRUE(itemPassHeaderEntry(&state, 0, 1, &end));
    EXPECT_EQ(end, 0x78u);  // headerSize, not 112
    EXPECT_FALSE(itemPassHeaderEntry(&state, 0, 2, &end));
    EXPECT_FALSE(itemPassHeaderEntry(&state, 4, 1, &end));
    EXPECT_TRUE(itemPassMapListEntry(&state, 0x98, 1, &end));
    // The map_list is a count word and six 12-byte entries: 0x98 + 4 + 72 = 0xE4. The end follows
    // from the count stored in the image, not from the section's item count of 1.
    EXPECT_EQ(end, 0x98u + 4 + 12 * 6);
    // A count of 0 is refused with the same message as a count of 2, since the handler accepts
    // exactly one map_list.
    EXPECT_FALSE(itemPassMapListEntry(&state, 0x98, 0, &end));
    EXPECT_FALSE(itemPassMapListEntry(&state, 0x9C, 1, &end));
    EXPECT_EQ(log.lines(), (Lines{E("Multiple header items\n"), E("Header at 0x4; not at start of file\n"),
                                  E("Multiple map list items"),
                                  E("Map not at header-defined offset: 0x9c, expected 0x98\n")}));
}

// ---------------------------------------------------------------------------
// The item pass over hand-laid images, through the whole entry.

struct PassRow {
    const char* name;
    std::function<void(FrameImage&)> layout;  // before the map is written
    std::function<void(FrameImage&)> poke;    // after
    int result;
    // Unlike the rows of the map pre-check, these hold the complete log with the closing line. An
    // accepted row can therefore still expect a warning.
    Lines lines;
};

// The link hook is left as the caller set it, so that the link-pass tests can run their own checks
// through the same function.
void runRows(const std::vector<PassRow>& rows) {
    for (const PassRow& row : rows) {
        FrameImage f = frame::baseFrame();
        if (row.layout) row.layout(f);
        std::vector<uint8_t> bytes = f.build(row.poke);
        GuardedBuffer buffer(bytes);
        ASSERT_TRUE(buffer.ok());
        CapturedLog log;
        EXPECT_EQ(verifyDexImageWith(buffer.data(), buffer.size32(), frame::TestKinds::lookup), row.result)
            << row.name;
        EXPECT_EQ(log.lines(), row.lines) << row.name;
    }
}

TEST(ItemPass, SectionFrames) {
    frame::TestKinds::link = nullptr;
    using F = FrameImage&;
    const std::vector<PassRow> rows = {
        {"base layout", {}, {}, 0, {}},
        {"header count 2",
         [](F f) { f.rows[0].count = 2; },
         {},
         1,
         {E("Multiple header items\n"), E("Swap of section type 0000 failed\n"), kFinal}},
        {"non-zero gap byte",
         {},
         [](F f) { f.put8(0x7D, 0x5A); },
         1,
         {E("Non-zero padding 0x5a before section start @ 7d\n"), kFinal}},
        {"header size past the next section",
         {},
         [](F f) { f.put32(HeaderField::kHeaderSize, 0x74); },
         1,
         {W("WARNING: Large header size 116, struct 112\n"),
          E("Section overlap or out-of-order map: 74, 70\n"), kFinal}},
        {"string_ids offset differs from the header",
         {},
         [](F f) { f.put32(HeaderField::kStringIdsOff, 0x74); },
         1,
         {E("Bogus offset for section: got 0x70; expected 0x74\n"), E("Swap of section type 0001 failed\n"),
          kFinal}},
        {"string_ids count differs from the header",
         {},
         [](F f) { f.put32(HeaderField::kStringIdsSize, 3); },
         1,
         {E("Bogus size for section: got 0x2; expected 0x3\n"), E("Swap of section type 0001 failed\n"),
          kFinal}},
        {"misaligned index section",
         [](F f) {
             f.put32(HeaderField::kStringIdsOff, 0x72);
             // Header and map agree on offset and count, so the comparisons with the header pass
             // and the alignment rule is reached. With a single 4-byte record the table ends at
             // 0x76, before type_ids at 0x78.
             f.put32(HeaderField::kStringIdsSize, 1);
             f.rows[1] = {0x0001, 1, 0x72};
         },
         {},
         1,
         {E("Misaligned index section: 0x72\n"), E("Swap of section type 0001 failed\n"), kFinal}},
        {"type_list count 0 at dataOff",
         [](F f) {
             f.rows[3].count = 0;
             // With no items the section ends at its own offset 0x80, and 0x80 to 0x90 becomes a
             // gap that must be zero. The first bytes of the two former items are therefore
             // cleared.
             f.put8(0x80, 0);
             f.put8(0x88, 0);
         },
         {},
         0,
         {}},
        {"type_list count 0 at dataEnd",
         [](F f) {
             // This puts the end of the data area at 0x80 + 0x70 = 0xF0, exactly where the empty
             // section starts. Even a section without items has to start below that end, whereas
             // one at the very beginning is accepted.
             f.put32(HeaderField::kDataSize, 0x70);
             f.put8(0x80, 0);
             f.put8(0x88, 0);
             f.rows = {{0x0000, 1, 0x00}, {0x0001, 2, 0x70}, {0x0002, 1, 0x78},
                       {0x2002, 2, 0x90}, {0x1000, 1, 0x98}, {0x1001, 0, 0xF0}};
         },
         {},
         1,
         {E("Bogus offset for data subsection: 0xf0\n"), E("Swap of section type 1001 failed\n"), kFinal}},
        {"data section before the data area",
         {},
         [](F f) {
             f.put32(HeaderField::kDataOff, 0x84);
             // The size shrinks along with the moved start, so the area still ends at 0x84 + 0x7C
             // = 0x100. What is wrong is just that the section at 0x80 now lies in front of it.
             f.put32(HeaderField::kDataSize, 0x7C);
         },
         1,
         {E("Bogus offset for data subsection: 0x80\n"), E("Swap of section type 1001 failed\n"), kFinal}},
        {"code item padding",
         [](F f) { f.rows[3].type = 0x2001; },
         [](F f) {
             f.put8(0x86, 1);
             // Both padding bytes before the second item at 0x88 are non-zero, with different
             // values. The expected line names 0x86, so the walker reports the lowest bad byte and
             // stops.
             f.put8(0x87, 2);
         },
         1,
         {E("Non-zero padding 0x01 @ 86\n"), E("Swap of section type 2001 failed\n"), kFinal}},
        {"last item ends past the data area",
         {},
         [](F f) { f.put32(HeaderField::kDataSize, 0x16); },
         1,
         {E("Out-of-bounds end of data subsection: 0x98\n"), E("Swap of section type 2002 failed\n"),
          kFinal}},
        {"item refused",
         {},
         [](F f) { f.put8(0x90, 0); },
         1,
         {E("Empty blob\n"), E("Trouble with item 0 @ offset 0x90\n"),
          E("Swap of section type 2002 failed\n"), kFinal}},
        {"item ends past the image",
         {},
         [](F f) { f.put8(0x93, 0xFF); },
         1,
         {E("Item 1 @ offset 0x93 ends out of bounds\n"), E("Swap of section type 2002 failed\n"), kFinal}},
        {"map list count 2",
         [](F f) { f.rows[5].count = 2; },
         {},
         1,
         {E("Multiple map list items"), E("Swap of section type 1000 failed\n"), kFinal}},
        // The map moves to 0xA0 while its own entry still says 0x98 (the
        // bytes 0x98..0xA0 are zero).
        {"map list entry not at mapOff",
         [](F f) { f.mapOff = 0xA0; },
         {},
         1,
         {E("Map not at header-defined offset: 0x98, expected 0xa0\n"),
          E("Swap of section type 1000 failed\n"), kFinal}},
    };
    runRows(rows);
}

TEST(ItemPass, LargeHeaderMovesTheGapTestToHeaderSize) {
    // Header of 0x78 bytes, string_ids moved to 0x80: the bytes 0x70..0x78
    // belong to the header and are never examined, those from 0x78 on are.
    using F = FrameImage&;
    auto layout = [](F f) {
        f.put32(HeaderField::kStringIdsSize, 1);
        f.put32(HeaderField::kStringIdsOff, 0x80);
        f.put32(HeaderField::kTypeIdsOff, 0x84);
        f.put32(HeaderField::kDataOff, 0x88);
        // The tables are packed behind the larger header: string_ids at 0x80 to 0x84, type_ids up
        // to 0x88, then the data area, which reaches 0x88 + 0x78 = 0x100.
        f.put32(HeaderField::kDataSize, 0x78);
        f.put8(0x80, 0);
        f.put8(0x88, 0);
        // The first blob is three bytes long, so the second item of the 0x2002 section starts at
        // 0x93.
        f.put8(0x90, 3);
        f.rows = {
            {0x0000, 1, 0x00}, {0x0001, 1, 0x80}, {0x0002, 1, 0x84}, {0x2002, 2, 0x90}, {0x1000, 1, 0x98}};
    };
    const Lines warning = {W("WARNING: Large header size 120, struct 112\n")};
    Lines refused = warning;
    refused.push_back(E("Non-zero padding 0x01 before section start @ 7a\n"));
    refused.push_back(kFinal);
    runRows({
        {"zeros", layout, [](F f) { f.put32(HeaderField::kHeaderSize, 0x78); }, 0, warning},
        {"header bytes", layout,
         [](F f) {
             f.put32(HeaderField::kHeaderSize, 0x78);
             // 0x74 lies past the fixed 112 bytes but inside the 0x78 that the header claims, so
             // the byte is accepted and just the size warning remains.
             f.put8(0x74, 1);
         },
         0, warning},
        {"gap byte", layout,
         [](F f) {
             f.put32(HeaderField::kHeaderSize, 0x78);
             // 0x7A lies between the claimed header end at 0x78 and string_ids at 0x80, so here
             // the zero-gap rule applies and the image is refused.
             f.put8(0x7A, 1);
         },
         1, refused},
    });
}

// ---------------------------------------------------------------------------
// The link pass.

struct LinkRecorder {
    static std::vector<std::pair<uint32_t, uint32_t>> calls;  // (lastItem offset or ~0, item offset)
    static const uint8_t* check(const SwapVerifyState* state, const uint8_t* item) {
        // Offsets are kept instead of pointers because runRows builds its own buffer, whose
        // address the test cannot know. Null becomes 0xFFFFFFFF, since 0 would be a valid offset.
        const uint32_t last = state->lastItem == nullptr
                                  ? 0xFFFFFFFF
                                  : static_cast<uint32_t>(state->lastItem - state->imageBegin);
        calls.push_back({last, static_cast<uint32_t>(item - state->imageBegin)});
        EXPECT_NE(state->imageObject, nullptr);
        // The class bitmap exists during the class_defs walk alone, and this check runs on other
        // sections.
        EXPECT_EQ(state->classSeenBits, nullptr);
        const uint8_t code = item[0];
        // Index records are 4 bytes in these images; data items are blobs.
        return static_cast<uint32_t>(item - state->imageBegin) < 0x80 ? frame::endAt(item, 4)
                                                                      : frame::endAt(item, code);
    }
};
std::vector<std::pair<uint32_t, uint32_t>> LinkRecorder::calls;

TEST(LinkPass, WalksLinkedSectionsWithLastItemFromNull) {
    // TestKinds::lookup picks up this static hook for the sections that have link checks. It is
    // set before the run and cleared afterwards, so that later tests do not inherit it.
    frame::TestKinds::link = LinkRecorder::check;
    LinkRecorder::calls.clear();
    runRows({{"base layout", {}, {}, 0, {}}});
    // string_ids (2 items), then type_ids (1); the data sections of the base
    // layout have no link checks.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0xFFFFFFFF, 0x70}, {0x70, 0x74}, {0xFFFFFFFF, 0x78}};
    EXPECT_EQ(LinkRecorder::calls, expected);
    frame::TestKinds::link = nullptr;
}

const uint8_t* expectsSetRefList(const SwapVerifyState* state, const uint8_t* item) {
    const uint32_t off = static_cast<uint32_t>(item - state->imageBegin);
    if (off < 0x7C) return frame::endAt(item, 4);  // the index records
    // This succeeds when the item pass has recorded this very offset with type 0x1002. Returning
    // null otherwise makes the link walk fail, and with it the row that expects acceptance.
    if (!dataMapExpect(state->dataMap, off, 0x1002)) return nullptr;
    return frame::endAt(item, item[0]);
}

TEST(LinkPass, DataSectionAtAnUnalignedOffsetIsRecordedAligned) {
    frame::TestKinds::link = expectsSetRefList;
    using F = FrameImage&;
    runRows({{"annotation_set_ref_list at 0x7e",
              [](F f) {
                  // The data area has to start at or before 0x7E, so it begins at 0x7C, directly
                  // after type_ids, and still ends at 0x7C + 0x84 = 0x100.
                  f.put32(HeaderField::kDataOff, 0x7C);
                  f.put32(HeaderField::kDataSize, 0x84);
                  // The section starts at 0x7E, but its first item is rounded up to 0x80. Both
                  // passes must use that rounded offset: recorded as 0x7E, the item would not be
                  // found by the lookup at 0x80.
                  f.rows[3] = {0x1002, 2, 0x7E};
              },
              {},
              0,
              {}}});
    frame::TestKinds::link = nullptr;
}

const uint8_t* refusesTypeIds(const SwapVerifyState* state, const uint8_t* item) {
    // 0x78 is the one type_ids record of the base layout. The string_ids records before it pass,
    // so the failure arises in the second section walked and the log has to name type 0002.
    if (item - state->imageBegin == 0x78) {
        LOGE("link refused\n");
        return nullptr;
    }
    return frame::endAt(item, 4);
}

TEST(LinkPass, AFailedWalkNamesTheSection) {
    frame::TestKinds::link = refusesTypeIds;
    runRows({{"type_ids refused",
              {},
              {},
              1,
              {E("link refused\n"), E("Trouble with item 0 @ offset 0x78\n"),
               E("Cross-item verify of section type 0002 failed\n"), kFinal}}});
    frame::TestKinds::link = nullptr;
}

// A frame with `typeIds` type ids and one class definition after them.
std::vector<uint8_t> classDefFrame(uint32_t typeIds) {
    // The type ids start at 0x70 with 4 bytes each, and a class definition takes 32. For 33 type
    // ids this gives classDefsOff = 0x70 + 132 = 0xF4 and dataOff = 0x114.
    const uint32_t classDefsOff = 0x70 + 4 * typeIds;
    const uint32_t dataOff = classDefsOff + 32;
    FrameImage f(dataOff + 0x60);
    f.put32(HeaderField::kTypeIdsSize, typeIds);
    f.put32(HeaderField::kTypeIdsOff, typeIds == 0 ? 0 : 0x70);
    f.put32(HeaderField::kClassDefsSize, 1);
    f.put32(HeaderField::kClassDefsOff, classDefsOff);
    f.put32(HeaderField::kDataOff, dataOff);
    f.put32(HeaderField::kDataSize, 0x60);
    // The map_list is the sole content of the data area. Its 4 + 12 * 4 = 52 bytes fit into the
    // 0x60 reserved for it.
    f.mapOff = dataOff;
    f.rows = {{0x0000, 1, 0}, {0x0002, typeIds, 0x70}, {0x0006, 1, classDefsOff}, {0x1000, 1, dataOff}};
    // Without type ids the class definition itself starts at 0x70. Keeping the type_ids row would
    // give two entries the same offset, which the map pre-check refuses as out of order.
    if (typeIds == 0) f.rows.erase(f.rows.begin() + 1);
    return f.build();
}

struct BitmapProbe {
    // The bitmap pointer seen at each class definition. The tests just compare these with null,
    // because the bitmap is gone once the walk has ended.
    static std::vector<const uint32_t*> seen;
    // When set, the check fails after it has used the bitmap, so the clean-up on the failing path
    // is tested too.
    static bool refuse;
    static const uint8_t* check(const SwapVerifyState* state, const uint8_t* item) {
        const uint32_t off = static_cast<uint32_t>(item - state->imageBegin);
        // Records in front of the class definitions are type ids. They are walked first, and no
        // bitmap may exist yet at that point.
        if (off < state->header.classDefsOff) {
            EXPECT_EQ(state->classSeenBits, nullptr);
            return frame::endAt(item, 4);
        }
        seen.push_back(state->classSeenBits);
        if (state->classSeenBits != nullptr) {
            // Every bit of the set is writable and starts clear (AddressSanitizer
            // catches a bitmap shorter than typeIdsSize bits).
            const uint32_t types = state->header.typeIdsSize;
            for (uint64_t w = 0; w < classBitmapWords(types); w++) {
                EXPECT_EQ(state->classSeenBits[w], 0u);
                // Filling whole words touches the spare bits of the last word as well: 33 types
                // need 2 words, which is 64 bits. The state is const here, but the words it points
                // to can be written.
                state->classSeenBits[w] = 0xFFFFFFFF;
            }
        }
        // Null is returned without a line of its own, so the expected log begins with the walker's
        // message about the item.
        if (refuse) return nullptr;
        return frame::endAt(item, 32);
    }
};
std::vector<const uint32_t*> BitmapProbe::seen;
bool BitmapProbe::refuse = false;

TEST(LinkPass, ClassBitmapLivesForTheClassDefsWalkOnly) {
    EXPECT_EQ(classBitmapWords(0), 1u);
    EXPECT_EQ(classBitmapWords(1), 1u);
    EXPECT_EQ(classBitmapWords(32), 1u);
    EXPECT_EQ(classBitmapWords(33), 2u);
    // The count is rounded up to whole words: 4294967295 / 32 gives 0x8000000. Adding 31 in 32
    // bits would wrap to 30 and yield no words at all.
    EXPECT_EQ(classBitmapWords(0xFFFFFFFF), 0x8000000u);

    frame::TestKinds::link = BitmapProbe::check;
    // The counts sit at the edges of the word size: none, which still gets one word, exactly one
    // full word, and one bit more.
    for (uint32_t typeIds : {0u, 32u, 33u}) {
        for (bool refuse : {false, true}) {
            std::vector<uint8_t> bytes = classDefFrame(typeIds);
            SwapVerifyState state = stateOver(bytes.data(), static_cast<uint32_t>(bytes.size()));
            BitmapProbe::seen.clear();
            BitmapProbe::refuse = refuse;
            CapturedLog log;
            // The order matters: the pre-check creates the data map, the item pass fills it, and
            // the link pass runs on the result. Each step is called directly so that the state can
            // be examined afterwards.
            ASSERT_TRUE(vetMapList(&state, state.header.mapOff));
            ASSERT_TRUE(itemPassUsing(&state, state.header.mapOff, frame::TestKinds::lookup));
            DexImage view{};
            view.imageLength = state.imageLength;
            // The link pass is called without the entry, so the test supplies the image view
            // itself. It is a local and has to outlive the pass.
            state.imageObject = &view;
            EXPECT_EQ(linkPassUsing(&state, state.header.mapOff, frame::TestKinds::lookup), !refuse);
            ASSERT_EQ(BitmapProbe::seen.size(), 1u);
            EXPECT_NE(BitmapProbe::seen[0], nullptr);
            // The pointer must be null again after success and after a refusal, so that no later
            // code can reach the bitmap through the state.
            EXPECT_EQ(state.classSeenBits, nullptr) << typeIds;
            if (refuse) {
                char item[64];
                // The class definition follows the type ids, so the expected offset is 0x70, 0xf0
                // or 0xf4 for 0, 32 or 33 of them. The entry's closing line is missing because the
                // passes are called directly.
                std::snprintf(item, sizeof item, "Trouble with item 0 @ offset 0x%x\n", 0x70 + 4 * typeIds);
                EXPECT_EQ(log.lines(),
                          (Lines{E(item), E("Cross-item verify of section type 0006 failed\n")}));
            } else {
                EXPECT_TRUE(log.lines().empty());
            }
            // Each round has its own state and data map, and the test releases the map whether or
            // not the link pass succeeded.
            dataMapRelease(state.dataMap);
        }
    }
    frame::TestKinds::link = nullptr;
}

}  // namespace

// The map pre-check over hand-laid images: each row changes one thing of a
// valid map list and expects the exact lines, ending with the entry's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_image.h"
#include "support/capture_log.h"
#include "support/guard_page.h"
#include "verify/data_map.h"
#include "verify/map_check.h"
#include "verify/verify_with.h"

namespace {

using frame::FrameImage;
using Lines = std::vector<LogLine>;
using F = FrameImage&;

constexpr auto E = logError;
constexpr auto W = logWarn;
const LogLine kFinal = E("ERROR: Byte swap + verify failed\n");

struct Row {
    const char* name;
    std::function<void(FrameImage&)> layout;  // before the map is written
    std::function<void(FrameImage&)> poke;    // after
    Lines lines;                              // before the entry's closing line
    int result = -1;                          // -1: refused when lines are given, else accepted
};

void runRows(const std::vector<Row>& rows) {
    // The link hook is static state shared by the tests, so it is cleared here. A check left over
    // from another test could otherwise refuse the rows that expect acceptance.
    frame::TestKinds::link = nullptr;
    for (const Row& row : rows) {
        FrameImage f = frame::baseFrame();
        if (row.layout) row.layout(f);
        // The poke runs after the map has been written, so a row can overwrite the map's own
        // words, such as the entry count at 0x98, without the build putting them back.
        std::vector<uint8_t> bytes = f.build(row.poke);
        // Exact-size buffer before a guard page: a read past the end faults.
        GuardedBuffer buffer(bytes);
        ASSERT_TRUE(buffer.ok());
        CapturedLog log;
        const int result = verifyDexImageWith(buffer.data(), buffer.size32(), frame::TestKinds::lookup);
        // An explicit result wins. Otherwise the lines decide: none means accepted (0), some mean
        // refused (1). The row with size 0x15555556 is refused silently, so it has to give its 1
        // explicitly, or this rule would expect 0.
        const int expectedResult = row.result >= 0 ? row.result : row.lines.empty() ? 0 : 1;
        EXPECT_EQ(result, expectedResult) << row.name;
        Lines expected = row.lines;
        if (expectedResult != 0) expected.push_back(kFinal);
        EXPECT_EQ(log.lines(), expected) << row.name;
    }
}

// The base map sits at 0x98 in an image of 0x100 bytes and has six entries: header, string_ids,
// type_ids, and data sections of 2, 2 and 1 items. Each expected line also fixes the order of the
// checks, because a refusal logs just the first rule that fails.
TEST(MapPreCheck, MapListRules) {
    runRows({
        {"valid map", {}, {}, {}},
        {"size 0", [](F f) { f.rows.clear(); }, {}, {E("Map is missing header entry\n")}},
        // More entries than 12 * size can count in 32 bits: refused without a line of its own.
        {"size 0x15555556", {}, [](F f) { f.put32(0x98, 0x15555556); }, {}, 1},
        {"size word outside the image",
         {},
         [](F f) { f.put32(HeaderField::kMapOff, 0xFE); },
         {W("Bad offset range for map: 0xfe..0x102\n")}},
        {"size word in the last four bytes",
         {},
         [](F f) { f.put32(HeaderField::kMapOff, 0xFC); },
         {E("Map is missing header entry\n")}},
        {"entries outside the image",
         {},
         [](F f) { f.put32(0x98, 20); },
         {W("Bad offset range for item: 0x9c..0x18c\n")}},
        {"equal offsets, different types",
         [](F f) { f.rows[2].offset = 0x70; },
         {},
         {E("Out-of-order map item: 0x70 then 0x70\n")}},
        {"descending offsets",
         [](F f) { f.rows[2].offset = 0x6C; },
         {},
         {E("Out-of-order map item: 0x70 then 0x6c\n")}},
        {"offset at fileSize",
         [](F f) {
             // Offset 0x100 equals the image length and is refused although it keeps the ascending
             // order. The single extra item lifts the data total to 6, which is within dataSize,
             // so the end-of-file rule is the one that fires.
             f.rows.push_back({0x2003, 1, 0x100});
         },
         {},
         {E("Map item after end of file: 100, size 0x100\n")}},
        // Only the start is compared with fileSize.
        {"offset just below fileSize",
         [](F f) {
             // 0xFF is still below 0x100, so the entry passes. With a count of 0 nothing has to
             // fit into the single byte that remains.
             f.rows.push_back({0x2003, 0, 0xFF});
         },
         {},
         {}},
        {"map_list counts as data",
         {},
         [](F f) { f.put32(HeaderField::kDataSize, 4); },
         {E("Unrealistically many items in the data section: at least 5\n")}},
        {"unknown code crossing dataSize",
         [](F f) {
             // The 5 base items plus 2 make 7, above the dataSize of 6 poked below. The total is
             // tested before the type is looked up, so the unknown code 0x2007 gets no line of its
             // own.
             f.rows.push_back({0x2007, 2, 0xF0});
         },
         [](F f) { f.put32(HeaderField::kDataSize, 6); },
         {E("Unrealistically many items in the data section: at least 7\n")}},
        {"unknown index-range code",
         [](F f) {
             // Offset 0xF0 lies after the map's own entry at 0x98, so the order rule is satisfied
             // and the check gets as far as the type code.
             f.rows.push_back({0x0007, 1, 0xF0});
         },
         {},
         {E("Unknown map item type 0007\n")}},
        {"unknown data code",
         [](F f) {
             f.rows.push_back({0x1004, 1, 0xF0});
         },
         {},
         {E("Unknown map item type 1004\n")}},
        {"duplicate type",
         [](F f) {
             // The base map already has a 0x2002 section at 0x90. The second entry has a
             // different, ascending offset, so the repeated type alone causes the refusal.
             f.rows.push_back({0x2002, 1, 0xF0});
         },
         {},
         {E("Duplicate map section of type 0x2002\n")}},
        {"missing map_list", [](F f) { f.rows.pop_back(); }, {}, {E("Map is missing map_list entry\n")}},
        {"missing header and map_list",
         [](F f) {
             // In the base map the last row is the map_list and the first is the header. With both
             // gone, just the header line is logged: the header is looked for first and the check
             // stops there.
             f.rows.pop_back();
             f.rows.erase(f.rows.begin());
         },
         {},
         {E("Map is missing header entry\n")}},
        {"missing string_ids",
         [](F f) { f.rows.erase(f.rows.begin() + 1); },
         {},
         {E("Map is missing string_ids entry\n")}},
        {"missing type_ids",
         [](F f) { f.rows.erase(f.rows.begin() + 2); },
         {},
         {E("Map is missing type_ids entry\n")}},
        {"proto_ids with offset only",
         {},
         [](F f) { f.put32(HeaderField::kProtoIdsOff, 0x70); },
         {E("Map is missing proto_ids entry\n")}},
        {"proto_ids with size only",
         {},
         [](F f) { f.put32(HeaderField::kProtoIdsSize, 1); },
         {E("Map is missing proto_ids entry\n")}},
        {"field_ids with size only",
         {},
         [](F f) { f.put32(HeaderField::kFieldIdsSize, 1); },
         {E("Map is missing field_ids entry\n")}},
        {"method_ids with offset only",
         {},
         [](F f) { f.put32(HeaderField::kMethodIdsOff, 0x70); },
         {E("Map is missing method_ids entry\n")}},
        {"class_defs named by the header",
         {},
         [](F f) { f.put32(HeaderField::kClassDefsOff, 0x70); },
         {E("Map is missing class_defs entry\n")}},
        // 0x10 + 0xFFFFFFF8 wraps to 8 in 32 bits, which a 32-bit total would
        // let through with a data map far too small for the items.
        {"wrapped data total",
         [](F f) {
             f.rows.push_back({0x2003, 0x10, 0xF0});
             // Added to the 5 base items the full sum is 5 + 0x10 + 0xFFFFFFF8 = 0x10000000D,
             // which is the 4294967309 in the message. The previous row alone gives 21 and still
             // passes.
             f.rows.push_back({0x2004, 0xFFFFFFF8, 0xF8});
         },
         {},
         {E("Unrealistically many items in the data section: at least 4294967309\n")}},
        {"total with the top bit set",
         [](F f) {
             // 5 + 0x80000000 = 0x80000005. The message shows this total as the signed 32-bit
             // value -2147483643, while the wrapped total above, which needs more than 32 bits, is
             // printed in full.
             f.rows.push_back({0x2003, 0x80000000, 0xF0});
         },
         {},
         {E("Unrealistically many items in the data section: at least -2147483643\n")}},
    });
}

TEST(MapPreCheck, DataMapExistsOnlyAfterSuccess) {
    FrameImage good = frame::baseFrame();
    std::vector<uint8_t> bytes = good.build();
    // vetMapList is called directly here, so the test fills in the fields that the entry would
    // otherwise set. The rest start as zero, including dataMap.
    SwapVerifyState state{};
    state.imageBegin = bytes.data();
    state.imageLimit = bytes.data() + bytes.size();
    state.imageLength = static_cast<uint32_t>(bytes.size());
    state.pHeader = bytes.data();
    state.header = decodeHeader(bytes.data());
    ASSERT_TRUE(vetMapList(&state, 0x98));
    ASSERT_NE(state.dataMap, nullptr);
    // Capacity is the total of the data counts, the map_list's included.
    EXPECT_EQ(state.dataMap->capacity, 5u);
    // The pre-check just allocates the map. Its entries are recorded later, when the item pass
    // walks the data sections.
    EXPECT_EQ(state.dataMap->used, 0u);
    // No entry function runs here to free the data map, so the test has to release it.
    dataMapRelease(state.dataMap);

    FrameImage bad = frame::baseFrame();
    // A second 0x2002 section makes this map invalid through the duplicate rule.
    bad.rows.push_back({0x2002, 1, 0xF0});
    bytes = bad.build();
    state.imageBegin = bytes.data();
    state.imageLimit = bytes.data() + bytes.size();
    // The released map's pointer is cleared first, so a null after the call shows that a refused
    // map list leaves no data map behind.
    state.dataMap = nullptr;
    CapturedLog log;
    EXPECT_FALSE(vetMapList(&state, 0x98));
    EXPECT_EQ(state.dataMap, nullptr);
}

// The bits run on without gaps across the three code ranges: 0x0000 to 0x0006 take bits 0 to 6,
// 0x1000 to 0x1003 bits 7 to 10, and 0x2000 to 0x2006 bits 11 to 17. For example 0x2000 gives 1 <<
// 11 = 0x800.
TEST(MapPreCheck, SectionTypeBits) {
    CapturedLog log;
    const struct {
        uint16_t code;
        // Zero stands for an unknown code. It cannot be mistaken for a section, since each known
        // code has one bit set.
        uint32_t bit;
    } rows[] = {{0x0000, 0x1},   {0x0001, 0x2},   {0x0006, 0x40},  {0x1000, 0x80},
                {0x1001, 0x100}, {0x1003, 0x400}, {0x2000, 0x800}, {0x2006, 0x20000},
                {0x0007, 0},     {0x2007, 0},     {0xFFFF, 0}};
    for (const auto& row : rows) EXPECT_EQ(sectionTypeBit(row.code), row.bit) << row.code;
    // Three texts for eleven lookups: the known codes log nothing, and each unknown one logs its
    // line in the order of the rows.
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Unknown map item type 0007\n", "Unknown map item type 2007\n",
                                        "Unknown map item type ffff\n"}));
}

}  // namespace

// Link checks called directly on a few bytes with a hand-made data map: the
// annotation-set rule around zero entries, the shorty rule, and the bounds
// the checks keep on their own. The bytes end just before a guard page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/le_bytes.h"
#include "support/capture_log.h"
#include "support/guard_page.h"
#include "verify/data_map.h"
#include "verify/link_checks.h"
#include "verify/string_access.h"
#include "verify/verify_callbacks.h"
#include "verify/verify_state.h"

namespace {

constexpr auto error = logError;
constexpr auto warn = logWarn;

struct MapRelease {
    void operator()(DataMap* map) const { dataMapRelease(map); }
};

// A verifier state over guarded bytes with a data map of chosen entries.
class HandImage {
public:
    HandImage(const std::vector<uint8_t>& bytes, const std::vector<std::pair<uint32_t, uint16_t>>& items)
        : buffer_(bytes), map_(dataMapCreate(static_cast<uint32_t>(items.size()))) {
        for (const auto& item : items) EXPECT_TRUE(dataMapAppend(map_.get(), item.first, item.second));
        state_ = SwapVerifyState{};
        state_.imageBegin = buffer_.data();
        state_.imageLimit = buffer_.data() + buffer_.size();
        state_.imageLength = buffer_.size32();
        state_.pHeader = buffer_.data();
        state_.dataMap = map_.get();
    }
    bool ok() const { return buffer_.ok() && map_ != nullptr; }
    SwapVerifyState& state() { return state_; }
    const uint8_t* at(uint32_t off) const { return buffer_.data() + off; }
    int64_t endOf(const uint8_t* p) const { return p == nullptr ? -1 : p - buffer_.data(); }

private:
    GuardedBuffer buffer_;
    std::unique_ptr<DataMap, MapRelease> map_;
    SwapVerifyState state_;
};

void put32(std::vector<uint8_t>& bytes, uint32_t off, uint32_t v) {
    bytes.at(off + 3);  // throws in the test, never writes past the end
    writeU32LE(&bytes[off], v);
}

// Two annotation items (types 5 and 9) after 16 bytes that are no
// annotation at all, and a three-entry set at 0x20.
constexpr uint32_t kFive = 0x10, kNine = 0x14, kSet = 0x20;

std::vector<uint8_t> annotationImage(uint32_t e0, uint32_t e1, uint32_t e2) {
    std::vector<uint8_t> bytes(kSet + 16, 0xFF);  // the header area: no valid type ULEB
    const uint8_t five[] = {1, 5, 0, 0}, nine[] = {1, 9, 0, 0};
    std::copy(five, five + 4, bytes.begin() + kFive);
    std::copy(nine, nine + 4, bytes.begin() + kNine);
    put32(bytes, kSet, 3);
    put32(bytes, kSet + 4, e0);
    put32(bytes, kSet + 8, e1);
    put32(bytes, kSet + 12, e2);
    return bytes;
}

TEST(LinkCheckAnnotationSet, ZeroEntriesNamesNoAnnotationAndIsLeftOutOfTheOrder) {
    struct Row {
        const char* name;
        uint32_t e0, e1, e2;
        int64_t end;
        std::vector<LogLine> lines;
    };
    const int64_t end = kSet + 16;
    const std::vector<Row> rows = {
        {"ascending around a zero", kFive, 0, kNine, end, {}},
        {"zero first", 0, kFive, kNine, end, {}},
        {"only zeros", 0, 0, 0, end, {}},
        {"descending around a zero: compared with the last non-zero entry",
         kNine,
         0,
         kFive,
         -1,
         {error("Out-of-order entry types: 0x9 then 0x5\n")}},
        {"repeat around a zero", kFive, 0, kFive, -1, {error("Out-of-order entry types: 0x5 then 0x5\n")}},
        {"entry inside an annotation",
         kFive,
         kFive + 1,
         0,
         -1,
         {error("No data map entry found @ 0x11; expected 2004\n")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandImage image(annotationImage(row.e0, row.e1, row.e2),
                        {{kFive, 0x2004}, {kNine, 0x2004}, {kSet, 0x1003}});
        ASSERT_TRUE(image.ok());
        CapturedLog log;
        EXPECT_EQ(image.endOf(linkCheckAnnotationSet(&image.state(), image.at(kSet))), row.end);
        EXPECT_EQ(log.lines(), row.lines);
    }
}

TEST(LinkCheckAnnotationSet, AnnotationAtTheLastByteIsNotReadPast) {
    // The map claims an annotation at the image's last byte: its type would
    // start at the guard page.
    std::vector<uint8_t> bytes = annotationImage(0x2F, 0, 0);
    HandImage image(bytes, {{kSet, 0x1003}, {0x2F, 0x2004}});
    ASSERT_TRUE(image.ok());
    CapturedLog log;
    EXPECT_EQ(linkCheckAnnotationSet(&image.state(), image.at(kSet)), nullptr);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{});
}

TEST(ShortyMatchesDescriptor, Table) {
    struct Row {
        char shorty;
        const char* descriptor;
        bool isReturn;
        bool matches;
        std::string line;
    };
    const std::vector<Row> rows = {
        {'V', "V", true, true, ""},
        {'V', "V", false, false, "Invalid use of void\n"},
        {'V', "I", true, false, "Shorty vs. primitive type mismatch: 'V', 'I'\n"},
        {'I', "I", false, true, ""},
        {'Z', "Z", true, true, ""},
        {'I', "II", false, false, "Shorty vs. primitive type mismatch: 'I', 'II'\n"},
        {'J', "LJ;", false, false, "Shorty vs. primitive type mismatch: 'J', 'LJ;'\n"},
        {'L', "La/B;", false, true, ""},
        {'L', "[I", true, true, ""},
        {'L', "Q", false, false, "Shorty vs. type mismatch: 'L', 'Q'\n"},
        {'L', "", true, false, "Shorty vs. type mismatch: 'L', ''\n"},
        {'A', "I", false, false, "Bogus shorty: 'A'\n"},
        {'E', "I", true, false, "Bogus shorty: 'E'\n"},
        {'i', "I", false, false, "Bogus shorty: 'i'\n"},
        {'[', "[I", false, false, "Bogus shorty: '['\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(1, row.shorty) + " / " + row.descriptor);
        CapturedLog log;
        EXPECT_EQ(shortyMatchesDescriptor(row.shorty, row.descriptor, row.isReturn), row.matches);
        std::vector<LogLine> expected;
        if (!row.line.empty()) expected.push_back(error(row.line));
        EXPECT_EQ(log.lines(), expected);
    }
}

// A class definition whose class index lies past the type table (which the
// item pass would have refused): the index is tested before the bitmap or
// the table is touched.
TEST(LinkCheckClassDef, ClassIndexTestedAgainstTheTypeTable) {
    std::vector<uint8_t> bytes(0x40, 0);
    put32(bytes, 0x20, 40);  // classIdx
    HandImage image(bytes, {});
    ASSERT_TRUE(image.ok());
    image.state().header.typeIdsSize = 2;
    image.state().header.typeIdsOff = 0x18;
    uint32_t bits[2] = {0, 0};
    image.state().classSeenBits = bits;
    CapturedLog log;
    EXPECT_EQ(linkCheckClassDef(&image.state(), image.at(0x20)), nullptr);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{warn("Bad index: typeIdx(40) > typeIdsSize(2)\n")});
    EXPECT_EQ(bits[0] | bits[1], 0u);
}

// The text accessor follows no offset the data map does not confirm, and
// reads a confirmed one only up to its terminator.
TEST(VerifiedStringData, OnlyConfirmedOffsetsAreRead) {
    std::vector<uint8_t> bytes(0x20, 'z');
    bytes[0x10] = 2;  // utf16_size
    bytes[0x11] = 'h';
    bytes[0x12] = 'i';
    bytes[0x13] = 0;
    HandImage image(bytes, {{0x10, 0x2002}, {0x14, 0x2001}});
    ASSERT_TRUE(image.ok());
    CapturedLog log;
    EXPECT_STREQ(verifiedStringData(&image.state(), 0x10), "hi");
    EXPECT_EQ(verifiedStringData(&image.state(), 0x11), nullptr);
    EXPECT_EQ(verifiedStringData(&image.state(), 0x14), nullptr);
    EXPECT_EQ(verifiedStringData(&image.state(), 0xFFFFFF00), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{
                               error("No data map entry found @ 0x11; expected 2002\n"),
                               error("Unexpected data map entry @ 0x14: expected 2002, found 2001\n"),
                               error("No data map entry found @ 0xffffff00; expected 2002\n"),
                           }));
}

}  // namespace

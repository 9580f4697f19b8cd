// The text lookups give the same answer for every index whether the image
// keeps its memo of text spans (a parsed image) or not (a view bound by hand),
// on the first call and on every later one: valid texts, indexes out of
// range, data offsets past the image, length prefixes that never end, texts
// without a terminator, and indexes past the memo's cap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/dex_image.h"
#include "core/image_access.h"
#include "core/string_span_memo.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "support/failing_memo_allocator.h"
#include "support/guard_page.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace hdr = fixture::hdr;

// What a lookup must give: the text's offset in the image and its length,
// or no text at all.
struct Expected {
    bool found;
    uint32_t textOff;
    uint32_t length;
};

// Runs every lookup of `expected` (string index -> answer) and of `types`
// (type index -> answer) over the image twice.
void expectLookups(const DexImage* image, const std::vector<std::pair<uint32_t, Expected>>& strings,
                   const std::vector<std::pair<uint32_t, Expected>>& types, const char* what) {
    for (int round = 0; round < 2; ++round) {
        for (const auto& [idx, want] : strings) {
            const TextSpan span = stringSpan(image, idx);
            const char* text = stringText(image, idx);
            EXPECT_EQ(span.text, text) << what << " string " << idx;
            if (!want.found) {
                EXPECT_EQ(span.text, nullptr) << what << " string " << idx;
                EXPECT_EQ(span.length, 0u) << what << " string " << idx;
                continue;
            }
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(span.text), image->pBase + want.textOff)
                << what << " string " << idx << " round " << round;
            EXPECT_EQ(span.length, want.length) << what << " string " << idx;
        }
        for (const auto& [idx, want] : types) {
            const TextSpan span = typeDescriptorSpan(image, idx);
            EXPECT_EQ(span.text, typeDescriptor(image, idx)) << what << " type " << idx;
            if (!want.found) {
                EXPECT_EQ(span.text, nullptr) << what << " type " << idx;
                EXPECT_EQ(span.length, 0u) << what << " type " << idx;
                continue;
            }
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(span.text), image->pBase + want.textOff)
                << what << " type " << idx << " round " << round;
            EXPECT_EQ(span.length, want.length) << what << " type " << idx;
        }
    }
}

// Parses the bytes (no checksum test) and binds a view by hand over the same
// buffer, then runs the lookups on both.
void expectOnBothViews(const Bytes& bytes, const std::vector<std::pair<uint32_t, Expected>>& strings,
                       const std::vector<std::pair<uint32_t, Expected>>& types) {
    GuardedBuffer buffer(bytes);
    ASSERT_TRUE(buffer.ok());
    DexImage* parsed = parseImage(buffer.data(), buffer.size32(), 0);
    ASSERT_NE(parsed, nullptr);
    expectLookups(parsed, strings, types, "parsed");
    EXPECT_NE(existingStringSpanMemo(parsed), nullptr);
    releaseImage(parsed);

    DexImage view{};
    view.imageLength = buffer.size32();
    bindImageSections(&view, buffer.data());
    expectLookups(&view, strings, types, "bound");
    EXPECT_EQ(existingStringSpanMemo(&view), nullptr);
}

void setFileSize(Bytes& bytes) {
    fixture::pokeU32(bytes, hdr::kFileSize, static_cast<uint32_t>(bytes.size()));
}

TEST(StringSpans, EveryKindOfIndexGivesTheSameAnswerWithAndWithoutTheMemo) {
    Bytes bytes = fixture::helloImage().bytes;
    const uint32_t stringIdsOff = fixture::peekU32(bytes, hdr::kStringIdsOff);
    const uint32_t stringIdsSize = fixture::peekU32(bytes, hdr::kStringIdsSize);
    const uint32_t typeIdsOff = fixture::peekU32(bytes, hdr::kTypeIdsOff);
    const uint32_t typeIdsSize = fixture::peekU32(bytes, hdr::kTypeIdsSize);
    ASSERT_GE(stringIdsSize, 5u);
    ASSERT_GE(typeIdsSize, 2u);

    // String data appended to the image: a valid text, a length prefix of six
    // continuation bytes, and last of all a text without its terminator.
    const uint32_t valid = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), {0x03, 'a', 'b', 'c', 0x00});
    const uint32_t longPrefix = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 6; ++i) bytes.push_back(0x80);
    bytes.push_back(0x00);
    const uint32_t unterminated = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), {0x02, 'x', 'y'});
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    setFileSize(bytes);

    fixture::pokeU32(bytes, stringIdsOff + 0, valid);
    fixture::pokeU32(bytes, stringIdsOff + 4, longPrefix);
    fixture::pokeU32(bytes, stringIdsOff + 8, unterminated);
    fixture::pokeU32(bytes, stringIdsOff + 12, length);  // just past the image
    fixture::pokeU32(bytes, stringIdsOff + 16, 0xFFFFFFF0);
    // Type 0 names the valid text, type 1 the unterminated one.
    fixture::pokeU32(bytes, typeIdsOff + 0, 0);
    fixture::pokeU32(bytes, typeIdsOff + 4, 2);

    const Expected none{false, 0, 0};
    expectOnBothViews(bytes,
                      {{0, {true, valid + 1, 3}},
                       {1, none},
                       {2, none},
                       {3, none},
                       {4, none},
                       {stringIdsSize, none},
                       {0xFFFFFFFF, none}},
                      {{0, {true, valid + 1, 3}}, {1, none}, {typeIdsSize, none}, {0xFFFFFFFF, none}});
}

TEST(StringSpans, TablesPastTheImageOrPastTheCapResolveAfresh) {
    Bytes bytes = fixture::helloImage().bytes;
    const uint32_t oldOff = fixture::peekU32(bytes, hdr::kStringIdsOff);
    const uint32_t oldSize = fixture::peekU32(bytes, hdr::kStringIdsSize);
    const uint32_t firstData = fixture::peekU32(bytes, oldOff);

    // The string ids moved to the end of the image and grown past the cap:
    // the old entries, then copies of the first one.
    const uint32_t count = kMaxStringSpanEntries + 3;
    const uint32_t newOff = static_cast<uint32_t>((bytes.size() + 3) & ~size_t{3});
    bytes.resize(newOff + 4ull * count);
    for (uint32_t i = 0; i < count; ++i) {
        fixture::pokeU32(bytes, newOff + 4ull * i,
                         i < oldSize ? fixture::peekU32(bytes, oldOff + 4ull * i) : firstData);
    }
    setFileSize(bytes);
    fixture::pokeU32(bytes, hdr::kStringIdsOff, newOff);
    // One more id than the image holds: the last lies partly past its end.
    fixture::pokeU32(bytes, hdr::kStringIdsSize, count + 1);

    // The first text as the image gives it.
    uint32_t textOff = firstData;
    while (bytes[textOff++] & 0x80) {
    }
    const uint32_t textLength =
        static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(&bytes[textOff])));
    const Expected first{true, textOff, textLength};
    expectOnBothViews(bytes,
                      {{0, first},
                       {oldSize, first},
                       {kMaxStringSpanEntries - 1, first},
                       {kMaxStringSpanEntries, first},
                       {count - 1, first},
                       {count, {false, 0, 0}}},
                      {});
}

// A copy of a parsed view, pointed at other bytes as a test may do, reads
// those bytes: it neither uses the memo of the image it was copied from nor
// keeps one of its own (which nothing would release).
TEST(StringSpans, ACopyOfAParsedViewReadsItsOwnBytes) {
    const Bytes original = fixture::helloImage().bytes;
    const uint32_t stringIdsOff = fixture::peekU32(original, hdr::kStringIdsOff);
    uint32_t textOff = fixture::peekU32(original, stringIdsOff);
    while (original[textOff++] & 0x80) {
    }
    ASSERT_NE(original[textOff], 0);
    Bytes changed = original;
    changed[textOff] = 0;  // string 0 becomes empty

    GuardedBuffer first(original);
    GuardedBuffer second(changed);
    ASSERT_TRUE(first.ok() && second.ok());
    for (bool memoFirst : {true, false}) {
        DexImage* parsed = parseImage(first.data(), first.size32(), 0);
        ASSERT_NE(parsed, nullptr);
        if (memoFirst) {
            EXPECT_NE(stringSpan(parsed, 0).length, 0u);
        }
        DexImage copy = *parsed;
        copy.pHeader = second.data();
        copy.pBase = second.data();
        for (int round = 0; round < 2; ++round) {
            const TextSpan span = stringSpan(&copy, 0);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(span.text), second.data() + textOff) << memoFirst;
            EXPECT_EQ(span.length, 0u) << memoFirst;
        }
        EXPECT_EQ(existingStringSpanMemo(&copy), nullptr);
        EXPECT_FALSE(imageMemoMayBeMade(&copy, &kStringSpanMemoKey));
        EXPECT_FALSE(attachImageMemo(&copy, &kStringSpanMemoKey, &copy, nullptr));
        EXPECT_NE(stringSpan(parsed, 0).length, 0u);
        releaseImage(parsed);
    }
}

// When the memo's memory cannot be had, the image goes on without it: every
// lookup resolves in the image, with the answers a view without memos gives,
// and the allocation is asked for once, not at every lookup.
TEST(StringSpans, AMemoThatCannotBeMadeIsNotAskedForAgain) {
    const Bytes bytes = fixture::helloImage().bytes;
    GuardedBuffer buffer(bytes);
    ASSERT_TRUE(buffer.ok());
    DexImage* parsed = parseImage(buffer.data(), buffer.size32(), 0);
    ASSERT_NE(parsed, nullptr);
    const DexImage byHand = *parsed;  // a copy keeps no memo
    FailingMemoAllocator failing(1);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i <= parsed->header.stringIdsSize; ++i) {
            EXPECT_EQ(stringSpan(parsed, i).text, stringSpan(&byHand, i).text) << i;
            EXPECT_EQ(stringSpan(parsed, i).length, stringSpan(&byHand, i).length) << i;
        }
        for (uint32_t i = 0; i <= parsed->header.typeIdsSize; ++i) {
            EXPECT_EQ(typeDescriptor(parsed, i), typeDescriptor(&byHand, i)) << i;
        }
    }
    EXPECT_EQ(failing.attempts(), 1u);
    EXPECT_EQ(existingStringSpanMemo(parsed), nullptr);
    EXPECT_FALSE(imageMemoMayBeMade(parsed, &kStringSpanMemoKey));
    releaseImage(parsed);
}

}  // namespace

// The per-image memo of where texts lie: for each string index, and for each
// type index (its descriptor), the text's image offset and length, found once
// and then read back. It takes a slot of the image (kStringSpanMemoKey) on
// first use and is freed with it.
//
// Its size is bounded by the ids that lie inside the image and by a fixed cap
// on entries per table, so that a hostile id count cannot make it large;
// indexes past a table are resolved afresh on every call, as without a memo.
#pragma once

#include <cstdint>

#include "core/dex_image.h"

// One index: not yet resolved (textOff 0, where no text can start: the
// header lies there), unresolvable (kSpanUnresolvable, an offset no image
// shorter than 4 GiB reaches), or the text at pBase + textOff with `length`
// bytes before its terminator.
struct StringSpanEntry {
    uint32_t textOff;
    uint32_t length;
};

constexpr uint32_t kSpanUnknown = 0;
constexpr uint32_t kSpanUnresolvable = 0xFFFFFFFF;

// At most this many entries (8 bytes each) per table and image.
constexpr uint32_t kMaxStringSpanEntries = 1u << 20;
constexpr uint32_t kMaxTypeSpanEntries = 1u << 18;

// The entries of one table, by index.
struct SpanTable {
    StringSpanEntry* entries;
    uint32_t count;
};

struct StringSpanMemo {
    SpanTable strings;  // by string index
    SpanTable types;    // by type index
};

// The key of the memo's slot.
extern const ImageMemoKey kStringSpanMemoKey;

// The image's memo, created (every entry unknown) when the image keeps memos
// and has none yet; null when it keeps none or no memory could be had, which
// is recorded so that later lookups do not try again.
[[nodiscard]] StringSpanMemo* stringSpanMemo(const DexImage* image);

// The memo of an image as it stands, without creating one.
[[nodiscard]] inline const StringSpanMemo* existingStringSpanMemo(const DexImage* image) {
    return static_cast<const StringSpanMemo*>(imageMemo(image, &kStringSpanMemoKey));
}

#include "core/string_span_memo.h"

#include <cstddef>
#include <cstdlib>

#include "core/dex_format.h"
#include "core/memo_allocation.h"

const ImageMemoKey kStringSpanMemoKey = {"string and type text spans"};

namespace {

void releaseMemo(void* data) { std::free(data); }

// Entries worth keeping for a table: its ids that lie inside the image, up
// to `cap`.
uint32_t keptEntries(const DexImage* image, uint32_t tableOff, uint32_t size, uint32_t entrySize,
                     uint32_t cap) {
    const uint32_t inside = tableEntriesInside(image, tableOff, size, entrySize);
    return inside < cap ? inside : cap;
}

StringSpanMemo* createMemo(const DexImage* image) {
    if (image->pBase == nullptr) return nullptr;
    const HeaderItem& h = image->header;
    const uint32_t strings =
        keptEntries(image, h.stringIdsOff, h.stringIdsSize, kStringIdItemSize, kMaxStringSpanEntries);
    const uint32_t types =
        keptEntries(image, h.typeIdsOff, h.typeIdsSize, kTypeIdItemSize, kMaxTypeSpanEntries);
    // One zeroed block: every entry starts unknown, and pages of entries that
    // are never used are never touched.
    const size_t bytes =
        sizeof(StringSpanMemo) + (static_cast<size_t>(strings) + types) * sizeof(StringSpanEntry);
    void* block = allocateMemo(bytes, true);
    if (block == nullptr) {
        markImageMemoUnavailable(image, &kStringSpanMemoKey);
        return nullptr;
    }
    StringSpanMemo* memo = static_cast<StringSpanMemo*>(block);
    StringSpanEntry* entries =
        reinterpret_cast<StringSpanEntry*>(static_cast<unsigned char*>(block) + sizeof(StringSpanMemo));
    memo->strings = {entries, strings};
    memo->types = {entries + strings, types};
    if (!attachImageMemo(image, &kStringSpanMemoKey, memo, releaseMemo)) {
        std::free(block);
        return nullptr;
    }
    return memo;
}

}  // namespace

StringSpanMemo* stringSpanMemo(const DexImage* image) {
    void* kept = imageMemo(image, &kStringSpanMemoKey);
    if (kept != nullptr) return static_cast<StringSpanMemo*>(kept);
    return imageMemoMayBeMade(image, &kStringSpanMemoKey) ? createMemo(image) : nullptr;
}

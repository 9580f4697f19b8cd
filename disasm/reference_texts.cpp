#include "disasm/reference_texts.h"

#include <cstdlib>
#include <cstring>

#include "core/dex_format.h"
#include "core/image_access.h"
#include "core/memo_allocation.h"
#include "core/method_ref.h"
#include "core/method_signature.h"
#include "disasm/ref_lookup.h"

namespace {

// ---- The texts, piece by piece -------------------------------------------

// Hands each piece of a field reference's text to `put` and returns true, or
// returns false without a piece when the reference does not resolve.
template <typename Put>
bool fieldRefPieces(const DexImage* image, uint32_t fieldIdx, Put&& put) {
    RefDescription ref;
    if (!lookupFieldRef(image, fieldIdx, &ref)) return false;
    put(" ", 1);
    put(ref.classDescriptor, std::strlen(ref.classDescriptor));
    put(".", 1);
    put(ref.memberName, std::strlen(ref.memberName));
    put(":", 1);
    put(ref.memberDescriptor, std::strlen(ref.memberDescriptor));
    return true;
}

// The same for a method reference; its descriptor is written from the
// prototype in the signature's own layout, so nothing is allocated. Unlike
// the method header, it has no length limit.
template <typename Put>
bool methodRefPieces(const DexImage* image, uint32_t methodIdx, Put&& put) {
    const MethodRefTexts ref = resolveMethodRef(image, methodIdx);
    if (!methodRefResolved(ref)) return false;
    put(" ", 1);
    put(ref.classDescriptor.text, ref.classDescriptor.length);
    put(".", 1);
    put(ref.name.text, ref.name.length);
    put(":", 1);
    layOutSignature(image, ref.signature, put);
    return true;
}

enum RefKind : uint32_t { FieldRef = 0, MethodRef = 1, kRefKinds = 2 };

template <typename Put>
bool refPieces(const DexImage* image, RefKind kind, uint32_t idx, Put&& put) {
    return kind == FieldRef ? fieldRefPieces(image, idx, put) : methodRefPieces(image, idx, put);
}

// Writes the text's pieces straight to the line, past the memo.
void writeRefPieces(LineWriter& line, const DexImage* image, RefKind kind, uint32_t idx) {
    if (!refPieces(image, kind, idx, [&line](const char* s, size_t n) { line.text(s, n); })) {
        line.lit(" ???");
    }
}

// ---- The memo ------------------------------------------------------------

// Bounds: a longer text is built each time; past the budget (slot pages and
// text blocks together) nothing more is kept.
constexpr size_t kTextCap = 1024;
constexpr size_t kBudget = 16u << 20;

// Texts are kept in blocks as a 16-bit length and the bytes. A block is
// started when the last one has no room for the longest text.
constexpr unsigned kBlockBits = 18;
constexpr size_t kBlockSize = size_t{1} << kBlockBits;
constexpr uint32_t kMaxBlocks = static_cast<uint32_t>(kBudget / kBlockSize);
constexpr size_t kStoredTextMax = 2 + kTextCap;

// One 32-bit slot per reference index, in pages made when first used: 0
// until the text is built, then one of the marks or 1 + the text's place
// (block << kBlockBits | offset).
constexpr uint32_t kSlotUnknown = 0;
constexpr uint32_t kSlotUnresolved = 0xffffffff;
constexpr uint32_t kSlotNotKept = 0xfffffffe;
constexpr unsigned kPageBits = 12;
constexpr uint32_t kPageSlots = 1u << kPageBits;

struct SlotTable {
    bool ready;        // the page directory has been set up (or failed)
    uint32_t limit;    // indexes below it have their item inside the image
    uint32_t** pages;  // limit / kPageSlots entries, rounded up
};

struct ReferenceTexts {
    SlotTable tables[kRefKinds];
    char* blocks[kMaxBlocks];
    uint32_t blockCount;
    uint32_t blockFill;  // bytes used in the last block
    size_t spent;        // bytes taken against the budget
    bool failed;         // an allocation failed: the memo is no longer used
};

void releaseReferenceTexts(void* data) {
    ReferenceTexts* memo = static_cast<ReferenceTexts*>(data);
    for (SlotTable& table : memo->tables) {
        if (table.pages == nullptr) continue;
        const uint32_t pageCount = (table.limit + kPageSlots - 1) / kPageSlots;
        for (uint32_t p = 0; p < pageCount; ++p) std::free(table.pages[p]);
        std::free(table.pages);
    }
    for (uint32_t b = 0; b < memo->blockCount; ++b) std::free(memo->blocks[b]);
    std::free(memo);
}

// The key of the memo's slot in each image.
const ImageMemoKey kReferenceTextsKey = {"field and method operand texts"};

// The image's memo, made and attached on first use; null for an image that
// keeps none, or once its memory could not be had (never asked for again).
ReferenceTexts* referenceTexts(const DexImage* image) {
    ReferenceTexts* kept = static_cast<ReferenceTexts*>(imageMemo(image, &kReferenceTextsKey));
    if (kept != nullptr) return !kept->failed ? kept : nullptr;
    if (!imageMemoMayBeMade(image, &kReferenceTextsKey)) return nullptr;
    ReferenceTexts* memo = static_cast<ReferenceTexts*>(allocateMemo(sizeof(ReferenceTexts), true));
    if (memo == nullptr) {
        markImageMemoUnavailable(image, &kReferenceTextsKey);
        return nullptr;
    }
    if (!attachImageMemo(image, &kReferenceTextsKey, memo, releaseReferenceTexts)) {
        releaseReferenceTexts(memo);
        return nullptr;
    }
    return memo;
}

// Heap memory for `n` bytes of the memo, taken against the budget. A failed
// allocation turns the memo off for the image.
void* takeMemory(ReferenceTexts* memo, size_t n, bool zeroed) {
    if (n > kBudget - memo->spent) return nullptr;
    void* data = allocateMemo(n, zeroed);
    if (data == nullptr) {
        memo->failed = true;
        return nullptr;
    }
    memo->spent += n;
    return data;
}

void setUpTable(ReferenceTexts* memo, const DexImage* image, RefKind kind) {
    SlotTable& table = memo->tables[kind];
    table.ready = true;
    const HeaderItem& h = image->header;
    const uint32_t limit =
        kind == FieldRef ? tableEntriesInside(image, h.fieldIdsOff, h.fieldIdsSize, kFieldIdItemSize)
                         : tableEntriesInside(image, h.methodIdsOff, h.methodIdsSize, kMethodIdItemSize);
    if (limit == 0) return;
    const size_t pageCount = (static_cast<size_t>(limit) + kPageSlots - 1) / kPageSlots;
    table.pages = static_cast<uint32_t**>(takeMemory(memo, pageCount * sizeof(uint32_t*), true));
    if (table.pages != nullptr) table.limit = limit;
}

// The slot of a reference, or null when it has none (an index that cannot
// resolve, or no memory left for its page).
uint32_t* slotOf(ReferenceTexts* memo, const DexImage* image, RefKind kind, uint32_t idx) {
    SlotTable& table = memo->tables[kind];
    if (!table.ready) setUpTable(memo, image, kind);
    if (idx >= table.limit) return nullptr;
    uint32_t*& page = table.pages[idx >> kPageBits];
    if (page == nullptr) {
        page = static_cast<uint32_t*>(takeMemory(memo, kPageSlots * sizeof(uint32_t), true));
        if (page == nullptr) return nullptr;
    }
    return &page[idx & (kPageSlots - 1)];
}

// Room for the longest stored text in the last block, or null when no block
// can be had.
char* textRoom(ReferenceTexts* memo) {
    if (memo->blockCount != 0 && kBlockSize - memo->blockFill >= kStoredTextMax) {
        return memo->blocks[memo->blockCount - 1] + memo->blockFill;
    }
    if (memo->blockCount == kMaxBlocks) return nullptr;
    char* block = static_cast<char*>(takeMemory(memo, kBlockSize, false));
    if (block == nullptr) return nullptr;
    memo->blocks[memo->blockCount++] = block;
    memo->blockFill = 0;
    return block;
}

// Gathers pieces up to kTextCap bytes; `length` counts them all.
struct BoundedText {
    char* at;
    size_t length;
    void operator()(const char* s, size_t n) {
        if (n <= kTextCap && length + n <= kTextCap) std::memcpy(at + length, s, n);
        length += n;
    }
};

// Builds the text of a reference into the memo and returns its slot value.
uint32_t buildSlot(ReferenceTexts* memo, const DexImage* image, RefKind kind, uint32_t idx) {
    char* stored = textRoom(memo);
    if (stored == nullptr) return kSlotNotKept;
    BoundedText text = {stored + 2, 0};
    if (!refPieces(image, kind, idx, text)) return kSlotUnresolved;
    if (text.length > kTextCap) return kSlotNotKept;
    const uint16_t length = static_cast<uint16_t>(text.length);
    std::memcpy(stored, &length, sizeof length);
    const uint32_t place = (memo->blockCount - 1) << kBlockBits | memo->blockFill;
    memo->blockFill += static_cast<uint32_t>(2 + text.length);
    return place + 1;
}

void writeRefText(LineWriter& line, const DexImage* image, RefKind kind, uint32_t idx) {
    ReferenceTexts* memo = referenceTexts(image);
    uint32_t* slot = memo != nullptr ? slotOf(memo, image, kind, idx) : nullptr;
    if (slot == nullptr) {
        writeRefPieces(line, image, kind, idx);
        return;
    }
    if (*slot == kSlotUnknown) *slot = buildSlot(memo, image, kind, idx);
    const uint32_t value = *slot;
    if (value == kSlotUnresolved) {
        line.lit(" ???");
    } else if (value == kSlotNotKept) {
        writeRefPieces(line, image, kind, idx);
    } else {
        const uint32_t place = value - 1;
        const char* stored = memo->blocks[place >> kBlockBits] + (place & (kBlockSize - 1));
        uint16_t length;
        std::memcpy(&length, stored, sizeof length);
        line.text(stored + 2, length);
    }
}

}  // namespace

void writeFieldRefText(LineWriter& line, const DexImage* image, uint32_t fieldIdx) {
    writeRefText(line, image, FieldRef, fieldIdx);
}

void writeMethodRefText(LineWriter& line, const DexImage* image, uint32_t methodIdx) {
    writeRefText(line, image, MethodRef, methodIdx);
}

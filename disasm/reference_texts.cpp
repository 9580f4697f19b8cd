#include "disasm/reference_texts.h"

#include <cstdint>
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

// Per table, one entry per reference index whose item lies inside the image:
// where its text lies in the memo's one text buffer, which grows up to a
// budget. A text is never empty (it starts with " "), so a length of 0 marks
// an index not yet built; past the budget texts are built each time.
constexpr uint32_t kNotBuilt = 0;
constexpr uint32_t kUnresolved = UINT32_MAX;  // the text is " ???"
constexpr size_t kTextBudget = 16u << 20;
constexpr size_t kFirstTextCapacity = 64u << 10;

struct KeptText {
    uint32_t offset;
    uint32_t length;  // or kNotBuilt, kUnresolved
};

struct KeptTextTable {
    bool ready;  // set up (or found empty) on first use
    uint32_t count;
    KeptText* entries;
};

struct ReferenceTexts {
    KeptTextTable tables[kRefKinds];
    char* text;
    size_t used;
    size_t capacity;
    bool full;    // a text did not fit the budget: no more are kept
    bool failed;  // an allocation failed: the memo is no longer used
};

void releaseReferenceTexts(void* data) {
    ReferenceTexts* memo = static_cast<ReferenceTexts*>(data);
    for (KeptTextTable& table : memo->tables) std::free(table.entries);
    std::free(memo->text);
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

// The entry of a reference, or null when it has none: an index whose item
// does not lie inside the image, or a table whose memory could not be had.
KeptText* keptTextOf(ReferenceTexts* memo, const DexImage* image, RefKind kind, uint32_t idx) {
    KeptTextTable& table = memo->tables[kind];
    if (!table.ready) {
        table.ready = true;
        const HeaderItem& h = image->header;
        const uint32_t count =
            kind == FieldRef ? tableEntriesInside(image, h.fieldIdsOff, h.fieldIdsSize, kFieldIdItemSize)
                             : tableEntriesInside(image, h.methodIdsOff, h.methodIdsSize, kMethodIdItemSize);
        if (count == 0) return nullptr;
        table.entries = static_cast<KeptText*>(allocateMemo(count * sizeof(KeptText), true));
        if (table.entries == nullptr) {
            memo->failed = true;
            return nullptr;
        }
        table.count = count;
    }
    return idx < table.count ? &table.entries[idx] : nullptr;
}

// Room for `n` more bytes in the text buffer; false when the budget does not
// allow them or memory runs out.
bool textRoom(ReferenceTexts* memo, size_t n) {
    if (n <= memo->capacity - memo->used) return true;
    if (n > kTextBudget - memo->used) return false;
    size_t capacity = memo->capacity == 0 ? kFirstTextCapacity : 2 * memo->capacity;
    if (capacity < memo->used + n) capacity = memo->used + n;
    if (capacity > kTextBudget) capacity = kTextBudget;
    char* grown = static_cast<char*>(allocateMemo(capacity, false));
    if (grown == nullptr) {
        memo->failed = true;
        return false;
    }
    if (memo->used != 0) std::memcpy(grown, memo->text, memo->used);
    std::free(memo->text);
    memo->text = grown;
    memo->capacity = capacity;
    return true;
}

// Gathers pieces into `room` bytes at `at`; `length` counts them all, so a
// text longer than the room is seen (and its bytes past the room dropped).
struct BoundedText {
    char* at;
    size_t room;
    size_t length;
    void operator()(const char* s, size_t n) {
        if (length <= room && n <= room - length) std::memcpy(at + length, s, n);
        length += n;
    }
};

// Room a reference text usually fits in: each text is gathered straight into
// the buffer's free room, which holds at least this much.
constexpr size_t kUsualTextRoom = 1024;

// Builds the text of a reference at the end of the buffer and records it in
// its entry. A text longer than the free room is gathered again once the
// buffer has grown; past the budget the entry stays not built.
void keepText(ReferenceTexts* memo, const DexImage* image, RefKind kind, uint32_t idx, KeptText* entry) {
    if (!textRoom(memo, kUsualTextRoom)) {
        memo->full = true;
        return;
    }
    BoundedText text = {memo->text + memo->used, memo->capacity - memo->used, 0};
    if (!refPieces(image, kind, idx, text)) {
        entry->length = kUnresolved;
        return;
    }
    if (text.length > text.room) {
        if (!textRoom(memo, text.length)) {
            memo->full = true;
            return;
        }
        text = {memo->text + memo->used, text.length, 0};
        (void)refPieces(image, kind, idx, text);
    }
    *entry = {static_cast<uint32_t>(memo->used), static_cast<uint32_t>(text.length)};
    memo->used += text.length;
}

void writeRefText(LineWriter& line, const DexImage* image, RefKind kind, uint32_t idx) {
    ReferenceTexts* memo = referenceTexts(image);
    KeptText* entry = memo != nullptr ? keptTextOf(memo, image, kind, idx) : nullptr;
    if (entry != nullptr && entry->length == kNotBuilt && !memo->full)
        keepText(memo, image, kind, idx, entry);
    if (entry == nullptr || entry->length == kNotBuilt) {
        writeRefPieces(line, image, kind, idx);
    } else if (entry->length == kUnresolved) {
        line.lit(" ???");
    } else {
        line.text(memo->text + entry->offset, entry->length);
    }
}

}  // namespace

void writeFieldRefText(LineWriter& line, const DexImage* image, uint32_t fieldIdx) {
    writeRefText(line, image, FieldRef, fieldIdx);
}

void writeMethodRefText(LineWriter& line, const DexImage* image, uint32_t methodIdx) {
    writeRefText(line, image, MethodRef, methodIdx);
}

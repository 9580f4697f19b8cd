// Item-pass checks of the list-shaped data items: type lists, annotation set
// reference lists, annotation sets and annotations directories. Counts are
// bounded, entries confined to the image, and the member indexes of a
// directory bounded and strictly increasing within each of its lists.
#include "verify/item_checks_lists.h"
#include "core/le_bytes.h"
#include "verify/annotations_directory.h"
#include "verify/item_checks_common.h"
#include "verify/verify_callbacks.h"

namespace {

// Largest counts whose entry bytes still fit in 32 bits.
constexpr uint32_t kMaxTypeListSize = 0x7FFFFFFF;
constexpr uint32_t kOffsetListLimit = 0x40000000;     // refused at or above
constexpr uint32_t kDirectoryListLimit = 0x20000000;  // refused at or above

constexpr uint32_t kListHeadExtent = 8;

// A list of u32 offsets (annotation sets and set reference lists): the count
// is bounded, the entries must lie in the image; what they point at is the
// link pass's business.
const uint8_t* checkOffsetList(const SwapVerifyState* state, const uint8_t* item, const char* headLabel) {
    if (!imageSpanOk(state, item, kListHeadExtent, headLabel)) return nullptr;
    uint32_t size = readU32LE(item);
    if (size >= kOffsetListLimit) return nullptr;
    uint64_t start = imageOffsetOf(state, item) + 4;
    uint64_t end = start + 4 * static_cast<uint64_t>(size);
    if (!imageRangeOk(state, start, end, "item")) return nullptr;
    return imageAt(state, end);
}

// One list of a directory: `count` entries of (member index, offset). Each
// member index is bounded by `idsSize` and must be above the one before.
const uint8_t* checkDirectoryList(const SwapVerifyState* state, uint32_t count, const uint8_t* first,
                                  uint32_t idsSize, const char* idxLabel, const char* sizeLabel,
                                  const char* memberWord) {
    if (count >= kDirectoryListLimit) return nullptr;
    uint64_t size = kDirectoryEntrySize * static_cast<uint64_t>(count);
    if (!imageSpanOk(state, first, size, "item")) return nullptr;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t idx = readU32LE(first + kDirectoryEntrySize * static_cast<uint64_t>(i));
        if (!indexInBounds(idx, idsSize, idxLabel, sizeLabel)) return nullptr;
        if (i != 0 && idx <= previous) {
            LOGE("Out-of-order %s_idx: 0x%x then 0x%x\n", memberWord, previous, idx);
            return nullptr;
        }
        previous = idx;
    }
    return first + size;
}

}  // namespace

const uint8_t* itemCheckTypeList(const SwapVerifyState* state, const uint8_t* item) {
    if (!imageSpanOk(state, item, kListHeadExtent, "pTypeList..pTypeList + 1")) return nullptr;
    uint32_t size = readU32LE(item);
    if (size > kMaxTypeListSize) return nullptr;
    uint64_t start = imageOffsetOf(state, item) + 4;
    uint64_t end = start + 2 * static_cast<uint64_t>(size);
    if (!imageRangeOk(state, start, end, "pType")) return nullptr;
    uint32_t typeIdsSize = state->header.typeIdsSize;
    for (uint64_t off = start; off < end; off += 2) {
        if (!indexInBounds(readU16LE(imageAt(state, off)), typeIdsSize, "(pType->typeIdx)",
                           "(state->pHeader->typeIdsSize)")) {
            return nullptr;
        }
    }
    // An odd-length list ends 2 bytes short of 4-alignment; the walker tests
    // those bytes before the next item.
    return imageAt(state, end);
}

const uint8_t* itemCheckAnnotationSetRefList(const SwapVerifyState* state, const uint8_t* item) {
    return checkOffsetList(state, item, "list..list + 1");
}

const uint8_t* itemCheckAnnotationSet(const SwapVerifyState* state, const uint8_t* item) {
    return checkOffsetList(state, item, "set..set + 1");
}

const uint8_t* checkFieldAnnotationList(const SwapVerifyState* state, uint32_t count, const uint8_t* first) {
    return checkDirectoryList(state, count, first, state->header.fieldIdsSize, "(item->fieldIdx)",
                              "(state->pHeader->fieldIdsSize)", "field");
}

const uint8_t* checkMethodAnnotationList(const SwapVerifyState* state, uint32_t count, const uint8_t* first) {
    return checkDirectoryList(state, count, first, state->header.methodIdsSize, "(item->methodIdx)",
                              "(state->pHeader->methodIdsSize)", "method");
}

const uint8_t* checkParameterAnnotationList(const SwapVerifyState* state, uint32_t count,
                                            const uint8_t* first) {
    return checkDirectoryList(state, count, first, state->header.methodIdsSize, "(item->methodIdx)",
                              "(state->pHeader->methodIdsSize)", "method");
}

const uint8_t* itemCheckAnnotationsDirectory(const SwapVerifyState* state, const uint8_t* item) {
    if (!imageSpanOk(state, item, kDirectoryHeadSize, "item..item + 1")) return nullptr;
    const DirectoryHead head = decodeDirectoryHead(item);
    // classAnnotationsOff and each entry's annotationsOff wait for the link pass.
    const uint8_t* cursor = item + kDirectoryHeadSize;
    if (head.fieldsSize != 0) {
        cursor = checkFieldAnnotationList(state, head.fieldsSize, cursor);
        if (cursor == nullptr) return nullptr;
    }
    if (head.methodsSize != 0) {
        cursor = checkMethodAnnotationList(state, head.methodsSize, cursor);
        if (cursor == nullptr) return nullptr;
    }
    if (head.parametersSize != 0) {
        cursor = checkParameterAnnotationList(state, head.parametersSize, cursor);
        if (cursor == nullptr) return nullptr;
    }
    return cursor;
}

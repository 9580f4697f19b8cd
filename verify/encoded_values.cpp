// Checks of encoded values, encoded arrays and encoded annotations, and the
// item checks of annotation_item and encoded_array_item built on them.
//
// Positions are 64-bit offsets from imageBegin: a numeric payload is skipped
// without being read, so the offset after it may lie past the image end; the
// next read then fails (its range test, or a cursor made at such an offset),
// or the walker refuses the item's end.
// Nesting is bounded so that a crafted item cannot exhaust the stack.
#include "verify/encoded_values.h"

#include "core/byte_cursor.h"
#include "verify/item_checks_common.h"
#include "verify/verify_callbacks.h"

namespace {

enum EncodedValueType : uint8_t {
    VALUE_BYTE = 0x00,
    VALUE_SHORT = 0x02,
    VALUE_CHAR = 0x03,
    VALUE_INT = 0x04,
    VALUE_LONG = 0x06,
    VALUE_FLOAT = 0x10,
    VALUE_DOUBLE = 0x11,
    VALUE_STRING = 0x17,
    VALUE_TYPE = 0x18,
    VALUE_FIELD = 0x19,
    VALUE_METHOD = 0x1a,
    VALUE_ENUM = 0x1b,
    VALUE_ARRAY = 0x1c,
    VALUE_ANNOTATION = 0x1d,
    VALUE_NULL = 0x1e,
    VALUE_BOOLEAN = 0x1f,
};

constexpr uint32_t kMaxAnnotationVisibility = 2;

bool valueAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end);
bool arrayAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end);
bool annotationAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end);

// Little-endian index of `size` bytes at `off`, range-tested first.
bool leIndexAt(const SwapVerifyState* state, uint64_t off, uint32_t size, uint32_t* value) {
    if (!imageRangeOk(state, off, off + size, "data..data + size")) return false;
    const uint8_t* p = imageAt(state, off);
    uint32_t result = 0;
    for (uint32_t i = 0; i < size; i++) result |= static_cast<uint32_t>(p[i]) << (8 * i);
    *value = result;
    return true;
}

// An index payload of value_arg + 1 bytes bounded by `count`.
bool indexValueAt(const SwapVerifyState* state, uint64_t payloadOff, uint32_t valueArg, uint32_t count,
                  const char* countLabel, uint64_t* end) {
    uint32_t idx = 0;
    if (!leIndexAt(state, payloadOff, valueArg + 1, &idx)) return false;
    if (!indexInBounds(idx, count, "idx", countLabel)) return false;
    *end = payloadOff + valueArg + 1;
    return true;
}

// A nested array or annotation opens one more level.
bool nestingAllowed(uint32_t depth) {
    if (depth < kMaxEncodedValueDepth) return true;
    LOGE("Encoded value nesting too deep\n");
    return false;
}

bool valueAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end) {
    if (!imageRangeOk(state, off, off + 1, "data..data + 1")) return false;
    uint8_t header = *imageAt(state, off);
    uint32_t type = header & 0x1F;
    uint32_t valueArg = header >> 5;
    uint64_t payloadOff = off + 1;
    const HeaderItem& hdr = state->header;

    switch (type) {
        case VALUE_BYTE:
            if (valueArg != 0) {
                LOGE("Bogus byte size 0x%x\n", valueArg);
                return false;
            }
            *end = payloadOff + 1;
            return true;
        case VALUE_SHORT:
        case VALUE_CHAR:
            if (valueArg > 1) {
                LOGE("Bogus char/short size 0x%x\n", valueArg);
                return false;
            }
            *end = payloadOff + valueArg + 1;
            return true;
        case VALUE_INT:
        case VALUE_FLOAT:
            if (valueArg > 3) {
                LOGE("Bogus int/float size 0x%x\n", valueArg);
                return false;
            }
            *end = payloadOff + valueArg + 1;
            return true;
        case VALUE_LONG:
        case VALUE_DOUBLE: *end = payloadOff + valueArg + 1; return true;
        case VALUE_STRING:
            if (valueArg > 3) {
                LOGE("Bogus string size 0x%x\n", valueArg);
                return false;
            }
            return indexValueAt(state, payloadOff, valueArg, hdr.stringIdsSize,
                                "state->pHeader->stringIdsSize", end);
        case VALUE_TYPE:
            if (valueArg > 3) {
                LOGE("Bogus type size 0x%x\n", valueArg);
                return false;
            }
            return indexValueAt(state, payloadOff, valueArg, hdr.typeIdsSize, "state->pHeader->typeIdsSize",
                                end);
        case VALUE_FIELD:
        case VALUE_ENUM:
            if (valueArg > 3) {
                LOGE("Bogus field/enum size 0x%x\n", valueArg);
                return false;
            }
            return indexValueAt(state, payloadOff, valueArg, hdr.fieldIdsSize, "state->pHeader->fieldIdsSize",
                                end);
        case VALUE_METHOD:
            if (valueArg > 3) {
                LOGE("Bogus method size 0x%x\n", valueArg);
                return false;
            }
            return indexValueAt(state, payloadOff, valueArg, hdr.methodIdsSize,
                                "state->pHeader->methodIdsSize", end);
        case VALUE_ARRAY:
            if (valueArg != 0) {
                LOGE("Bogus array value_arg 0x%x\n", valueArg);
                return false;
            }
            if (!nestingAllowed(depth)) return false;
            return arrayAt(state, payloadOff, depth + 1, end);
        case VALUE_ANNOTATION:
            if (valueArg != 0) {
                LOGE("Bogus annotation value_arg 0x%x\n", valueArg);
                return false;
            }
            if (!nestingAllowed(depth)) return false;
            return annotationAt(state, payloadOff, depth + 1, end);
        case VALUE_NULL:
            if (valueArg != 0) {
                LOGE("Bogus null value_arg 0x%x\n", valueArg);
                return false;
            }
            *end = payloadOff;
            return true;
        case VALUE_BOOLEAN:
            // The value itself is value_arg; there is no payload.
            if (valueArg > 1) {
                LOGE("Bogus boolean value_arg 0x%x\n", valueArg);
                return false;
            }
            *end = payloadOff;
            return true;
        default: LOGE("Bogus value_type 0x%x\n", type); return false;
    }
}

bool arrayAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end) {
    ByteCursor in = imageCursorAt(state, off);
    const uint32_t size = in.uleb();
    if (!in.ok()) {
        LOGE("Bogus encoded_array size\n");
        return false;
    }
    uint64_t next = cursorOffset(state, in);
    for (uint32_t i = 0; i < size; i++) {
        if (!valueAt(state, next, depth, &next)) {
            LOGE("Bogus encoded_array value\n");
            return false;
        }
    }
    *end = next;
    return true;
}

bool annotationAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end) {
    const HeaderItem& hdr = state->header;
    ByteCursor in = imageCursorAt(state, off);
    const uint32_t typeIdx = in.uleb();
    if (!in.ok()) {
        LOGE("Bogus encoded_annotation type_idx\n");
        return false;
    }
    if (!indexInBounds(typeIdx, hdr.typeIdsSize, "idx", "state->pHeader->typeIdsSize")) {
        return false;
    }
    const uint32_t size = in.uleb();
    if (!in.ok()) {
        LOGE("Bogus encoded_annotation size\n");
        return false;
    }
    uint64_t next = cursorOffset(state, in);
    uint32_t previousName = 0;
    for (uint32_t i = 0; i < size; i++) {
        // The value before may have ended past the image: the read then fails.
        ByteCursor element = imageCursorAt(state, next);
        const uint32_t nameIdx = element.uleb();
        if (!element.ok()) {
            LOGE("Bogus encoded_annotation name_idx\n");
            return false;
        }
        if (!indexInBounds(nameIdx, hdr.stringIdsSize, "idx", "state->pHeader->stringIdsSize")) {
            return false;
        }
        if (i != 0 && nameIdx <= previousName) {
            LOGE("Out-of-order encoded_annotation name_idx: 0x%x then 0x%x\n", previousName, nameIdx);
            return false;
        }
        previousName = nameIdx;
        // A failing element value adds no line of the annotation's own.
        if (!valueAt(state, cursorOffset(state, element), depth, &next)) return false;
    }
    *end = next;
    return true;
}

}  // namespace

const uint8_t* checkEncodedValue(const SwapVerifyState* state, const uint8_t* data) {
    uint64_t end = 0;
    if (!valueAt(state, imageOffsetOf(state, data), 0, &end)) return nullptr;
    return itemEndAt(state, end);
}

const uint8_t* checkEncodedArray(const SwapVerifyState* state, const uint8_t* data) {
    uint64_t end = 0;
    if (!arrayAt(state, imageOffsetOf(state, data), 0, &end)) return nullptr;
    return itemEndAt(state, end);
}

const uint8_t* checkEncodedAnnotation(const SwapVerifyState* state, const uint8_t* data) {
    uint64_t end = 0;
    if (!annotationAt(state, imageOffsetOf(state, data), 0, &end)) return nullptr;
    return itemEndAt(state, end);
}

bool readLeIndex(const SwapVerifyState* state, const uint8_t** cursor, uint32_t size, uint32_t* value) {
    uint64_t off = imageOffsetOf(state, *cursor);
    if (!leIndexAt(state, off, size, value)) return false;
    *cursor = imageAt(state, off + size);
    return true;
}

const uint8_t* itemCheckAnnotation(const SwapVerifyState* state, const uint8_t* item) {
    uint64_t off = imageOffsetOf(state, item);
    if (!imageRangeOk(state, off, off + 1, "data..data + 1")) return nullptr;
    uint8_t visibility = *item;
    if (visibility > kMaxAnnotationVisibility) {
        LOGE("Bogus annotation visibility: 0x%x\n", static_cast<unsigned>(visibility));
        return nullptr;
    }
    uint64_t end = 0;
    if (!annotationAt(state, off + 1, 0, &end)) return nullptr;
    return itemEndAt(state, end);
}

const uint8_t* itemCheckEncodedArrayItem(const SwapVerifyState* state, const uint8_t* item) {
    return checkEncodedArray(state, item);
}

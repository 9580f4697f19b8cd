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

// What follows a value's header byte.
enum class Payload : uint8_t {
    Invalid,     // not a value type
    Numeric,     // value_arg + 1 bytes, not examined
    Index,       // value_arg + 1 bytes: an index bounded by a header count
    Array,       // an encoded_array
    Annotation,  // an encoded_annotation
    None,        // nothing (a boolean's value is its value_arg)
};

// The rule of one value type: the largest value_arg it allows, the word its
// message names ("Bogus <word> size 0x%x\n" for the sized payloads, "Bogus
// <word> value_arg 0x%x\n" for the others), and for an index the header
// count that bounds it and that count's label.
struct ValueRule {
    uint8_t type;
    Payload payload;
    uint32_t maxArg;
    const char* word;
    uint32_t HeaderItem::*count;
    const char* countLabel;
};

using H = HeaderItem;
constexpr ValueRule kValueRules[] = {
    {VALUE_BYTE, Payload::Numeric, 0, "byte", nullptr, nullptr},
    {VALUE_SHORT, Payload::Numeric, 1, "char/short", nullptr, nullptr},
    {VALUE_CHAR, Payload::Numeric, 1, "char/short", nullptr, nullptr},
    {VALUE_INT, Payload::Numeric, 3, "int/float", nullptr, nullptr},
    {VALUE_LONG, Payload::Numeric, 7, nullptr, nullptr, nullptr},
    {VALUE_FLOAT, Payload::Numeric, 3, "int/float", nullptr, nullptr},
    {VALUE_DOUBLE, Payload::Numeric, 7, nullptr, nullptr, nullptr},
    {VALUE_STRING, Payload::Index, 3, "string", &H::stringIdsSize, "state->pHeader->stringIdsSize"},
    {VALUE_TYPE, Payload::Index, 3, "type", &H::typeIdsSize, "state->pHeader->typeIdsSize"},
    {VALUE_FIELD, Payload::Index, 3, "field/enum", &H::fieldIdsSize, "state->pHeader->fieldIdsSize"},
    {VALUE_METHOD, Payload::Index, 3, "method", &H::methodIdsSize, "state->pHeader->methodIdsSize"},
    {VALUE_ENUM, Payload::Index, 3, "field/enum", &H::fieldIdsSize, "state->pHeader->fieldIdsSize"},
    {VALUE_ARRAY, Payload::Array, 0, "array", nullptr, nullptr},
    {VALUE_ANNOTATION, Payload::Annotation, 0, "annotation", nullptr, nullptr},
    {VALUE_NULL, Payload::None, 0, "null", nullptr, nullptr},
    {VALUE_BOOLEAN, Payload::None, 1, "boolean", nullptr, nullptr},
};

// The rules indexed by the five type bits; the types not listed are Invalid.
struct ValueRulesByType {
    ValueRule rule[32];
};

constexpr ValueRulesByType indexValueRules() {
    ValueRulesByType byType{};
    for (const ValueRule& rule : kValueRules) byType.rule[rule.type] = rule;
    return byType;
}

constexpr ValueRulesByType kValueRulesByType = indexValueRules();

bool valueAt(const SwapVerifyState* state, uint64_t off, uint32_t depth, uint64_t* end) {
    if (!imageRangeOk(state, off, off + 1, "data..data + 1")) return false;
    const uint8_t header = *imageAt(state, off);
    const uint32_t type = header & 0x1F;
    const uint32_t valueArg = header >> 5;
    const uint64_t payloadOff = off + 1;
    const ValueRule& rule = kValueRulesByType.rule[type];
    if (rule.payload == Payload::Invalid) {
        LOGE("Bogus value_type 0x%x\n", type);
        return false;
    }
    if (valueArg > rule.maxArg) {
        if (rule.payload == Payload::Numeric || rule.payload == Payload::Index) {
            LOGE("Bogus %s size 0x%x\n", rule.word, valueArg);
        } else {
            LOGE("Bogus %s value_arg 0x%x\n", rule.word, valueArg);
        }
        return false;
    }
    switch (rule.payload) {
        case Payload::Numeric: *end = payloadOff + valueArg + 1; return true;
        case Payload::Index:
            return indexValueAt(state, payloadOff, valueArg, state->header.*rule.count, rule.countLabel, end);
        case Payload::Array: return nestingAllowed(depth) && arrayAt(state, payloadOff, depth + 1, end);
        case Payload::Annotation:
            return nestingAllowed(depth) && annotationAt(state, payloadOff, depth + 1, end);
        case Payload::None: *end = payloadOff; return true;
        case Payload::Invalid: break;
    }
    return false;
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

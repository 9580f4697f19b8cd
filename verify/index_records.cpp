/*
 * Turns an index into the address of its fixed-size id record: four wrappers pick the table's
 * offset, count, record size and log labels, and one shared helper does the arithmetic and both
 * tests. The two class lookups build on the field and method wrappers.
 */
#include "verify/index_records.h"

#include "core/dex_format.h"
#include "verify/item_checks_common.h"

namespace {

const uint8_t* recordAt(const SwapVerifyState* state, uint32_t tableOff, uint32_t count, uint32_t recordSize,
                        uint32_t idx, const char* idxLabel, const char* countLabel) {
    if (!indexInBounds(idx, count, idxLabel, countLabel)) return nullptr;
    // Widened before multiplying, so a large index cannot wrap: 0x20000000 with 8-byte records
    // gives 0x100000000, where 32 bits would give 0.
    const uint64_t off = static_cast<uint64_t>(tableOff) + static_cast<uint64_t>(idx) * recordSize;
    // The index test alone does not show that the table itself fits in the image, so the record's
    // full extent is tested too.
    if (!imageRangeOk(state, off, off + recordSize, "id record")) return nullptr;
    return state->imageBegin + off;
}

}  // namespace

const uint8_t* linkStringIdRecord(const SwapVerifyState* state, uint32_t stringIdx) {
    return recordAt(state, state->header.stringIdsOff, state->header.stringIdsSize, kStringIdItemSize,
                    stringIdx, "stringIdx", "stringIdsSize");
}

const uint8_t* linkTypeIdRecord(const SwapVerifyState* state, uint32_t typeIdx) {
    return recordAt(state, state->header.typeIdsOff, state->header.typeIdsSize, kTypeIdItemSize, typeIdx,
                    "typeIdx", "typeIdsSize");
}

const uint8_t* linkFieldIdRecord(const SwapVerifyState* state, uint32_t fieldIdx) {
    return recordAt(state, state->header.fieldIdsOff, state->header.fieldIdsSize, kFieldIdItemSize, fieldIdx,
                    "fieldIdx", "fieldIdsSize");
}

const uint8_t* linkMethodIdRecord(const SwapVerifyState* state, uint32_t methodIdx) {
    return recordAt(state, state->header.methodIdsOff, state->header.methodIdsSize, kMethodIdItemSize,
                    methodIdx, "methodIdx", "methodIdsSize");
}

// On failure *classIdx stays unwritten; test the result before using it.
bool linkFieldClass(const SwapVerifyState* state, uint32_t fieldIdx, uint32_t* classIdx) {
    const uint8_t* field = linkFieldIdRecord(state, fieldIdx);
    if (field == nullptr) return false;
    *classIdx = decodeFieldId(field).classIdx;
    return true;
}

bool linkMethodClass(const SwapVerifyState* state, uint32_t methodIdx, uint32_t* classIdx) {
    const uint8_t* method = linkMethodIdRecord(state, methodIdx);
    // The decoder takes a bare pointer, so null must stop here.
    if (method == nullptr) return false;
    *classIdx = decodeMethodId(method).classIdx;
    return true;
}

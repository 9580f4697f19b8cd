#include "verify/string_access.h"

#include "core/le_bytes.h"
#include "verify/data_map.h"
#include "verify/index_records.h"
#include "verify/map_item.h"

namespace {

// A ULEB128 takes at most five bytes.
constexpr int kMaxUlebBytes = 5;

}  // namespace

const char* verifiedStringData(const SwapVerifyState* state, uint32_t stringDataOff) {
    if (!dataMapExpect(state->dataMap, stringDataOff, kDexTypeStringDataItem)) return nullptr;
    // The item pass accepted this string_data_item: its utf16_size, its units
    // and its terminating zero all lie inside the image, and no zero byte
    // stands before the terminator. The size is skipped without decoding
    // (every byte with bit 7 set, then one more), still bounded.
    uint64_t off = stringDataOff;
    for (int i = 0;; i++) {
        if (i == kMaxUlebBytes || off >= state->imageLength) return nullptr;
        if ((state->imageBegin[off++] & 0x80) == 0) break;
    }
    if (off >= state->imageLength) return nullptr;
    return reinterpret_cast<const char*>(state->imageBegin + off);
}

bool stringIdDataOff(const SwapVerifyState* state, uint32_t stringIdx, uint32_t* dataOff) {
    const uint8_t* id = linkStringIdRecord(state, stringIdx);
    if (id == nullptr) return false;
    *dataOff = readU32LE(id);
    return true;
}

const char* verifiedStringText(const SwapVerifyState* state, uint32_t stringIdx) {
    uint32_t dataOff = 0;
    if (!stringIdDataOff(state, stringIdx, &dataOff)) return nullptr;
    return verifiedStringData(state, dataOff);
}

const char* verifiedTypeDescriptor(const SwapVerifyState* state, uint32_t typeIdx) {
    const uint8_t* id = linkTypeIdRecord(state, typeIdx);
    if (id == nullptr) return nullptr;
    return verifiedStringText(state, readU32LE(id));
}

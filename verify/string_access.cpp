#include "verify/string_access.h"

#include "core/byte_cursor.h"
#include "core/le_bytes.h"
#include "verify/data_map.h"
#include "verify/index_records.h"
#include "verify/map_item.h"

const char* verifiedStringData(const SwapVerifyState* state, uint32_t stringDataOff) {
    if (!dataMapExpect(state->dataMap, stringDataOff, kDexTypeStringDataItem)) return nullptr;
    // The item pass accepted this string_data_item: its utf16_size (read with
    // the same checked reader), its units and its terminating zero all lie
    // inside the image, and no zero byte stands before the terminator.
    ByteCursor in = imageCursorAt(state, stringDataOff);
    in.uleb();
    if (!in.ok() || in.remaining() == 0) return nullptr;
    return reinterpret_cast<const char*>(in.position());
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

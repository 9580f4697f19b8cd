// Decoding of one class_data_item into a single heap record of member counts
// and member lists with absolute indexes.
#pragma once

#include <cstdint>

#include "core/dex_image.h"

struct MemberCounts {
    uint32_t staticFieldsSize;
    uint32_t instanceFieldsSize;
    uint32_t directMethodsSize;
    uint32_t virtualMethodsSize;
};

struct FieldEntry {
    uint32_t fieldIdx;  // absolute index into the field_id_item table
    uint32_t accessFlags;
};

struct MethodEntry {
    uint32_t methodIdx;  // absolute index into the method_id_item table
    uint32_t accessFlags;
    uint32_t codeOff;  // offset of the code_item from the image base, 0 for none
};

// One heap block: this header, then the four arrays back to back in list
// order. A list pointer is null when its count is 0. Released with one free().
struct ClassDataRecord {
    MemberCounts counts;
    FieldEntry* staticFieldList;
    FieldEntry* instanceFieldList;
    MethodEntry* directMethodList;
    MethodEntry* virtualMethodList;
};

// Each reads only when its whole run of values passes the checked reader with
// `limit` (null: none); otherwise it writes nothing, leaves *cur and returns false.
[[nodiscard]] bool readMemberCounts(const uint8_t** cur, const uint8_t* limit, MemberCounts* out);
[[nodiscard]] bool readFieldEntry(const uint8_t** cur, const uint8_t* limit, FieldEntry* out,
                                  uint32_t* runningIdx);
[[nodiscard]] bool readMethodEntry(const uint8_t** cur, const uint8_t* limit, MethodEntry* out,
                                   uint32_t* runningIdx);

// Decodes the class_data_item at *cur (null: a class without class data, which
// gives four zero counts). Returns a record that the caller frees with free(),
// or null when the data cannot be decoded before `limit` or memory runs out.
// On success *cur is left one past the item.
[[nodiscard]] ClassDataRecord* loadClassData(const uint8_t** cur, const uint8_t* limit);

// Class data of a class_def_item inside `image`, bounded by the image end:
// offset 0 gives the empty record, an offset at or past the image end null.
[[nodiscard]] ClassDataRecord* loadImageClassData(const DexImage* image, uint32_t classDataOff);

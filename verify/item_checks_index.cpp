// Item-pass checks of the six index records: each is confined to the image
// and every index field is bounded by the matching header count. Offsets and
// sort order wait for the link pass.
#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "verify/item_checks_common.h"
#include "verify/verify_callbacks.h"

namespace {

// True when the record's fixed extent lies inside the image; otherwise the
// range line is logged and the check refuses the record.
bool recordFits(const SwapVerifyState* state, const uint8_t* item, uint32_t size) {
    return imageSpanOk(state, item, size, "item..item + 1");
}

}  // namespace

const uint8_t* itemCheckStringId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kStringIdItemSize)) return nullptr;
    // stringDataOff is tied to its string_data_item by the link pass.
    return item + kStringIdItemSize;
}

const uint8_t* itemCheckTypeId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kTypeIdItemSize)) return nullptr;
    const HeaderItem& hdr = state->header;
    if (!indexInBounds(readU32LE(item), hdr.stringIdsSize, "(item->descriptorIdx)",
                       "(state->pHeader->stringIdsSize)")) {
        return nullptr;
    }
    return item + kTypeIdItemSize;
}

const uint8_t* itemCheckProtoId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kProtoIdItemSize)) return nullptr;
    const HeaderItem& hdr = state->header;
    ProtoIdItem proto = decodeProtoId(item);
    if (!indexInBounds(proto.shortyIdx, hdr.stringIdsSize, "(item->shortyIdx)",
                       "(state->pHeader->stringIdsSize)") ||
        !indexInBounds(proto.returnTypeIdx, hdr.typeIdsSize, "(item->returnTypeIdx)",
                       "(state->pHeader->typeIdsSize)")) {
        return nullptr;
    }
    // parametersOff is tied to its type_list by the link pass.
    return item + kProtoIdItemSize;
}

const uint8_t* itemCheckFieldId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kFieldIdItemSize)) return nullptr;
    const HeaderItem& hdr = state->header;
    FieldIdItem field = decodeFieldId(item);
    if (!indexInBounds(field.classIdx, hdr.typeIdsSize, "(item->classIdx)",
                       "(state->pHeader->typeIdsSize)") ||
        !indexInBounds(field.typeIdx, hdr.typeIdsSize, "(item->typeIdx)", "(state->pHeader->typeIdsSize)") ||
        !indexInBounds(field.nameIdx, hdr.stringIdsSize, "(item->nameIdx)",
                       "(state->pHeader->stringIdsSize)")) {
        return nullptr;
    }
    return item + kFieldIdItemSize;
}

const uint8_t* itemCheckMethodId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kMethodIdItemSize)) return nullptr;
    const HeaderItem& hdr = state->header;
    MethodIdItem method = decodeMethodId(item);
    if (!indexInBounds(method.classIdx, hdr.typeIdsSize, "(item->classIdx)",
                       "(state->pHeader->typeIdsSize)") ||
        !indexInBounds(method.protoIdx, hdr.protoIdsSize, "(item->protoIdx)",
                       "(state->pHeader->protoIdsSize)") ||
        !indexInBounds(method.nameIdx, hdr.stringIdsSize, "(item->nameIdx)",
                       "(state->pHeader->stringIdsSize)")) {
        return nullptr;
    }
    return item + kMethodIdItemSize;
}

const uint8_t* itemCheckClassDef(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kClassDefItemSize)) return nullptr;
    const HeaderItem& hdr = state->header;
    ClassDefItem def = decodeClassDef(item);
    if (!indexInBounds(def.classIdx, hdr.typeIdsSize, "(item->classIdx)", "(state->pHeader->typeIdsSize)")) {
        return nullptr;
    }
    if (def.superclassIdx != kNoIndex &&
        !indexInBounds(def.superclassIdx, hdr.typeIdsSize, "(item->superclassIdx)",
                       "(state->pHeader->typeIdsSize)")) {
        return nullptr;
    }
    if (def.sourceFileIdx != kNoIndex &&
        !indexInBounds(def.sourceFileIdx, hdr.stringIdsSize, "(item->sourceFileIdx)",
                       "(state->pHeader->stringIdsSize)")) {
        return nullptr;
    }
    // accessFlags and the four offsets are left to the link pass.
    return item + kClassDefItemSize;
}

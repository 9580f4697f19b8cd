// Link-pass checks of the index sections: string ids, type ids, proto ids,
// field ids and method ids. Each tests the names and descriptors its record
// refers to and that the section is sorted strictly, comparing with the
// record walked just before it.
#include <tuple>

#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "core/member_names.h"
#include "core/method_signature.h"
#include "core/modified_utf8.h"
#include "platform/korvane_log.h"
#include "verify/data_map.h"
#include "verify/link_checks.h"
#include "verify/string_access.h"
#include "verify/verify_callbacks.h"

namespace {

// The walker has bounded the item in the item pass; tested again so that no
// read here depends on that.
bool recordFits(const SwapVerifyState* state, const uint8_t* item, uint32_t size) {
    return imageSpanOk(state, item, size, "item");
}

bool isPrimitiveShorty(char c) {
    switch (c) {
        case 'B': case 'C': case 'D': case 'F': case 'I': case 'J': case 'S': case 'Z':
            return true;
        default:
            return false;
    }
}

// Position of a proto_id_item in its table.
uint32_t protoIndexOf(const SwapVerifyState* state, const uint8_t* item) {
    return static_cast<uint32_t>((imageOffsetOf(state, item) - state->header.protoIdsOff) /
                                 kProtoIdItemSize);
}

// The parameter lists of two prototypes with the same return type, compared
// type index by type index; a list that is a proper prefix of the other sorts
// first. True when `previous` sorts strictly before `current`.
bool parametersInOrder(const DexImage* image, uint32_t previousIdx, uint32_t currentIdx) {
    const ProtoRef previousRef{image, previousIdx};
    const ProtoRef currentRef{image, currentIdx};
    ParamWalker previous;
    ParamWalker current;
    paramWalkerStart(&previous, &previousRef);
    paramWalkerStart(&current, &currentRef);
    for (;;) {
        const uint32_t before = paramWalkerNextTypeIndex(&previous);
        const uint32_t here = paramWalkerNextTypeIndex(&current);
        if (here == kNoIndex) return false;  // identical, or this one is a prefix
        if (before == kNoIndex) return true;
        if (before != here) return before < here;
    }
}

}  // namespace

bool shortyMatchesDescriptor(char shorty, const char* descriptor, bool isReturn) {
    if (shorty < 'B' || shorty > 'Z') {
        LOGE("Bogus shorty: '%c'\n", shorty);
        return false;
    }
    if (isPrimitiveShorty(shorty) || shorty == 'V') {
        if (shorty == 'V' && !isReturn) {
            LOGE("Invalid use of void\n");
            return false;
        }
        if (descriptor[0] != shorty || descriptor[1] != '\0') {
            LOGE("Shorty vs. primitive type mismatch: '%c', '%s'\n", shorty, descriptor);
            return false;
        }
        return true;
    }
    if (shorty == 'L') {
        if (descriptor[0] != 'L' && descriptor[0] != '[') {
            LOGE("Shorty vs. type mismatch: '%c', '%s'\n", 'L', descriptor);
            return false;
        }
        return true;
    }
    LOGE("Bogus shorty: '%c'\n", shorty);
    return false;
}

const uint8_t* linkCheckStringId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kStringIdItemSize)) return nullptr;
    // Tested even when 0: no string data item starts at the header.
    const char* text = verifiedStringData(state, readU32LE(item));
    if (text == nullptr) return nullptr;
    if (state->lastItem != nullptr) {
        const char* previous = verifiedStringData(state, readU32LE(state->lastItem));
        if (previous == nullptr) return nullptr;
        if (compareModifiedUtf8(previous, text) >= 0) {
            LOGE("Out-of-order string_ids: '%s' then '%s'\n", previous, text);
            return nullptr;
        }
    }
    return item + kStringIdItemSize;
}

const uint8_t* linkCheckTypeId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kTypeIdItemSize)) return nullptr;
    const uint32_t descriptorIdx = readU32LE(item);
    const char* descriptor = verifiedStringText(state, descriptorIdx);
    if (descriptor == nullptr) return nullptr;
    if (!checkTypeDescriptor(descriptor)) {
        LOGE("Invalid type descriptor: '%s'\n", descriptor);
        return nullptr;
    }
    // Sorted by string index (which is text order for sorted strings).
    if (state->lastItem != nullptr) {
        const uint32_t previousIdx = readU32LE(state->lastItem);
        if (previousIdx >= descriptorIdx) {
            LOGE("Out-of-order type_ids: 0x%x then 0x%x\n", previousIdx, descriptorIdx);
            return nullptr;
        }
    }
    return item + kTypeIdItemSize;
}

const uint8_t* linkCheckProtoId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kProtoIdItemSize)) return nullptr;
    const ProtoIdItem proto = decodeProtoId(item);
    const char* shorty = verifiedStringText(state, proto.shortyIdx);
    if (shorty == nullptr) return nullptr;
    if (proto.parametersOff != 0 &&
        !dataMapExpect(state->dataMap, proto.parametersOff, kDexTypeTypeList)) {
        return nullptr;
    }
    const char* returnType = verifiedTypeDescriptor(state, proto.returnTypeIdx);
    if (returnType == nullptr) return nullptr;
    if (!shortyMatchesDescriptor(shorty[0], returnType, true)) return nullptr;

    // The parameter list is confirmed as a type_list, so the walker reads an
    // item the item pass accepted.
    const uint32_t protoIdx = protoIndexOf(state, item);
    const ProtoRef ref{state->imageObject, protoIdx};
    ParamWalker params;
    paramWalkerStart(&params, &ref);
    const char* next = shorty + 1;
    for (uint32_t typeIdx = paramWalkerNextTypeIndex(&params); typeIdx != kNoIndex;
         typeIdx = paramWalkerNextTypeIndex(&params)) {
        const char* descriptor = verifiedTypeDescriptor(state, typeIdx);
        if (descriptor == nullptr) return nullptr;
        if (*next == '\0') {
            LOGE("Shorty is too short\n");
            return nullptr;
        }
        if (!shortyMatchesDescriptor(*next, descriptor, false)) return nullptr;
        next++;
    }
    if (*next != '\0') {
        LOGE("Shorty is too long\n");
        return nullptr;
    }

    if (state->lastItem != nullptr) {
        const ProtoIdItem previous = decodeProtoId(state->lastItem);
        if (previous.returnTypeIdx > proto.returnTypeIdx) {
            LOGE("Out-of-order proto_id return types\n");
            return nullptr;
        }
        if (previous.returnTypeIdx == proto.returnTypeIdx &&
            !parametersInOrder(state->imageObject, protoIndexOf(state, state->lastItem),
                               protoIdx)) {
            LOGE("Out-of-order proto_id arguments\n");
            return nullptr;
        }
    }
    return item + kProtoIdItemSize;
}

// A test that the record just before passed with the same index is not run
// again: it would pass again with no line. Sorted sections group equal class
// indexes together, so each class descriptor is tested once per section.
const uint8_t* linkCheckFieldId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kFieldIdItemSize)) return nullptr;
    const FieldIdItem field = decodeFieldId(item);
    const bool hasPrevious = state->lastItem != nullptr;
    const FieldIdItem previous = hasPrevious ? decodeFieldId(state->lastItem) : FieldIdItem{};

    if (!hasPrevious || previous.classIdx != field.classIdx) {
        const char* descriptor = verifiedTypeDescriptor(state, field.classIdx);
        if (descriptor == nullptr) return nullptr;
        if (!checkClassTypeDescriptor(descriptor)) {
            LOGE("Invalid descriptor for class_idx: '%s'\n", descriptor);
            return nullptr;
        }
    }
    if (!hasPrevious || previous.typeIdx != field.typeIdx) {
        const char* descriptor = verifiedTypeDescriptor(state, field.typeIdx);
        if (descriptor == nullptr) return nullptr;
        if (!checkValueTypeDescriptor(descriptor)) {
            LOGE("Invalid descriptor for type_idx: '%s'\n", descriptor);
            return nullptr;
        }
    }
    if (!hasPrevious || previous.nameIdx != field.nameIdx) {
        const char* name = verifiedStringText(state, field.nameIdx);
        if (name == nullptr) return nullptr;
        if (!checkMemberName(name)) {
            LOGE("Invalid name: '%s'\n", name);
            return nullptr;
        }
    }
    if (hasPrevious &&
        std::make_tuple(previous.classIdx, previous.nameIdx, previous.typeIdx) >=
            std::make_tuple(field.classIdx, field.nameIdx, field.typeIdx)) {
        LOGE("Out-of-order field_ids\n");
        return nullptr;
    }
    return item + kFieldIdItemSize;
}

const uint8_t* linkCheckMethodId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kMethodIdItemSize)) return nullptr;
    const MethodIdItem method = decodeMethodId(item);
    const bool hasPrevious = state->lastItem != nullptr;
    const MethodIdItem previous = hasPrevious ? decodeMethodId(state->lastItem) : MethodIdItem{};

    if (!hasPrevious || previous.classIdx != method.classIdx) {
        // Arrays may declare methods (clone), so any reference type passes.
        const char* descriptor = verifiedTypeDescriptor(state, method.classIdx);
        if (descriptor == nullptr) return nullptr;
        if (!checkReferenceTypeDescriptor(descriptor)) {
            LOGE("Invalid descriptor for class_idx: '%s'\n", descriptor);
            return nullptr;
        }
    }
    if (!hasPrevious || previous.nameIdx != method.nameIdx) {
        const char* name = verifiedStringText(state, method.nameIdx);
        if (name == nullptr) return nullptr;
        if (!checkMemberName(name)) {
            LOGE("Invalid name: '%s'\n", name);
            return nullptr;
        }
    }
    if (hasPrevious &&
        std::make_tuple(previous.classIdx, previous.nameIdx, previous.protoIdx) >=
            std::make_tuple(method.classIdx, method.nameIdx, method.protoIdx)) {
        LOGE("Out-of-order method_ids\n");
        return nullptr;
    }
    return item + kMethodIdItemSize;
}

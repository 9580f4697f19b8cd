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
#include "verify/link_checks_memo.h"
#include "verify/map_item.h"
#include "verify/string_access.h"
#include "verify/verify_callbacks.h"

namespace {

// The walker has bounded the item in the item pass; tested again so that no
// read here depends on that.
bool recordFits(const SwapVerifyState* state, const uint8_t* item, uint32_t size) {
    return imageSpanOk(state, item, size, "item");
}

// Position of a proto_id_item in its table.
uint32_t protoIndexOf(const SwapVerifyState* state, const uint8_t* item) {
    return static_cast<uint32_t>((imageOffsetOf(state, item) - state->header.protoIdsOff) / kProtoIdItemSize);
}

// Image offset of the parameter list a walker has started on, 0 when it
// walks nothing. The walkers read the prototype through the image view, so
// this is the list a walk actually covers, whatever the item's own bytes say.
uint32_t walkedListOff(const SwapVerifyState* state, const ParamWalker& walker) {
    if (walker.typeList == nullptr || walker.paramCount == 0) return 0;
    return static_cast<uint32_t>(walker.typeList - state->imageObject->pBase);
}

// The parameter lists of two prototypes with the same return type, compared
// type index by type index; a list that is a proper prefix of the other sorts
// first. True when `previous` sorts strictly before `current`. The answer
// depends only on the two lists' entries, so a pair of lists found in order
// before is not compared again.
bool parametersInOrder(const SwapVerifyState* state, uint32_t previousIdx, uint32_t currentIdx) {
    const ProtoRef previousRef{state->imageObject, previousIdx};
    const ProtoRef currentRef{state->imageObject, currentIdx};
    ParamWalker previous;
    ParamWalker current;
    paramWalkerStart(&previous, &previousRef);
    paramWalkerStart(&current, &currentRef);
    const uint32_t previousOff = walkedListOff(state, previous);
    const uint32_t currentOff = walkedListOff(state, current);
    const bool remember = previousOff != 0 && currentOff != 0;
    if (remember &&
        linkMemoHasPair(state->linkMemo, LinkPairKind::ParametersInOrder, previousOff, currentOff)) {
        return true;
    }
    for (;;) {
        linkMemoCountWork(state->linkMemo, 1);
        const uint32_t before = paramWalkerNextTypeIndex(&previous);
        const uint32_t here = paramWalkerNextTypeIndex(&current);
        if (here == kNoIndex) return false;  // identical, or this one is a prefix
        if (before == kNoIndex || before < here) break;
        if (before > here) return false;
    }
    if (remember) {
        linkMemoAddPair(state->linkMemo, LinkPairKind::ParametersInOrder, previousOff, currentOff);
    }
    return true;
}

// The shorty's characters after the first (`rest`, the text of the string
// data at `shortyOff`) against the parameter descriptors of prototype
// `protoIdx`, one for one; logs the first mismatch. The parameter list has
// been confirmed as a type_list, so the walker reads an item the item pass
// accepted. The answer depends only on the shorty's text and the list's
// entries: prototypes with different return types may share both, and a pair
// that matched before is not walked again.
bool shortyFitsParameters(const SwapVerifyState* state, uint32_t protoIdx, uint32_t shortyOff,
                          const char* rest) {
    const ProtoRef ref{state->imageObject, protoIdx};
    ParamWalker params;
    paramWalkerStart(&params, &ref);
    const uint32_t listOff = walkedListOff(state, params);
    if (listOff != 0 &&
        linkMemoHasPair(state->linkMemo, LinkPairKind::ShortyFitsParameters, shortyOff, listOff)) {
        return true;
    }
    const char* next = rest;
    for (uint32_t typeIdx = paramWalkerNextTypeIndex(&params); typeIdx != kNoIndex;
         typeIdx = paramWalkerNextTypeIndex(&params)) {
        linkMemoCountWork(state->linkMemo, 1);
        const char* descriptor = verifiedTypeDescriptor(state, typeIdx);
        if (descriptor == nullptr) return false;
        if (*next == '\0') {
            LOGE("Shorty is too short\n");
            return false;
        }
        if (!shortyMatchesDescriptor(*next, descriptor, false)) return false;
        next++;
    }
    if (*next != '\0') {
        LOGE("Shorty is too long\n");
        return false;
    }
    if (listOff != 0) {
        linkMemoAddPair(state->linkMemo, LinkPairKind::ShortyFitsParameters, shortyOff, listOff);
    }
    return true;
}

}  // namespace

bool shortyMatchesDescriptor(char shorty, const char* descriptor, bool isReturn) {
    if (shorty < 'B' || shorty > 'Z') {
        LOGE("Bogus shorty: '%c'\n", shorty);
        return false;
    }
    if (isPrimitiveTypeLetter(shorty) || shorty == 'V') {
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
    const char* invalid = nullptr;
    if (!linkDescriptorTextPasses(state, descriptorIdx, DescriptorTest::Any, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid type descriptor: '%s'\n", invalid);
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
    uint32_t shortyOff = 0;
    if (!stringIdDataOff(state, proto.shortyIdx, &shortyOff)) return nullptr;
    const char* shorty = verifiedStringData(state, shortyOff);
    if (shorty == nullptr) return nullptr;
    if (proto.parametersOff != 0 && !dataMapExpect(state->dataMap, proto.parametersOff, kDexTypeTypeList)) {
        return nullptr;
    }
    const char* returnType = verifiedTypeDescriptor(state, proto.returnTypeIdx);
    if (returnType == nullptr) return nullptr;
    if (!shortyMatchesDescriptor(shorty[0], returnType, true)) return nullptr;

    const uint32_t protoIdx = protoIndexOf(state, item);
    if (!shortyFitsParameters(state, protoIdx, shortyOff, shorty + 1)) return nullptr;

    if (state->lastItem != nullptr) {
        const ProtoIdItem previous = decodeProtoId(state->lastItem);
        if (previous.returnTypeIdx > proto.returnTypeIdx) {
            LOGE("Out-of-order proto_id return types\n");
            return nullptr;
        }
        if (previous.returnTypeIdx == proto.returnTypeIdx &&
            !parametersInOrder(state, protoIndexOf(state, state->lastItem), protoIdx)) {
            LOGE("Out-of-order proto_id arguments\n");
            return nullptr;
        }
    }
    return item + kProtoIdItemSize;
}

// A test that the record just before passed with the same index is not run
// again: it would pass again with no line. The other repeats (a name shared by
// the members of many classes, a type shared by many fields) are answered by
// the link pass's memo.
const uint8_t* linkCheckFieldId(const SwapVerifyState* state, const uint8_t* item) {
    if (!recordFits(state, item, kFieldIdItemSize)) return nullptr;
    const FieldIdItem field = decodeFieldId(item);
    const bool hasPrevious = state->lastItem != nullptr;
    const FieldIdItem previous = hasPrevious ? decodeFieldId(state->lastItem) : FieldIdItem{};

    const char* invalid = nullptr;
    if ((!hasPrevious || previous.classIdx != field.classIdx) &&
        !linkTypeDescriptorPasses(state, field.classIdx, DescriptorTest::Class, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid descriptor for class_idx: '%s'\n", invalid);
        return nullptr;
    }
    if ((!hasPrevious || previous.typeIdx != field.typeIdx) &&
        !linkTypeDescriptorPasses(state, field.typeIdx, DescriptorTest::Value, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid descriptor for type_idx: '%s'\n", invalid);
        return nullptr;
    }
    if ((!hasPrevious || previous.nameIdx != field.nameIdx) &&
        !linkMemberNamePasses(state, field.nameIdx, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid name: '%s'\n", invalid);
        return nullptr;
    }
    if (hasPrevious && std::make_tuple(previous.classIdx, previous.nameIdx, previous.typeIdx) >=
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

    // Arrays may declare methods (clone), so any reference type passes.
    const char* invalid = nullptr;
    if ((!hasPrevious || previous.classIdx != method.classIdx) &&
        !linkTypeDescriptorPasses(state, method.classIdx, DescriptorTest::Reference, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid descriptor for class_idx: '%s'\n", invalid);
        return nullptr;
    }
    if ((!hasPrevious || previous.nameIdx != method.nameIdx) &&
        !linkMemberNamePasses(state, method.nameIdx, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid name: '%s'\n", invalid);
        return nullptr;
    }
    if (hasPrevious && std::make_tuple(previous.classIdx, previous.nameIdx, previous.protoIdx) >=
                           std::make_tuple(method.classIdx, method.nameIdx, method.protoIdx)) {
        LOGE("Out-of-order method_ids\n");
        return nullptr;
    }
    return item + kMethodIdItemSize;
}

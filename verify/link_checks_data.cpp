// Link-pass checks of class definitions and of the data items that refer to
// other items: annotation set reference lists, annotation sets, class data
// and annotations directories.
#include <cstring>

#include "core/byte_cursor.h"
#include "core/class_data.h"
#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "platform/korvane_log.h"
#include "verify/annotations_directory.h"
#include "verify/data_map.h"
#include "verify/index_records.h"
#include "verify/link_checks.h"
#include "verify/link_checks_memo.h"
#include "verify/map_item.h"
#include "verify/string_access.h"
#include "verify/verify_callbacks.h"

namespace {

// type_list entries are u16 type indexes.
constexpr uint32_t kTypeIndexWords = 0x10000 / 32;

// A list of u32 entries after a u32 size: the size and the entries' extent,
// tested against the image.
bool offsetListAt(const SwapVerifyState* state, const uint8_t* item, const char* label, uint32_t* size) {
    if (!imageSpanOk(state, item, 4, label)) return false;
    *size = readU32LE(item);
    return imageSpanOk(state, item + 4, 4 * static_cast<uint64_t>(*size), "item");
}

// The entries of an interface list: every descriptor names a class, and no
// interface appears twice. Each distinct type is tested once, through `seen`
// (all clear on entry), a bitmap of the type indexes met so far in the list;
// the first entry whose bit is already set is the first one that repeats an
// earlier entry. *marked tells how many leading entries have had their bits
// set, for the caller to clear them.
bool interfaceEntriesValid(const SwapVerifyState* state, const uint8_t* entries, uint32_t size,
                           uint32_t* seen, uint32_t* marked) {
    uint32_t firstRepeat = size;
    for (uint32_t i = 0; i < size; i++) {
        const uint16_t typeIdx = readU16LE(entries + 2 * static_cast<uint64_t>(i));
        const uint32_t bit = 1u << (typeIdx % 32);
        *marked = i + 1;
        if ((seen[typeIdx / 32] & bit) != 0) {
            if (firstRepeat == size) firstRepeat = i;
            continue;
        }
        seen[typeIdx / 32] |= bit;
        const char* invalid = nullptr;
        if (!linkTypeDescriptorPasses(state, typeIdx, DescriptorTest::Class, &invalid)) {
            if (invalid != nullptr) LOGE("Invalid interface: '%s'\n", invalid);
            return false;
        }
    }
    linkMemoCountWork(state->linkMemo, size);
    if (firstRepeat != size) {
        const char* descriptor =
            verifiedTypeDescriptor(state, readU16LE(entries + 2 * static_cast<uint64_t>(firstRepeat)));
        if (descriptor == nullptr) return false;
        LOGE("Duplicate interface: '%s'\n", descriptor);
        return false;
    }
    return true;
}

// The interface list of a class (confirmed as a type_list). Its verdict
// depends only on the list's entries, so a list that many classes share, and
// that passed once, is not walked again.
bool interfacesValid(const SwapVerifyState* state, uint32_t interfacesOff) {
    if ((linkMemoItemFacts(state->linkMemo, interfacesOff) & kFactInterfaceList) != 0) return true;
    uint64_t off = interfacesOff;
    if (!imageRangeOk(state, off, off + 4, "interfaces")) return false;
    const uint32_t size = readU32LE(state->imageBegin + off);
    if (!imageRangeOk(state, off + 4, off + 4 + 2 * static_cast<uint64_t>(size), "interfaces")) {
        return false;
    }
    const uint8_t* entries = state->imageBegin + off + 4;
    // The memo's bitmap is cleared entry by entry after use, so a short list
    // does not pay for clearing all 64 Ki bits; without a memo, a local one.
    uint32_t localSeen[kTypeIndexWords];
    uint32_t* seen = linkMemoTypeBitmap(state->linkMemo);
    if (seen == nullptr) {
        std::memset(localSeen, 0, sizeof localSeen);
        seen = localSeen;
    }
    uint32_t marked = 0;
    const bool valid = interfaceEntriesValid(state, entries, size, seen, &marked);
    if (seen != localSeen) {
        for (uint32_t i = 0; i < marked; i++) {
            const uint16_t typeIdx = readU16LE(entries + 2 * static_cast<uint64_t>(i));
            seen[typeIdx / 32] &= ~(1u << (typeIdx % 32));
        }
    }
    if (valid) linkMemoAddItemFacts(state->linkMemo, interfacesOff, kFactInterfaceList);
    return valid;
}

// Every member of one list of fields belongs to `owner`; walked last to first.
bool fieldsOwnedBy(const SwapVerifyState* state, const FieldEntry* list, uint32_t count, uint32_t owner) {
    for (uint32_t i = count; i-- > 0;) {
        uint32_t classIdx = 0;
        if (!linkFieldClass(state, list[i].fieldIdx, &classIdx) || classIdx != owner) return false;
    }
    return true;
}

// The same for methods; a method's code offset must name a code item first.
bool methodsOwnedBy(const SwapVerifyState* state, const MethodEntry* list, uint32_t count, uint32_t owner) {
    for (uint32_t i = count; i-- > 0;) {
        if (list[i].codeOff != 0 && !dataMapExpect(state->dataMap, list[i].codeOff, kDexTypeCodeItem)) {
            return false;
        }
        uint32_t classIdx = 0;
        if (!linkMethodClass(state, list[i].methodIdx, &classIdx) || classIdx != owner) {
            return false;
        }
    }
    return true;
}

// One list of a directory: each entry's member must belong to `owner` and its
// annotations offset (tested even when 0) must name an item of `expected`.
bool directoryEntriesValid(const SwapVerifyState* state, const uint8_t* first, uint32_t count, bool fields,
                           uint32_t owner, uint16_t expected) {
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* entry = first + kDirectoryEntrySize * static_cast<uint64_t>(i);
        const uint32_t memberIdx = readU32LE(entry);
        uint32_t classIdx = 0;
        const bool found = fields ? linkFieldClass(state, memberIdx, &classIdx)
                                  : linkMethodClass(state, memberIdx, &classIdx);
        if (!found || classIdx != owner) return false;
        if (!dataMapExpect(state->dataMap, readU32LE(entry + 4), expected)) return false;
    }
    return true;
}

}  // namespace

const uint8_t* linkCheckClassDef(const SwapVerifyState* state, const uint8_t* item) {
    if (!imageSpanOk(state, item, kClassDefItemSize, "item")) return nullptr;
    const ClassDefItem def = decodeClassDef(item);

    // The descriptor lookup bounds classIdx by typeIdsSize, and so by the bitmap.
    const char* invalid = nullptr;
    if (!linkTypeDescriptorPasses(state, def.classIdx, DescriptorTest::Class, &invalid)) {
        if (invalid != nullptr) LOGE("Invalid class: '%s'\n", invalid);
        return nullptr;
    }
    uint32_t* seen = state->classSeenBits;
    if (seen == nullptr) return nullptr;  // only set for the class_defs walk
    const uint32_t bit = 1u << (def.classIdx % 32);
    if ((seen[def.classIdx / 32] & bit) != 0) {
        // Reached just above without a line, so reached again without one.
        const char* descriptor = verifiedTypeDescriptor(state, def.classIdx);
        if (descriptor == nullptr) return nullptr;
        LOGE("Duplicate class definition: '%s'\n", descriptor);
        return nullptr;
    }
    seen[def.classIdx / 32] |= bit;

    // The offsets are confirmed before anything follows them.
    const DataMap* map = state->dataMap;
    if (def.interfacesOff != 0 && !dataMapExpect(map, def.interfacesOff, kDexTypeTypeList)) {
        return nullptr;
    }
    if (def.annotationsOff != 0 &&
        !dataMapExpect(map, def.annotationsOff, kDexTypeAnnotationsDirectoryItem)) {
        return nullptr;
    }
    if (def.classDataOff != 0 && !dataMapExpect(map, def.classDataOff, kDexTypeClassDataItem)) {
        return nullptr;
    }
    if (def.staticValuesOff != 0 && !dataMapExpect(map, def.staticValuesOff, kDexTypeEncodedArrayItem)) {
        return nullptr;
    }

    // A class may name itself as its superclass; that is not examined here.
    if (def.superclassIdx != kNoIndex) {
        if (!linkTypeDescriptorPasses(state, def.superclassIdx, DescriptorTest::Class, &invalid)) {
            if (invalid != nullptr) LOGE("Invalid superclass: '%s'\n", invalid);
            return nullptr;
        }
    }
    if (def.interfacesOff != 0 && !interfacesValid(state, def.interfacesOff)) return nullptr;
    if (!classDataOwnerMatches(state, def.classDataOff, def.classIdx)) {
        LOGE("Invalid class_data_item\n");
        return nullptr;
    }
    if (!annotationsOwnerMatches(state, def.annotationsOff, def.classIdx)) {
        LOGE("Invalid annotations_directory_item\n");
        return nullptr;
    }
    return item + kClassDefItemSize;
}

const uint8_t* linkCheckAnnotationSetRefList(const SwapVerifyState* state, const uint8_t* item) {
    uint32_t size = 0;
    if (!offsetListAt(state, item, "list..list + 1", &size)) return nullptr;
    for (uint32_t i = 0; i < size; i++) {
        // A zero entry is a parameter without annotations.
        const uint32_t entry = readU32LE(item + 4 + 4 * static_cast<uint64_t>(i));
        if (entry != 0 && !dataMapExpect(state->dataMap, entry, kDexTypeAnnotationSetItem)) {
            return nullptr;
        }
    }
    return item + 4 + 4 * static_cast<uint64_t>(size);
}

// Entries are sorted strictly by annotation type. A zero entry names no
// annotation: it is passed over, never read, and the next entry is compared
// with the last non-zero one.
const uint8_t* linkCheckAnnotationSet(const SwapVerifyState* state, const uint8_t* item) {
    uint32_t size = 0;
    if (!offsetListAt(state, item, "set..set + 1", &size)) return nullptr;
    bool havePrevious = false;
    uint32_t previousType = 0;
    for (uint32_t i = 0; i < size; i++) {
        const uint32_t entry = readU32LE(item + 4 + 4 * static_cast<uint64_t>(i));
        if (entry == 0) continue;
        if (!dataMapExpect(state->dataMap, entry, kDexTypeAnnotationItem)) return nullptr;
        // The annotation's type_idx follows its visibility byte; the item pass
        // decoded it with the image end as limit.
        ByteCursor in = imageCursorAt(state, static_cast<uint64_t>(entry) + 1);
        const uint32_t type = in.uleb();
        if (!in.ok()) return nullptr;
        if (havePrevious && previousType >= type) {
            LOGE("Out-of-order entry types: 0x%x then 0x%x\n", previousType, type);
            return nullptr;
        }
        havePrevious = true;
        previousType = type;
    }
    return item + 4 + 4 * static_cast<uint64_t>(size);
}

// Every member belongs to the class of the first one. Mismatches and a
// failed decode refuse the item without a line of their own.
const uint8_t* linkCheckClassData(const SwapVerifyState* state, const uint8_t* item) {
    const uint8_t* cursor = item;
    MallocPtr<ClassDataRecord> record(loadClassData(&cursor, state->imageLimit));
    if (!record) return nullptr;
    uint32_t owner = kNoOwner;
    if (!classDataOwner(state, record.get(), &owner)) return nullptr;
    const MemberCounts& counts = record->counts;
    if (!fieldsOwnedBy(state, record->staticFieldList, counts.staticFieldsSize, owner) ||
        !fieldsOwnedBy(state, record->instanceFieldList, counts.instanceFieldsSize, owner) ||
        !methodsOwnedBy(state, record->directMethodList, counts.directMethodsSize, owner) ||
        !methodsOwnedBy(state, record->virtualMethodList, counts.virtualMethodsSize, owner)) {
        return nullptr;
    }
    return cursor;
}

const uint8_t* linkCheckAnnotationsDirectory(const SwapVerifyState* state, const uint8_t* item) {
    if (!imageSpanOk(state, item, kDirectoryHeadSize, "item..item + 1")) return nullptr;
    const DirectoryHead head = decodeDirectoryHead(item);
    const uint64_t entries = static_cast<uint64_t>(head.fieldsSize) + head.methodsSize + head.parametersSize;
    const uint8_t* first = item + kDirectoryHeadSize;
    if (!imageSpanOk(state, first, kDirectoryEntrySize * entries, "item")) return nullptr;

    uint32_t owner = kNoOwner;
    if (!annotationsDirectoryOwner(state, item, &owner)) return nullptr;
    if (head.classAnnotationsOff != 0 &&
        !dataMapExpect(state->dataMap, head.classAnnotationsOff, kDexTypeAnnotationSetItem)) {
        return nullptr;
    }
    const uint8_t* methods = first + kDirectoryEntrySize * static_cast<uint64_t>(head.fieldsSize);
    const uint8_t* parameters = methods + kDirectoryEntrySize * static_cast<uint64_t>(head.methodsSize);
    if (!directoryEntriesValid(state, first, head.fieldsSize, true, owner, kDexTypeAnnotationSetItem) ||
        !directoryEntriesValid(state, methods, head.methodsSize, false, owner, kDexTypeAnnotationSetItem) ||
        !directoryEntriesValid(state, parameters, head.parametersSize, false, owner,
                               kDexTypeAnnotationSetRefList)) {
        return nullptr;
    }
    return first + kDirectoryEntrySize * entries;
}

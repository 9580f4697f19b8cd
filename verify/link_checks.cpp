// Shared pieces of the link-pass checks: the descriptor and name tests
// (answered from the link pass's memo when they have passed before), and the
// owner rules of class data and annotations directories.
#include "verify/link_checks.h"

#include <cstring>

#include "core/class_data.h"
#include "core/le_bytes.h"
#include "core/malloc_ptr.h"
#include "core/member_names.h"
#include "verify/annotations_directory.h"
#include "verify/index_records.h"
#include "verify/link_checks_memo.h"
#include "verify/string_access.h"

namespace {

bool runDescriptorTest(const char* text, DescriptorTest test) {
    switch (test) {
        case DescriptorTest::Any: return checkTypeDescriptor(text);
        case DescriptorTest::Class: return checkClassTypeDescriptor(text);
        case DescriptorTest::Reference: return checkReferenceTypeDescriptor(text);
        case DescriptorTest::Value: return checkValueTypeDescriptor(text);
    }
    return false;
}

// The variants are checkTypeDescriptor plus a rule on the first character
// ('L'; 'L' or '['; anything but "V"), so the facts of a text that passed
// any of them answer all four.
bool factsPass(uint8_t facts, DescriptorTest test) {
    if ((facts & kFactTypeDescriptor) == 0) return false;
    switch (test) {
        case DescriptorTest::Any: return true;
        case DescriptorTest::Class: return (facts & kFactLeadClass) != 0;
        case DescriptorTest::Reference: return (facts & (kFactLeadClass | kFactLeadArray)) != 0;
        case DescriptorTest::Value: return (facts & kFactLeadVoid) == 0;
    }
    return false;
}

uint8_t descriptorFacts(const char* validDescriptor) {
    uint8_t facts = kFactTypeDescriptor;
    switch (validDescriptor[0]) {
        case 'L': facts |= kFactLeadClass; break;
        case '[': facts |= kFactLeadArray; break;
        case 'V': facts |= kFactLeadVoid; break;
        default: break;
    }
    return facts;
}

// A text test the memo could not answer: the bytes it covers are its work.
void countTextTest(const SwapVerifyState* state, const char* text) {
    if (state->linkMemo != nullptr) linkMemoCountWork(state->linkMemo, std::strlen(text) + 1);
}

}  // namespace

bool linkDescriptorTextPasses(const SwapVerifyState* state, uint32_t stringIdx, DescriptorTest test,
                              const char** invalid) {
    *invalid = nullptr;
    uint32_t dataOff = 0;
    if (!stringIdDataOff(state, stringIdx, &dataOff)) return false;
    // A fact stands for a confirmed offset whose text passed: reaching the
    // text again would log nothing, and the test would pass again.
    if (factsPass(linkMemoItemFacts(state->linkMemo, dataOff), test)) return true;
    const char* text = verifiedStringData(state, dataOff);
    if (text == nullptr) return false;
    countTextTest(state, text);
    if (!runDescriptorTest(text, test)) {
        *invalid = text;
        return false;
    }
    linkMemoAddItemFacts(state->linkMemo, dataOff, descriptorFacts(text));
    return true;
}

bool linkTypeDescriptorPasses(const SwapVerifyState* state, uint32_t typeIdx, DescriptorTest test,
                              const char** invalid) {
    *invalid = nullptr;
    const uint8_t* id = linkTypeIdRecord(state, typeIdx);
    if (id == nullptr) return false;
    return linkDescriptorTextPasses(state, readU32LE(id), test, invalid);
}

bool linkMemberNamePasses(const SwapVerifyState* state, uint32_t nameIdx, const char** invalid) {
    *invalid = nullptr;
    uint32_t dataOff = 0;
    if (!stringIdDataOff(state, nameIdx, &dataOff)) return false;
    if ((linkMemoItemFacts(state->linkMemo, dataOff) & kFactMemberName) != 0) return true;
    const char* text = verifiedStringData(state, dataOff);
    if (text == nullptr) return false;
    countTextTest(state, text);
    if (!checkMemberName(text)) {
        *invalid = text;
        return false;
    }
    linkMemoAddItemFacts(state->linkMemo, dataOff, kFactMemberName);
    return true;
}

bool classDataOwner(const SwapVerifyState* state, const ClassDataRecord* record, uint32_t* owner) {
    const MemberCounts& counts = record->counts;
    if (counts.staticFieldsSize != 0) {
        return linkFieldClass(state, record->staticFieldList[0].fieldIdx, owner);
    }
    if (counts.instanceFieldsSize != 0) {
        return linkFieldClass(state, record->instanceFieldList[0].fieldIdx, owner);
    }
    if (counts.directMethodsSize != 0) {
        return linkMethodClass(state, record->directMethodList[0].methodIdx, owner);
    }
    if (counts.virtualMethodsSize != 0) {
        return linkMethodClass(state, record->virtualMethodList[0].methodIdx, owner);
    }
    *owner = kNoOwner;
    return true;
}

bool annotationsDirectoryOwner(const SwapVerifyState* state, const uint8_t* item, uint32_t* owner) {
    if (!imageSpanOk(state, item, kDirectoryHeadSize, "item..item + 1")) return false;
    const DirectoryHead head = decodeDirectoryHead(item);
    if (head.fieldsSize == 0 && head.methodsSize == 0 && head.parametersSize == 0) {
        *owner = kNoOwner;
        return true;
    }
    // The first entry after the head names a field when there are field
    // entries, else a method (of a method or a parameter entry).
    const uint8_t* first = item + kDirectoryHeadSize;
    if (!imageSpanOk(state, first, kDirectoryEntrySize, "item")) return false;
    const uint32_t memberIdx = readU32LE(first);
    return head.fieldsSize != 0 ? linkFieldClass(state, memberIdx, owner)
                                : linkMethodClass(state, memberIdx, owner);
}

bool classDataOwnerMatches(const SwapVerifyState* state, uint32_t classDataOff, uint32_t classIdx) {
    if (classDataOff == 0) return true;
    if (classDataOff >= state->imageLength) return false;
    // Decoded with the image end as its limit, although the item pass has
    // already decoded the same bytes with that limit: the owner rule never
    // depends on having been called after the data map confirmed the offset.
    const uint8_t* cursor = state->imageBegin + classDataOff;
    MallocPtr<ClassDataRecord> record(loadClassData(&cursor, state->imageLimit));
    if (!record) return false;
    uint32_t owner = kNoOwner;
    if (!classDataOwner(state, record.get(), &owner)) return false;
    return owner == kNoOwner || owner == classIdx;
}

bool annotationsOwnerMatches(const SwapVerifyState* state, uint32_t annotationsOff, uint32_t classIdx) {
    if (annotationsOff == 0) return true;
    if (annotationsOff >= state->imageLength) return false;
    uint32_t owner = kNoOwner;
    if (!annotationsDirectoryOwner(state, state->imageBegin + annotationsOff, &owner)) return false;
    return owner == kNoOwner || owner == classIdx;
}

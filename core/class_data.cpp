/*
 * Turns a class_data_item into one heap block, working in two passes over the counts. The four
 * counts are read first and used to bound and size the allocation; the list pointers are then laid
 * out inside the block, and the entries are decoded straight into them. One cursor runs through
 * the whole item, so counts and lists must be read in their encoded order.
 */
#include "core/class_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/leb128.h"

bool readMemberCounts(const uint8_t** cur, const uint8_t* limit, MemberCounts* out) {
    // readUleb128 takes no limit, so the whole run is checked before the first value is read.
    if (!ulebRunFits(*cur, limit, 4)) return false;
    out->staticFieldsSize = readUleb128(cur);
    out->instanceFieldsSize = readUleb128(cur);
    out->directMethodsSize = readUleb128(cur);
    out->virtualMethodsSize = readUleb128(cur);
    return true;
}

bool readFieldEntry(const uint8_t** cur, const uint8_t* limit, FieldEntry* out, uint32_t* runningIdx) {
    if (!ulebRunFits(*cur, limit, 2)) return false;
    // Indexes are stored as differences: with a running index of 5, a stored 3 gives 8, which is
    // then the base for the next entry.
    uint32_t idx = *runningIdx + readUleb128(cur);  // unsigned, wraps
    out->fieldIdx = idx;
    out->accessFlags = readUleb128(cur);
    *runningIdx = idx;
    return true;
}

bool readMethodEntry(const uint8_t** cur, const uint8_t* limit, MethodEntry* out, uint32_t* runningIdx) {
    if (!ulebRunFits(*cur, limit, 3)) return false;
    uint32_t idx = *runningIdx + readUleb128(cur);
    out->methodIdx = idx;
    out->accessFlags = readUleb128(cur);
    out->codeOff = readUleb128(cur);
    *runningIdx = idx;
    return true;
}

namespace {

// Smallest encodings: a field entry takes at least 2 bytes, a method entry 3.
constexpr uint64_t kMinFieldBytes = 2;
constexpr uint64_t kMinMethodBytes = 3;

// Total size of the record for `counts`, or false when it does not fit in size_t.
bool recordSize(const MemberCounts& counts, size_t* out) {
    uint64_t fields = static_cast<uint64_t>(counts.staticFieldsSize) + counts.instanceFieldsSize;
    uint64_t methods = static_cast<uint64_t>(counts.directMethodsSize) + counts.virtualMethodsSize;
    // Both terms stay below 2^33 * 12, so the 64-bit sum cannot wrap.
    uint64_t total = sizeof(ClassDataRecord) + fields * sizeof(FieldEntry) + methods * sizeof(MethodEntry);
    // Can only be true where size_t is narrower than 64 bits.
    if (total > SIZE_MAX) return false;
    *out = static_cast<size_t>(total);
    return true;
}

bool readFieldList(const uint8_t** cur, const uint8_t* limit, FieldEntry* list, uint32_t count) {
    // Each list starts again from 0, so its first difference is the absolute index itself.
    uint32_t running = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readFieldEntry(cur, limit, &list[i], &running)) return false;
    }
    return true;
}

bool readMethodList(const uint8_t** cur, const uint8_t* limit, MethodEntry* list, uint32_t count) {
    uint32_t running = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readMethodEntry(cur, limit, &list[i], &running)) return false;
    }
    return true;
}

}  // namespace

ClassDataRecord* loadClassData(const uint8_t** cur, const uint8_t* limit) {
    MemberCounts counts = {0, 0, 0, 0};
    // With a null cursor the counts stay zero, and the code below still allocates a record, with
    // four null lists.
    if (*cur != nullptr) {
        if (!readMemberCounts(cur, limit, &counts)) return nullptr;
        if (limit != nullptr) {
            // Refuse counts that cannot fit in the bytes left before asking
            // for memory: garbage counts must not drive a huge allocation.
            uint64_t fields = static_cast<uint64_t>(counts.staticFieldsSize) + counts.instanceFieldsSize;
            // Widened before adding, since the sum of two 32-bit counts can wrap.
            uint64_t methods = static_cast<uint64_t>(counts.directMethodsSize) + counts.virtualMethodsSize;
            // For example, 3 fields and 2 methods need at least 2 * 3 + 3 * 2 = 12 bytes, so 11
            // bytes left are refused.
            uint64_t needed = kMinFieldBytes * fields + kMinMethodBytes * methods;
            uint64_t left = static_cast<uint64_t>(limit - *cur);
            if (needed > left) return nullptr;
        }
    }

    size_t size = 0;
    if (!recordSize(counts, &size)) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;

    ClassDataRecord* record = static_cast<ClassDataRecord*>(block);
    record->counts = counts;
    // Carves the lists out of the block in the order recordSize added them up. Entries hold only
    // 32-bit values, so a list can directly follow another without padding: 2 static fields put
    // the next list 16 bytes further on.
    unsigned char* next = static_cast<unsigned char*>(block) + sizeof(ClassDataRecord);
    record->staticFieldList = nullptr;
    record->instanceFieldList = nullptr;
    record->directMethodList = nullptr;
    record->virtualMethodList = nullptr;
    if (counts.staticFieldsSize != 0) {
        record->staticFieldList = reinterpret_cast<FieldEntry*>(next);
        next += static_cast<size_t>(counts.staticFieldsSize) * sizeof(FieldEntry);
    }
    if (counts.instanceFieldsSize != 0) {
        record->instanceFieldList = reinterpret_cast<FieldEntry*>(next);
        next += static_cast<size_t>(counts.instanceFieldsSize) * sizeof(FieldEntry);
    }
    if (counts.directMethodsSize != 0) {
        record->directMethodList = reinterpret_cast<MethodEntry*>(next);
        next += static_cast<size_t>(counts.directMethodsSize) * sizeof(MethodEntry);
    }
    if (counts.virtualMethodsSize != 0) {
        record->virtualMethodList = reinterpret_cast<MethodEntry*>(next);
    }

    // Each list begins where the previous one left *cur, so this order is fixed. Empty lists pass
    // null, which is never dereferenced because their loops do not run.
    if (!readFieldList(cur, limit, record->staticFieldList, counts.staticFieldsSize) ||
        !readFieldList(cur, limit, record->instanceFieldList, counts.instanceFieldsSize) ||
        !readMethodList(cur, limit, record->directMethodList, counts.directMethodsSize) ||
        !readMethodList(cur, limit, record->virtualMethodList, counts.virtualMethodsSize)) {
        // The lists live inside the block, so this releases them too; *cur stays wherever decoding
        // stopped.
        std::free(block);
        return nullptr;
    }
    return record;
}

ClassDataRecord* loadImageClassData(const DexImage* image, uint32_t classDataOff) {
    const uint8_t* cur = nullptr;
    if (classDataOff != 0) {
        if (image->pBase == nullptr || classDataOff >= image->imageLength) return nullptr;
        cur = image->pBase + classDataOff;
    }
    // A null base gets here only with offset 0, where the cursor is null as well and the limit
    // goes unused.
    const uint8_t* limit = image->pBase == nullptr ? nullptr : image->pBase + image->imageLength;
    return loadClassData(&cur, limit);
}

// Item-pass checks of the two byte-stream items read here: string data
// (modified UTF-8 counted against its UTF-16 length) and class data (member
// index bounds, list membership, access flags and code offsets).
#include "verify/item_checks_data.h"

#include <cstdlib>

#include "core/bit_math.h"
#include "core/byte_cursor.h"
#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "verify/item_checks_common.h"
#include "verify/verify_callbacks.h"

namespace {

// Flags a field or a method may carry at all.
constexpr uint32_t kFieldFlagsAllowed = ACC_PUBLIC | ACC_PRIVATE | ACC_PROTECTED | ACC_STATIC | ACC_FINAL |
                                        ACC_VOLATILE | ACC_TRANSIENT | ACC_SYNTHETIC | ACC_ENUM;  // 0x50DF
constexpr uint32_t kMethodFlagsAllowed = ACC_PUBLIC | ACC_PRIVATE | ACC_PROTECTED | ACC_STATIC | ACC_FINAL |
                                         ACC_SYNCHRONIZED | ACC_BRIDGE | ACC_VARARGS | ACC_NATIVE |
                                         ACC_ABSTRACT | ACC_STRICT | ACC_SYNTHETIC | ACC_CONSTRUCTOR |
                                         ACC_DECLARED_SYNCHRONIZED;  // 0x31DFF
// Any of these makes a method direct.
constexpr uint32_t kDirectMethodFlags = ACC_PRIVATE | ACC_STATIC | ACC_CONSTRUCTOR;
// Methods with these flags have no code.
constexpr uint32_t kCodelessMethodFlags = ACC_ABSTRACT | ACC_NATIVE;

static_assert(kFieldFlagsAllowed == 0x50DF, "field flag mask");
static_assert(kMethodFlagsAllowed == 0x31DFF, "method flag mask");

// The next byte of string text; false, after its line, at the image end.
bool nextStringByte(ByteCursor& in, uint8_t* out) {
    *out = in.u8();
    if (in.ok()) return true;
    LOGE("String data would go beyond end-of-file\n");
    return false;
}

// A continuation byte of a multi-byte sequence: 10xxxxxx.
bool continuationByte(ByteCursor& in, uint8_t* out) {
    if (!nextStringByte(in, out)) return false;
    if ((*out & 0xC0) != 0x80) {
        LOGE("Illegal continuation byte 0x%x\n", static_cast<unsigned>(*out));
        return false;
    }
    return true;
}

// Bytes 0x01 to 0x7F: each one is a whole unit of modified UTF-8 that the
// byte-by-byte rule accepts without a line.
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// A bit set in the top bit of each byte of `word` (little-endian) that is not
// plain ASCII; the lowest set bit always marks the first such byte (the
// zero-byte test may also mark bytes after a zero, never before it).
uint64_t nonAsciiBytes(uint64_t word) { return (word & kHighBits) | ((word - kLowBits) & ~word & kHighBits); }

// Moves the cursor past the plain ASCII bytes ahead, eight at a time, taking
// at most `units` of them, and returns how many it took. It stops before the
// first other byte and leaves the last few bytes of the image (fewer than
// eight) to the byte-by-byte rule.
uint32_t skipAsciiUnits(ByteCursor& in, uint32_t units) {
    uint32_t taken = 0;
    while (taken < units && in.has(8)) {
        const uint64_t others = nonAsciiBytes(readU64LE(in.position()));
        uint32_t run = others == 0 ? 8 : lowestSetBit(others) / 8;
        if (run > units - taken) run = units - taken;
        in.skip(run);
        taken += run;
        if (run < 8) break;
    }
    return taken;
}

}  // namespace

const uint8_t* itemCheckStringData(const SwapVerifyState* state, const uint8_t* item) {
    ByteCursor in(item, state->imageLimit);
    const uint32_t utf16Size = in.uleb();
    if (!in.ok()) {
        LOGE("Bogus utf16_size\n");
        return nullptr;
    }

    for (uint32_t unit = 0; unit < utf16Size; unit++) {
        unit += skipAsciiUnits(in, utf16Size - unit);
        if (unit == utf16Size) break;
        uint8_t lead = 0;
        if (!nextStringByte(in, &lead)) return nullptr;
        switch (lead >> 4) {
            case 0x0:
                if (lead == 0) {
                    LOGE("String shorter than indicated utf16_size 0x%x\n", utf16Size);
                    return nullptr;
                }
                break;
            case 0x1:
            case 0x2:
            case 0x3:
            case 0x4:
            case 0x5:
            case 0x6:
            case 0x7: break;
            case 0xC:
            case 0xD: {
                uint8_t second = 0;
                if (!continuationByte(in, &second)) return nullptr;
                uint32_t value = (static_cast<uint32_t>(lead & 0x1F) << 6) | (second & 0x3F);
                // Only U+0000 may take the two-byte form below 0x80.
                if (value != 0 && value < 0x80) {
                    LOGE("Illegal representation for value %x\n", value);
                    return nullptr;
                }
                break;
            }
            case 0xE: {
                uint8_t second = 0;
                uint8_t third = 0;
                if (!continuationByte(in, &second)) return nullptr;
                if (!continuationByte(in, &third)) return nullptr;
                uint32_t value = (static_cast<uint32_t>(lead & 0x0F) << 12) |
                                 (static_cast<uint32_t>(second & 0x3F) << 6) | (third & 0x3F);
                if (value < 0x800) {
                    LOGE("Illegal representation for value %x\n", value);
                    return nullptr;
                }
                break;
            }
            default:
                // Continuation bytes and four-byte leads cannot start a unit.
                LOGE("Illegal start byte 0x%x\n", static_cast<unsigned>(lead));
                return nullptr;
        }
    }

    uint8_t terminator = 0;
    if (!nextStringByte(in, &terminator)) return nullptr;
    if (terminator != 0) {
        LOGE("String longer than indicated utf16_size 0x%x\n", utf16Size);
        return nullptr;
    }
    return in.position();
}

bool checkClassDataFields(const SwapVerifyState* state, uint32_t count, const FieldEntry* list,
                          bool mustBeStatic) {
    uint32_t fieldIdsSize = state->header.fieldIdsSize;
    for (uint32_t i = 0; i < count; i++) {
        const FieldEntry* field = &list[i];
        if (!indexInBounds(field->fieldIdx, fieldIdsSize, "field->fieldIdx",
                           "state->pHeader->fieldIdsSize")) {
            return false;
        }
        bool isStatic = (field->accessFlags & ACC_STATIC) != 0;
        if (isStatic != mustBeStatic) {
            LOGE("Field in wrong list @ %d\n", static_cast<int>(i));
            return false;
        }
        if ((field->accessFlags & ~kFieldFlagsAllowed) != 0) {
            LOGE("Bogus field access flags %x @ %d\n", field->accessFlags, static_cast<int>(i));
            return false;
        }
    }
    return true;
}

bool checkClassDataMethods(const SwapVerifyState* state, uint32_t count, const MethodEntry* list,
                           bool mustBeDirect) {
    uint32_t methodIdsSize = state->header.methodIdsSize;
    for (uint32_t i = 0; i < count; i++) {
        const MethodEntry* method = &list[i];
        uint32_t flags = method->accessFlags;
        if (!indexInBounds(method->methodIdx, methodIdsSize, "method->methodIdx",
                           "state->pHeader->methodIdsSize")) {
            return false;
        }
        bool isDirect = (flags & kDirectMethodFlags) != 0;
        if (isDirect != mustBeDirect) {
            LOGE("Method in wrong list @ %d\n", static_cast<int>(i));
            return false;
        }
        // ACC_SYNCHRONIZED is written only on native methods; others carry
        // ACC_DECLARED_SYNCHRONIZED instead.
        if ((flags & ~kMethodFlagsAllowed) != 0 ||
            ((flags & ACC_SYNCHRONIZED) != 0 && (flags & ACC_NATIVE) == 0)) {
            LOGE("Bogus method access flags %x @ %d\n", flags, static_cast<int>(i));
            return false;
        }
        if ((flags & kCodelessMethodFlags) != 0) {
            if (method->codeOff != 0) {
                LOGE("Unexpected non-zero code_off 0x%x for access_flags %x\n", method->codeOff, flags);
                return false;
            }
        } else if (method->codeOff == 0) {
            LOGE("Unexpected zero code_off for access_flags %x\n", flags);
            return false;
        }
    }
    return true;
}

bool checkClassDataLists(const SwapVerifyState* state, const ClassDataRecord* record) {
    const MemberCounts& counts = record->counts;
    if (!checkClassDataFields(state, counts.staticFieldsSize, record->staticFieldList, true)) {
        LOGE("Trouble with static fields\n");
        return false;
    }
    // The instance-field list has no summary line: the entry's line stands alone.
    if (!checkClassDataFields(state, counts.instanceFieldsSize, record->instanceFieldList, false)) {
        return false;
    }
    if (!checkClassDataMethods(state, counts.directMethodsSize, record->directMethodList, true)) {
        LOGE("Trouble with direct methods\n");
        return false;
    }
    if (!checkClassDataMethods(state, counts.virtualMethodsSize, record->virtualMethodList, false)) {
        LOGE("Trouble with virtual methods\n");
        return false;
    }
    return true;
}

const uint8_t* itemCheckClassData(const SwapVerifyState* state, const uint8_t* item) {
    const uint8_t* cursor = item;
    // The loader refuses counts that cannot fit in the bytes before the image
    // end before it allocates anything.
    ClassDataRecord* record = loadClassData(&cursor, state->imageLimit);
    if (record == nullptr) {
        LOGE("Unable to parse class_data_item\n");
        return nullptr;
    }
    bool listsOk = checkClassDataLists(state, record);
    std::free(record);
    return listsOk ? cursor : nullptr;
}

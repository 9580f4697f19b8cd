#include "core/debug_info.h"

#include <cstdlib>
#include <cstring>

#include "core/debug_opcodes.h"
#include "core/dex_format.h"
#include "core/leb128.h"
#include "core/method_signature.h"
#include "platform/korvane_log.h"

namespace {

// Most methods use few registers: their slot table lives in the walk's frame,
// larger ones (up to 65,535 slots) on the heap.
constexpr uint32_t kInlineSlotCount = 64;

// The slot table of one walk, zero-filled.
class SlotTable {
public:
    explicit SlotTable(uint32_t count) {
        if (count <= kInlineSlotCount) {
            std::memset(inline_, 0, sizeof inline_);
            slots_ = inline_;
        } else {
            heap_ = static_cast<LocalSlot*>(std::calloc(count, sizeof(LocalSlot)));
            slots_ = heap_;
        }
    }
    ~SlotTable() { std::free(heap_); }
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    LocalSlot* slots() const { return slots_; }

private:
    LocalSlot inline_[kInlineSlotCount];
    LocalSlot* heap_ = nullptr;
    LocalSlot* slots_ = nullptr;
};

void logInvalidStream(const DexImage* image, const char* classDescriptor, uint32_t protoIdx) {
    ProtoRef proto{image, protoIdx};
    char* signature = copyMethodSignature(&proto);
    LOGE("Invalid debug info stream. class %s; proto %s",
         classDescriptor != nullptr ? classDescriptor : "???", signature != nullptr ? signature : "???");
    std::free(signature);
}

// A register operand: a ULEB128 cut to its low 16 bits, which must name a
// register of the code item.
bool readRegisterOperand(const uint8_t** cursor, const uint8_t* limit, uint32_t registersSize,
                         uint32_t* reg) {
    bool ok = true;
    uint32_t value = readUlebWithin(cursor, limit, &ok) & 0xffff;
    if (!ok || value >= registersSize) return false;
    *reg = value;
    return true;
}

void setSlot(LocalSlot* slot, const char* name, const char* type, const char* signature,
             uint16_t beginAddress) {
    slot->localName = name;
    slot->localType = type;
    slot->localSignature = signature;
    slot->beginAddress = beginAddress;
    slot->active = true;
}

struct WalkInputs {
    const DexImage* image;
    const CodeItemHeader* header;
    const char* classDescriptor;
    uint32_t protoIdx;
    uint32_t accessFlags;
    PositionCallback positionCallback;
    LocalCallback localCallback;
    void* context;
};

// End of the walk: the locals still live, in register order.
void reportLiveLocals(const WalkInputs& in, const LocalSlot* slots) {
    for (uint32_t reg = 0; reg < in.header->registersSize; reg++) {
        reportLocalIfLive(in.context, reg, in.header->insnsSize, slots, in.localCallback);
    }
}

// Decodes the stream into `slots`; false when the stream is invalid. On a
// normal end (END_SEQUENCE or a stopping position callback) the locals still
// live have been reported.
bool runDebugStream(const WalkInputs& in, LocalSlot* slots) {
    const DexImage* image = in.image;
    const uint32_t registersSize = in.header->registersSize;
    const uint32_t debugInfoOff = in.header->debugInfoOff;
    if (debugInfoOff >= image->imageLength) return false;
    const uint8_t* cursor = image->pBase + debugInfoOff;
    const uint8_t* const limit = image->pBase + image->imageLength;

    bool ok = true;
    uint32_t line = readUlebWithin(&cursor, limit, &ok);
    uint32_t parametersSize = readUlebWithin(&cursor, limit, &ok);
    if (!ok) return false;

    // Kept in 32 bits so that an advance past 0xffff can never wrap back
    // into the table.
    uint32_t argReg = static_cast<uint16_t>(in.header->registersSize - in.header->insSize);
    if ((in.accessFlags & ACC_STATIC) == 0) {
        if (argReg >= registersSize) return false;
        setSlot(&slots[argReg], "this", in.classDescriptor, nullptr, 0);
        argReg++;
    }

    ProtoRef proto{image, in.protoIdx};
    ParamWalker walker;
    paramWalkerStart(&walker, &proto);
    for (uint32_t i = 0; i < parametersSize; i++) {
        const char* descriptor = paramWalkerNextDescriptor(&walker);
        if (descriptor == nullptr || argReg >= registersSize) return false;
        const char* name = readDebugStringRef(image, &cursor, limit, &ok);
        if (!ok) return false;
        if (name != nullptr) setSlot(&slots[argReg], name, descriptor, nullptr, 0);
        argReg += (descriptor[0] == 'D' || descriptor[0] == 'J') ? 2 : 1;
    }

    uint32_t address = 0;
    for (;;) {
        if (cursor >= limit) return false;
        uint8_t opcode = *cursor++;
        uint32_t reg = 0;
        switch (opcode) {
            case DBG_END_SEQUENCE: reportLiveLocals(in, slots); return true;
            case DBG_ADVANCE_PC:
                address += readUlebWithin(&cursor, limit, &ok);
                if (!ok) return false;
                break;
            case DBG_ADVANCE_LINE:
                line += static_cast<uint32_t>(readSlebWithin(&cursor, limit, &ok));
                if (!ok) return false;
                break;
            case DBG_START_LOCAL:
            case DBG_START_LOCAL_EXTENDED: {
                if (!readRegisterOperand(&cursor, limit, registersSize, &reg)) return false;
                const char* name = readDebugStringRef(image, &cursor, limit, &ok);
                const char* type = ok ? readDebugTypeRef(image, &cursor, limit, &ok) : nullptr;
                const char* signature = nullptr;
                if (ok && opcode == DBG_START_LOCAL_EXTENDED) {
                    signature = readDebugStringRef(image, &cursor, limit, &ok);
                }
                if (!ok) return false;
                reportLocalIfLive(in.context, reg, address, slots, in.localCallback);
                setSlot(&slots[reg], name, type, signature, static_cast<uint16_t>(address));
                break;
            }
            case DBG_END_LOCAL:
                if (!readRegisterOperand(&cursor, limit, registersSize, &reg)) return false;
                reportLocalIfLive(in.context, reg, address, slots, in.localCallback);
                slots[reg].active = false;
                break;
            case DBG_RESTART_LOCAL:
                if (!readRegisterOperand(&cursor, limit, registersSize, &reg)) return false;
                if (slots[reg].localName == nullptr || slots[reg].localType == nullptr) return false;
                if (!slots[reg].active) {
                    slots[reg].beginAddress = static_cast<uint16_t>(address);
                    slots[reg].active = true;
                }
                break;
            case DBG_SET_PROLOGUE_END:
            case DBG_SET_EPILOGUE_BEGIN: break;
            case DBG_SET_FILE:
                // The source-file name is not used; only its operand is skipped.
                readUlebWithin(&cursor, limit, &ok);
                if (!ok) return false;
                break;
            default: {
                uint32_t adjusted = static_cast<uint32_t>(opcode - DBG_FIRST_SPECIAL);
                address += adjusted / kDbgLineRange;
                line += static_cast<uint32_t>(static_cast<int32_t>(adjusted % kDbgLineRange) + kDbgLineBase);
                if (in.positionCallback != nullptr && in.positionCallback(in.context, address, line) != 0) {
                    reportLiveLocals(in, slots);
                    return true;
                }
                break;
            }
        }
    }
}

}  // namespace

namespace {

// A ULEB128p1 index followed through `lookup`: 0 means no reference (null,
// still okay); an index the lookup cannot resolve clears *ok.
const char* readDebugRef(const DexImage* image, const uint8_t** cursor, const uint8_t* limit, bool* ok,
                         const char* (*lookup)(const DexImage*, uint32_t)) {
    bool readOk = true;
    uint32_t value = readUlebWithin(cursor, limit, &readOk);
    if (!readOk) {
        *ok = false;
        return nullptr;
    }
    if (value == 0) return nullptr;
    const char* text = lookup(image, value - 1);
    if (text == nullptr) *ok = false;
    return text;
}

}  // namespace

const char* readDebugStringRef(const DexImage* image, const uint8_t** cursor, const uint8_t* limit,
                               bool* ok) {
    return readDebugRef(image, cursor, limit, ok, stringText);
}

const char* readDebugTypeRef(const DexImage* image, const uint8_t** cursor, const uint8_t* limit, bool* ok) {
    return readDebugRef(image, cursor, limit, ok, typeDescriptor);
}

void reportLocalIfLive(void* context, uint32_t reg, uint32_t endAddress, const LocalSlot* slots,
                       LocalCallback localCallback) {
    if (localCallback == nullptr || !slots[reg].active) return;
    const LocalSlot& slot = slots[reg];
    localCallback(context, static_cast<uint16_t>(reg), slot.beginAddress, endAddress, slot.localName,
                  slot.localType, slot.localSignature != nullptr ? slot.localSignature : "");
}

void walkDebugInfo(const DexImage* image, const CodeItemView* codeItem, const char* classDescriptor,
                   uint32_t protoIdx, uint32_t accessFlags, PositionCallback positionCallback,
                   LocalCallback localCallback, void* context) {
    const CodeItemHeader& header = codeItem->header;
    if (header.debugInfoOff == 0) return;

    SlotTable table(header.registersSize);
    if (table.slots() == nullptr) return;

    WalkInputs in{image,       &header,          classDescriptor, protoIdx,
                  accessFlags, positionCallback, localCallback,   context};
    if (!runDebugStream(in, table.slots())) logInvalidStream(image, classDescriptor, protoIdx);
}

#include "core/debug_info.h"

#include "core/debug_opcodes.h"
#include "core/dex_format.h"
#include "core/malloc_ptr.h"
#include "core/method_signature.h"
#include "platform/korvane_log.h"

namespace {

void logInvalidStream(const DexImage* image, const char* classDescriptor, uint32_t protoIdx) {
    ProtoRef proto{image, protoIdx};
    MallocPtr<char> signature(copyMethodSignature(&proto));
    LOGE("Invalid debug info stream. class %s; proto %s",
         classDescriptor != nullptr ? classDescriptor : "???",
         signature != nullptr ? signature.get() : "???");
}

// Reports the local of a slot (null: a register never touched) when it is live
// and the callback is set.
void reportSlotIfLive(void* context, uint32_t reg, uint32_t endAddress, const LocalSlot* slot,
                      LocalCallback localCallback) {
    if (localCallback == nullptr || slot == nullptr || !slot->active) return;
    localCallback(context, static_cast<uint16_t>(reg), slot->beginAddress, endAddress, slot->localName,
                  slot->localType, slot->localSignature != nullptr ? slot->localSignature : "");
}

// One walk: its inputs, its slot table, the stream cursor (bounded by the
// image end) and the state machine's registers. `slotsExhausted` marks a walk
// that stopped because the slot storage could not grow, which is not an
// invalid stream and logs nothing.
struct DebugWalk {
    const DexImage* image;
    const CodeItemHeader* header;
    const char* classDescriptor;
    uint32_t protoIdx;
    uint32_t accessFlags;
    PositionCallback positionCallback;
    LocalCallback localCallback;
    void* context;
    LocalSlotTable* slots;
    ByteCursor cursor;
    uint32_t address;
    uint32_t line;
    bool slotsExhausted = false;
};

// Gives `reg` a live local; false when the slot storage cannot grow.
[[nodiscard]] bool setSlot(DebugWalk& walk, uint32_t reg, const char* name, const char* type,
                           const char* signature, uint16_t beginAddress) {
    LocalSlot* slot = walk.slots->touch(reg);
    if (slot == nullptr) {
        walk.slotsExhausted = true;
        return false;
    }
    slot->localName = name;
    slot->localType = type;
    slot->localSignature = signature;
    slot->beginAddress = beginAddress;
    slot->active = true;
    return true;
}

// What an opcode leaves the walk to do.
enum class Step {
    Next,     // read the next opcode
    End,      // the end of the walk: report the locals still live
    Invalid,  // the stream is invalid
};

[[nodiscard]] Step invalidUnless(const ByteCursor& cursor) {
    return cursor.ok() ? Step::Next : Step::Invalid;
}

// A register operand: a ULEB128 cut to its low 16 bits, which must name a
// register of the code item.
[[nodiscard]] bool readRegisterOperand(DebugWalk& walk, uint32_t* reg) {
    uint32_t value = walk.cursor.ulebWithin() & 0xffff;
    if (!walk.cursor.ok() || value >= walk.header->registersSize) return false;
    *reg = value;
    return true;
}

// The locals of "this" (for an instance method) and of the named parameters,
// live from address 0; the stream holds one name per parameter. False when
// the stream is invalid.
[[nodiscard]] bool startArgumentLocals(DebugWalk& walk, uint32_t parametersSize) {
    const uint32_t registersSize = walk.header->registersSize;
    // Kept in 32 bits so that an advance past 0xffff can never wrap back
    // into the table.
    uint32_t argReg = static_cast<uint16_t>(walk.header->registersSize - walk.header->insSize);
    if ((walk.accessFlags & ACC_STATIC) == 0) {
        if (argReg >= registersSize || !setSlot(walk, argReg, "this", walk.classDescriptor, nullptr, 0)) {
            return false;
        }
        argReg++;
    }

    ProtoRef proto{walk.image, walk.protoIdx};
    ParamWalker walker;
    paramWalkerStart(&walker, &proto);
    for (uint32_t i = 0; i < parametersSize; i++) {
        const char* descriptor = paramWalkerNextDescriptor(&walker);
        if (descriptor == nullptr || argReg >= registersSize) return false;
        const char* name = readDebugStringRef(walk.image, &walk.cursor);
        if (!walk.cursor.ok()) return false;
        if (name != nullptr && !setSlot(walk, argReg, name, descriptor, nullptr, 0)) return false;
        argReg += (descriptor[0] == 'D' || descriptor[0] == 'J') ? 2 : 1;
    }
    return true;
}

// The stream head: the line start, the parameter count and the parameter
// names. False when the stream is invalid.
[[nodiscard]] bool readStreamHead(DebugWalk& walk) {
    walk.line = walk.cursor.ulebWithin();
    uint32_t parametersSize = walk.cursor.ulebWithin();
    if (!walk.cursor.ok()) return false;
    return startArgumentLocals(walk, parametersSize);
}

// DBG_ADVANCE_PC and DBG_ADVANCE_LINE move the registers without a position.
[[nodiscard]] Step advancePosition(DebugWalk& walk, uint8_t opcode) {
    if (opcode == DBG_ADVANCE_PC) {
        walk.address += walk.cursor.ulebWithin();
    } else {
        walk.line += static_cast<uint32_t>(walk.cursor.slebWithin());
    }
    return invalidUnless(walk.cursor);
}

// DBG_START_LOCAL and DBG_START_LOCAL_EXTENDED: the register's live local
// ends here, and a new one begins.
[[nodiscard]] Step startLocal(DebugWalk& walk, uint8_t opcode) {
    uint32_t reg = 0;
    if (!readRegisterOperand(walk, &reg)) return Step::Invalid;
    const char* name = readDebugStringRef(walk.image, &walk.cursor);
    const char* type = readDebugTypeRef(walk.image, &walk.cursor);
    const char* signature =
        opcode == DBG_START_LOCAL_EXTENDED ? readDebugStringRef(walk.image, &walk.cursor) : nullptr;
    if (!walk.cursor.ok()) return Step::Invalid;
    reportLocalIfLive(walk.context, reg, walk.address, walk.slots, walk.localCallback);
    if (!setSlot(walk, reg, name, type, signature, static_cast<uint16_t>(walk.address))) return Step::Invalid;
    return Step::Next;
}

// DBG_END_LOCAL ends the register's live local; DBG_RESTART_LOCAL brings an
// ended one back with its name, type and signature. A register the stream has
// not touched holds no local: ending it does nothing, restarting it is invalid.
[[nodiscard]] Step endOrRestartLocal(DebugWalk& walk, uint8_t opcode) {
    uint32_t reg = 0;
    if (!readRegisterOperand(walk, &reg)) return Step::Invalid;
    LocalSlot* slot = walk.slots->find(reg);
    if (opcode == DBG_END_LOCAL) {
        reportSlotIfLive(walk.context, reg, walk.address, slot, walk.localCallback);
        if (slot != nullptr) slot->active = false;
        return Step::Next;
    }
    if (slot == nullptr || slot->localName == nullptr || slot->localType == nullptr) return Step::Invalid;
    if (!slot->active) {
        slot->beginAddress = static_cast<uint16_t>(walk.address);
        slot->active = true;
    }
    return Step::Next;
}

// DBG_SET_PROLOGUE_END and DBG_SET_EPILOGUE_BEGIN have no effect; the
// source-file name of DBG_SET_FILE is not used, only its operand is skipped.
[[nodiscard]] Step skipMarker(DebugWalk& walk, uint8_t opcode) {
    if (opcode == DBG_SET_FILE) walk.cursor.ulebWithin();
    return invalidUnless(walk.cursor);
}

// A special opcode moves both registers and reports a position; a position
// callback that returns non-zero ends the walk.
[[nodiscard]] Step specialPosition(DebugWalk& walk, uint8_t opcode) {
    uint32_t adjusted = static_cast<uint32_t>(opcode - DBG_FIRST_SPECIAL);
    walk.address += adjusted / kDbgLineRange;
    walk.line += static_cast<uint32_t>(static_cast<int32_t>(adjusted % kDbgLineRange) + kDbgLineBase);
    if (walk.positionCallback != nullptr &&
        walk.positionCallback(walk.context, walk.address, walk.line) != 0) {
        return Step::End;
    }
    return Step::Next;
}

[[nodiscard]] Step runOpcode(DebugWalk& walk, uint8_t opcode) {
    switch (opcode) {
        case DBG_END_SEQUENCE: return Step::End;
        case DBG_ADVANCE_PC:
        case DBG_ADVANCE_LINE: return advancePosition(walk, opcode);
        case DBG_START_LOCAL:
        case DBG_START_LOCAL_EXTENDED: return startLocal(walk, opcode);
        case DBG_END_LOCAL:
        case DBG_RESTART_LOCAL: return endOrRestartLocal(walk, opcode);
        case DBG_SET_PROLOGUE_END:
        case DBG_SET_EPILOGUE_BEGIN:
        case DBG_SET_FILE: return skipMarker(walk, opcode);
        default: return specialPosition(walk, opcode);
    }
}

void reportIfLiveAtEnd(void* walkContext, uint32_t reg, const LocalSlot& slot) {
    const DebugWalk& walk = *static_cast<const DebugWalk*>(walkContext);
    reportSlotIfLive(walk.context, reg, walk.header->insnsSize, &slot, walk.localCallback);
}

// End of the walk: the locals still live, in register order.
void reportLiveLocals(DebugWalk& walk) {
    if (walk.localCallback == nullptr) return;
    walk.slots->forEachLiveInRegisterOrder(reportIfLiveAtEnd, &walk);
}

// Decodes the stream into the walk's slots; false when the stream is invalid.
// On a normal end (END_SEQUENCE or a stopping position callback) the locals
// still live have been reported.
[[nodiscard]] bool runDebugStream(DebugWalk& walk) {
    if (!readStreamHead(walk)) return false;
    for (;;) {
        uint8_t opcode = walk.cursor.u8();
        if (!walk.cursor.ok()) return false;
        switch (runOpcode(walk, opcode)) {
            case Step::Next: break;
            case Step::End: reportLiveLocals(walk); return true;
            case Step::Invalid: return false;
        }
    }
}

// A ULEB128p1 index followed through `lookup`: 0 means no reference (null,
// the cursor still okay); an index the lookup cannot resolve fails the cursor.
// Inlined into both readers: it runs for every name and type operand.
[[gnu::always_inline]] inline const char* readDebugRef(const DexImage* image, ByteCursor* cursor,
                                                       const char* (*lookup)(const DexImage*, uint32_t)) {
    uint32_t value = cursor->ulebWithin();
    if (!cursor->ok() || value == 0) return nullptr;
    const char* text = lookup(image, value - 1);
    if (text == nullptr) cursor->fail();
    return text;
}

}  // namespace

const char* readDebugStringRef(const DexImage* image, ByteCursor* cursor) {
    return readDebugRef(image, cursor, stringText);
}

const char* readDebugTypeRef(const DexImage* image, ByteCursor* cursor) {
    return readDebugRef(image, cursor, typeDescriptor);
}

void reportLocalIfLive(void* context, uint32_t reg, uint32_t endAddress, const LocalSlotTable* slots,
                       LocalCallback localCallback) {
    if (localCallback == nullptr) return;
    reportSlotIfLive(context, reg, endAddress, slots->find(reg), localCallback);
}

void walkDebugInfo(const DexImage* image, const CodeItemView* codeItem, const char* classDescriptor,
                   uint32_t protoIdx, uint32_t accessFlags, PositionCallback positionCallback,
                   LocalCallback localCallback, void* context) {
    const CodeItemHeader& header = codeItem->header;
    if (header.debugInfoOff == 0) return;

    LocalSlotTable slots(header.registersSize);
    // An offset at or past the image end leaves no byte to read: the stream
    // head fails and the stream is invalid.
    DebugWalk walk{image,
                   &header,
                   classDescriptor,
                   protoIdx,
                   accessFlags,
                   positionCallback,
                   localCallback,
                   context,
                   &slots,
                   ByteCursor::within(image->pBase, image->imageLength, header.debugInfoOff),
                   0,
                   0};
    if (!runDebugStream(walk) && !walk.slotsExhausted) logInvalidStream(image, classDescriptor, protoIdx);
}

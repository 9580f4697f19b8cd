// Item-pass checks of code items (register counts, instruction extent, zero
// padding, tries and catch handlers) and of debug information (the whole
// opcode stream, with every string and type index bounded).
#include "verify/item_checks_code.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/byte_cursor.h"
#include "core/debug_opcodes.h"
#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "verify/item_checks_common.h"
#include "verify/verify_callbacks.h"

namespace {

// A code item's head plus its first code unit and padding word.
constexpr uint32_t kCodeHeadExtent = 20;
constexpr uint32_t kMaxHandlersSize = 0xFFFF;
constexpr int32_t kMaxHandlerPairs = 0x10000;
constexpr uint32_t kMaxDebugParameters = 0x10000;
constexpr uint32_t kMaxDebugRegister = 0xFFFF;
// Handler tables up to this size live in the caller's frame; larger ones on the heap.
constexpr uint32_t kInlineHandlerSlots = 64;

}  // namespace

uint32_t checkCatchHandlerList(const SwapVerifyState* state, const uint8_t* code, uint32_t firstOff,
                               uint32_t handlersSize, uint32_t* handlerOffs) {
    CodeItemHeader head = decodeCodeItemHeader(code);
    uint64_t codeOff = imageOffsetOf(state, code);
    uint64_t insnsEnd = codeOff + kCodeItemHeaderSize + 2 * static_cast<uint64_t>(head.insnsSize);
    uint64_t listOff =
        ((insnsEnd + 3) & ~static_cast<uint64_t>(3)) + kTryItemSize * static_cast<uint64_t>(head.triesSize);
    uint32_t insnsSize = head.insnsSize;
    uint32_t typeIdsSize = state->header.typeIdsSize;

    // Every read is bounded by the image end, so each handler's offset from
    // the list start fits in 32 bits.
    ByteCursor in = imageCursorAt(state, listOff + firstOff);
    for (uint32_t h = 0; h < handlersSize; h++) {
        handlerOffs[h] = static_cast<uint32_t>(cursorOffset(state, in) - listOff);
        const int32_t size = in.sleb();
        if (!in.ok()) {
            LOGE("Bogus size\n");
            return 0;
        }
        if (size < -kMaxHandlerPairs || size > kMaxHandlerPairs) {
            LOGE("Invalid size: %d\n", size);
            return 0;
        }
        const uint32_t pairs = static_cast<uint32_t>(size < 0 ? -size : size);
        for (uint32_t p = 0; p < pairs; p++) {
            const uint32_t typeIdx = in.uleb();
            if (!in.ok()) {
                LOGE("Bogus type_idx");
                return 0;
            }
            if (!indexInBounds(typeIdx, typeIdsSize, "typeIdx", "state->pHeader->typeIdsSize")) {
                return 0;
            }
            const uint32_t addr = in.uleb();
            if (!in.ok()) {
                LOGE("Bogus addr");
                return 0;
            }
            if (addr >= insnsSize) {
                LOGE("Invalid addr: 0x%x", addr);
                return 0;
            }
        }
        if (size <= 0) {
            const uint32_t catchAllAddr = in.uleb();
            if (!in.ok()) {
                LOGE("Bogus catch_all_addr");
                return 0;
            }
            if (catchAllAddr >= insnsSize) {
                LOGE("Invalid catch_all_addr: 0x%x", catchAllAddr);
                return 0;
            }
        }
    }
    return static_cast<uint32_t>(cursorOffset(state, in) - listOff);
}

const uint8_t* checkTriesAndHandlers(const SwapVerifyState* state, const uint8_t* code) {
    CodeItemHeader head = decodeCodeItemHeader(code);
    uint64_t codeOff = imageOffsetOf(state, code);
    uint64_t insnsEnd = codeOff + kCodeItemHeaderSize + 2 * static_cast<uint64_t>(head.insnsSize);
    uint64_t triesOff = (insnsEnd + 3) & ~static_cast<uint64_t>(3);
    uint64_t triesEnd = triesOff + kTryItemSize * static_cast<uint64_t>(head.triesSize);
    uint64_t listOff = triesEnd;

    // The handler list is read and judged before the tries' range test; a
    // list start at or past the image end is a failed read.
    ByteCursor in = imageCursorAt(state, listOff);
    const uint32_t handlersSize = in.uleb();
    if (!in.ok()) {
        LOGE("Bogus handlers_size\n");
        return nullptr;
    }
    if (handlersSize == 0 || handlersSize > kMaxHandlersSize) {
        LOGE("Invalid handlers_size: %d\n", static_cast<int>(handlersSize));
        return nullptr;
    }

    uint32_t inlineSlots[kInlineHandlerSlots];
    std::unique_ptr<uint32_t[]> heapSlots;
    uint32_t* handlerOffs = inlineSlots;
    if (handlersSize > kInlineHandlerSlots) {
        heapSlots.reset(new (std::nothrow) uint32_t[handlersSize]);
        if (!heapSlots) {
            LOGE("Unable to allocate handler offset table (size 0x%x)\n", handlersSize);
            return nullptr;
        }
        handlerOffs = heapSlots.get();
    }

    const uint32_t firstOff = static_cast<uint32_t>(cursorOffset(state, in) - listOff);
    uint32_t listLength = checkCatchHandlerList(state, code, firstOff, handlersSize, handlerOffs);
    if (listLength == 0) return nullptr;

    if (!imageRangeOk(state, triesOff, triesEnd, "tries")) return nullptr;

    // The offsets were recorded in list order, so the table is strictly
    // ascending and each lookup is a binary search.
    const uint32_t* tableEnd = handlerOffs + handlersSize;
    uint32_t insnsSize = head.insnsSize;
    uint64_t previousEnd = 0;
    for (uint64_t tryOff = triesOff; tryOff < triesEnd; tryOff += kTryItemSize) {
        TryItem item = decodeTryItem(imageAt(state, tryOff));
        if (item.startAddr < previousEnd) {
            LOGE("Out-of-order try\n");
            return nullptr;
        }
        if (item.startAddr >= insnsSize) {
            LOGE("Invalid start_addr: 0x%x\n", item.startAddr);
            return nullptr;
        }
        if (!std::binary_search(static_cast<const uint32_t*>(handlerOffs), tableEnd,
                                static_cast<uint32_t>(item.handlerOff))) {
            LOGE("Bogus handler offset: 0x%x\n", static_cast<unsigned>(item.handlerOff));
            return nullptr;
        }
        // startAddr < insnsSize, so the sum stays within 32 bits plus a u16.
        uint64_t end = static_cast<uint64_t>(item.startAddr) + item.insnCount;
        if (end > insnsSize) {
            LOGE("Invalid insn_count: 0x%x (end addr 0x%x)\n", static_cast<unsigned>(item.insnCount),
                 static_cast<uint32_t>(end));
            return nullptr;
        }
        previousEnd = end;
    }
    return imageAt(state, listOff + listLength);
}

const uint8_t* itemCheckCode(const SwapVerifyState* state, const uint8_t* item) {
    if (!imageSpanOk(state, item, kCodeHeadExtent, "item..item + 1")) return nullptr;
    CodeItemHeader head = decodeCodeItemHeader(item);
    if (head.insSize > head.registersSize) {
        LOGE("insSize (%u) > registersSize (%u)\n", static_cast<unsigned>(head.insSize),
             static_cast<unsigned>(head.registersSize));
        return nullptr;
    }
    // Up to five outgoing arguments are allowed beyond the register count.
    if (head.outsSize > head.registersSize && head.outsSize > 5) {
        LOGE("outsSize (%u) > registersSize (%u)\n", static_cast<unsigned>(head.outsSize),
             static_cast<unsigned>(head.registersSize));
        return nullptr;
    }
    if (head.insnsSize > 0x7FFFFFFF) return nullptr;

    uint64_t insnsOff = imageOffsetOf(state, item) + kCodeItemHeaderSize;
    uint64_t insnsEnd = insnsOff + 2 * static_cast<uint64_t>(head.insnsSize);
    if (!imageRangeOk(state, insnsOff, insnsEnd, "insns")) return nullptr;
    if (head.triesSize == 0) return imageAt(state, insnsEnd);

    if ((insnsEnd & 3) != 0) {
        // The padding word lies past the instructions; it must be in the image
        // before it is read.
        if (!imageRangeOk(state, insnsEnd, insnsEnd + 2, "padding")) return nullptr;
        uint16_t padding = readU16LE(imageAt(state, insnsEnd));
        if (padding != 0) {
            LOGE("Non-zero padding: 0x%x\n", static_cast<unsigned>(padding));
            return nullptr;
        }
    }
    return checkTriesAndHandlers(state, item);
}

namespace {

// A register operand: a checked ULEB128 no larger than 0xFFFF.
bool debugRegister(ByteCursor& in) {
    const uint32_t reg = in.uleb();
    return in.ok() && reg <= kMaxDebugRegister;
}

// Outcome of one ULEB128p1 index operand.
enum class Operand { Ok, ReadFailed, OutOfBounds };

// An index operand stored plus one (0 means none, which has no bound).
Operand debugIndex(ByteCursor& in, uint32_t count, const char* countLabel) {
    const uint32_t value = in.uleb();
    if (!in.ok()) return Operand::ReadFailed;
    if (value == 0) return Operand::Ok;
    if (!indexInBounds(value - 1, count, "idx", countLabel)) return Operand::OutOfBounds;
    return Operand::Ok;
}

// The operands of one debug opcode; false after logging the reason.
bool debugOperands(const SwapVerifyState* state, uint8_t opcode, ByteCursor& in) {
    const HeaderItem& hdr = state->header;
    Operand result = Operand::Ok;
    switch (opcode) {
        case DBG_ADVANCE_PC:
            in.uleb();  // any address delta
            if (!in.ok()) result = Operand::ReadFailed;
            break;
        case DBG_ADVANCE_LINE:
            in.sleb();  // any line delta
            if (!in.ok()) result = Operand::ReadFailed;
            break;
        case DBG_START_LOCAL:
        case DBG_START_LOCAL_EXTENDED:
            if (!debugRegister(in)) {
                result = Operand::ReadFailed;
                break;
            }
            result = debugIndex(in, hdr.stringIdsSize, "state->pHeader->stringIdsSize");
            if (result != Operand::Ok) break;
            result = debugIndex(in, hdr.typeIdsSize, "state->pHeader->typeIdsSize");
            if (result != Operand::Ok || opcode != DBG_START_LOCAL_EXTENDED) break;
            result = debugIndex(in, hdr.stringIdsSize, "state->pHeader->stringIdsSize");
            break;
        case DBG_END_LOCAL:
        case DBG_RESTART_LOCAL:
            if (!debugRegister(in)) result = Operand::ReadFailed;
            break;
        case DBG_SET_FILE: result = debugIndex(in, hdr.stringIdsSize, "state->pHeader->stringIdsSize"); break;
        default:
            // DBG_SET_PROLOGUE_END, DBG_SET_EPILOGUE_BEGIN and the special
            // opcodes have no operands.
            break;
    }
    if (result == Operand::ReadFailed) {
        LOGE("Bogus syntax for opcode %02x\n", static_cast<unsigned>(opcode));
        return false;
    }
    return result == Operand::Ok;
}

}  // namespace

const uint8_t* itemCheckDebugInfo(const SwapVerifyState* state, const uint8_t* item) {
    ByteCursor in(item, state->imageLimit);
    in.uleb();  // line_start: any value
    if (!in.ok()) {
        LOGE("Bogus line_start\n");
        return nullptr;
    }
    const uint32_t parametersSize = in.uleb();
    if (!in.ok()) {
        LOGE("Bogus parameters_size\n");
        return nullptr;
    }
    if (parametersSize > kMaxDebugParameters) {
        LOGE("Invalid parameters_size: 0x%x\n", parametersSize);
        return nullptr;
    }
    const uint32_t stringIdsSize = state->header.stringIdsSize;
    for (uint32_t i = 0; i < parametersSize; i++) {
        const uint32_t name = in.uleb();
        if (!in.ok()) {
            LOGE("Bogus parameter_name\n");
            return nullptr;
        }
        if (name != 0 &&
            !indexInBounds(name - 1, stringIdsSize, "parameterName", "state->pHeader->stringIdsSize")) {
            return nullptr;
        }
    }

    for (;;) {
        // A stream without DBG_END_SEQUENCE must not run off the image. The
        // cursor ends at imageLimit, so the opcode's range can fail only when
        // no byte is left.
        if (!in.has(1)) {
            const uint64_t off = cursorOffset(state, in);
            if (!imageRangeOk(state, off, off + 1, "debug opcode")) return nullptr;
        }
        const uint8_t opcode = in.u8();
        if (opcode == DBG_END_SEQUENCE) return in.position();
        // The special opcodes and the two markers have no operands.
        if (opcode >= DBG_FIRST_SPECIAL || opcode == DBG_SET_PROLOGUE_END ||
            opcode == DBG_SET_EPILOGUE_BEGIN) {
            continue;
        }
        if (!debugOperands(state, opcode, in)) return nullptr;
    }
}

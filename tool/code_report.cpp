#include "tool/code_report.h"

#include <cstdio>

#include "core/byte_cursor.h"
#include "core/debug_info.h"
#include "core/dex_format.h"
#include "disasm/method_disasm.h"
#include "tool/dump_settings.h"
#include "tool/unknown_text.h"

namespace {

// Class descriptor and prototype of a method, as the debug walk wants them.
// An unresolvable method gives no descriptor and a prototype index that
// resolves to nothing.
void methodWalkFacts(const DexImage* image, const MethodEntry* method, const char** classDescriptor,
                     uint32_t* protoIdx) {
    MethodIdItem id;
    if (methodIdAt(image, method->methodIdx, &id)) {
        *classDescriptor = typeDescriptor(image, id.classIdx);
        *protoIdx = id.protoIdx;
    } else {
        *classDescriptor = nullptr;
        *protoIdx = kNoIndex;
    }
}

// Prints the handler lines of the encoded_catch_handler at image offset
// `handlerOff`; false when it cannot be read inside the image.
[[nodiscard]] bool reportCatchHandler(const DexImage* image, uint64_t handlerOff) {
    ByteCursor cursor = ByteCursor::within(image->pBase, image->imageLength, handlerOff);
    int32_t size = cursor.sleb();
    if (!cursor.ok()) return false;
    // |INT32_MIN| does not fit in 32 bits.
    int64_t typedCount = size > 0 ? static_cast<int64_t>(size) : -static_cast<int64_t>(size);
    for (int64_t i = 0; i < typedCount; i++) {
        uint32_t typeIdx = cursor.uleb();
        uint32_t addr = cursor.uleb();
        if (!cursor.ok()) return false;
        std::printf("          %s -> 0x%04x\n", orUnknown(typeDescriptor(image, typeIdx)), addr);
    }
    if (size <= 0) {
        uint32_t catchAllAddr = cursor.uleb();
        if (!cursor.ok()) return false;
        std::printf("          %s -> 0x%04x\n", "<any>", catchAllAddr);
    }
    return true;
}

}  // namespace

int onLinePosition(void* /*context*/, uint32_t address, uint32_t line) {
    std::printf("        0x%04x line=%d\n", address, static_cast<int32_t>(line));
    return 0;
}

void onLocalVariable(void* /*context*/, uint16_t reg, uint32_t beginAddress, uint32_t endAddress,
                     const char* name, const char* descriptor, const char* signature) {
    std::printf("        0x%04x - 0x%04x reg=%d %s %s %s\n", beginAddress, endAddress, static_cast<int>(reg),
                orUnknown(name), orUnknown(descriptor), signature != nullptr ? signature : "");
}

void reportTryBlocks(const DexImage* image, const CodeItemView* codeItem) {
    const CodeItemHeader& header = codeItem->header;
    if (header.triesSize == 0) {
        std::puts("      catches       : (none)");
        return;
    }
    std::printf("      catches       : %d\n", static_cast<int>(header.triesSize));

    // The tries follow the instructions, after one padding code unit when
    // their count is odd; the handler list follows the last try.
    uint64_t codeOff = static_cast<uint64_t>(codeItem->item - image->pBase);
    uint64_t triesOff = codeOff + kCodeItemHeaderSize + static_cast<uint64_t>(header.insnsSize) * 2 +
                        ((header.insnsSize & 1) != 0 ? 2 : 0);
    uint64_t handlersOff = triesOff + static_cast<uint64_t>(header.triesSize) * kTryItemSize;

    for (uint32_t i = 0; i < header.triesSize; i++) {
        const uint8_t* entry =
            imageBytes(image, triesOff + static_cast<uint64_t>(i) * kTryItemSize, kTryItemSize);
        if (entry == nullptr) return;
        TryItem tryItem = decodeTryItem(entry);
        std::printf("        0x%04x - 0x%04x\n", tryItem.startAddr,
                    static_cast<uint32_t>(tryItem.startAddr + tryItem.insnCount));
        if (!reportCatchHandler(image, handlersOff + tryItem.handlerOff)) return;
    }
}

void reportLinePositions(const DexImage* image, const CodeItemView* codeItem, const MethodEntry* method) {
    std::puts("      positions     : ");
    const char* classDescriptor;
    uint32_t protoIdx;
    methodWalkFacts(image, method, &classDescriptor, &protoIdx);
    walkDebugInfo(image, codeItem, classDescriptor, protoIdx, method->accessFlags, onLinePosition, nullptr,
                  nullptr);
}

void reportLocalVariables(const DexImage* image, const CodeItemView* codeItem, const MethodEntry* method) {
    std::puts("      locals        : ");
    const char* classDescriptor;
    uint32_t protoIdx;
    methodWalkFacts(image, method, &classDescriptor, &protoIdx);
    walkDebugInfo(image, codeItem, classDescriptor, protoIdx, method->accessFlags, nullptr, onLocalVariable,
                  nullptr);
}

void reportCodeItem(const DexImage* image, const MethodEntry* method) {
    CodeItemView codeItem;
    if (!codeItemAt(image, method->codeOff, &codeItem)) return;
    const CodeItemHeader& header = codeItem.header;
    std::printf("      registers     : %d\n", static_cast<int>(header.registersSize));
    std::printf("      ins           : %d\n", static_cast<int>(header.insSize));
    std::printf("      outs          : %d\n", static_cast<int>(header.outsSize));
    std::printf("      insns size    : %d 16-bit code units\n", static_cast<int32_t>(header.insnsSize));
    if (dumpSettings.wantDisassembly) disassembleMethod(image, method);
    reportTryBlocks(image, &codeItem);
    reportLinePositions(image, &codeItem, method);
    reportLocalVariables(image, &codeItem, method);
}

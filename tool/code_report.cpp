#include "tool/code_report.h"

#include "core/byte_cursor.h"
#include "core/debug_info.h"
#include "core/dex_format.h"
#include "core/unknown_text.h"
#include "disasm/method_disasm.h"
#include "platform/line_writer.h"
#include "platform/report_output.h"
#include "tool/dump_settings.h"

namespace {

// "        0x%04x - 0x%04x", the start of a try line and of a locals line.
void writeAddressRange(LineWriter& w, uint32_t begin, uint32_t end) {
    w.lit("        0x");
    w.hex(begin, 4);
    w.lit(" - 0x");
    w.hex(end, 4);
}

// " -> 0x%04x\n", the end of a handler line.
void writeHandlerTarget(LineWriter& w, uint32_t addr) {
    w.lit(" -> 0x");
    w.hex(addr, 4);
    w.put('\n');
}

// Prints the handler lines of the encoded_catch_handler at image offset
// `handlerOff`; false when it cannot be read inside the image. Its numbers
// are decoded as the unchecked readers decode them (a fifth byte is taken
// whole), but never past the image end.
[[nodiscard]] bool reportCatchHandler(LineWriter& w, const DexImage* image, uint64_t handlerOff) {
    ByteCursor cursor = ByteCursor::within(image->pBase, image->imageLength, handlerOff);
    int32_t size = cursor.slebWithin();
    if (!cursor.ok()) return false;
    // |INT32_MIN| does not fit in 32 bits.
    int64_t typedCount = size > 0 ? static_cast<int64_t>(size) : -static_cast<int64_t>(size);
    for (int64_t i = 0; i < typedCount; i++) {
        uint32_t typeIdx = cursor.ulebWithin();
        uint32_t addr = cursor.ulebWithin();
        if (!cursor.ok()) return false;
        w.lit("          ");
        textOrUnknown(w, typeDescriptorSpan(image, typeIdx));
        writeHandlerTarget(w, addr);
    }
    if (size <= 0) {
        uint32_t catchAllAddr = cursor.ulebWithin();
        if (!cursor.ok()) return false;
        w.lit("          <any>");
        writeHandlerTarget(w, catchAllAddr);
    }
    return true;
}

}  // namespace

int onLinePosition(void* /*context*/, uint32_t address, uint32_t line) {
    LineWriter w;
    w.lit("        0x");
    w.hex(address, 4);
    w.lit(" line=");
    w.dec(static_cast<int32_t>(line));
    w.put('\n');
    return 0;
}

void onLocalVariable(void* /*context*/, uint16_t reg, uint32_t beginAddress, uint32_t endAddress,
                     const char* name, const char* descriptor, const char* signature) {
    LineWriter w;
    writeAddressRange(w, beginAddress, endAddress);
    w.lit(" reg=");
    w.dec(reg);
    w.put(' ');
    w.text(orUnknown(name));
    w.put(' ');
    w.text(orUnknown(descriptor));
    w.put(' ');
    if (signature != nullptr) w.text(signature);
    w.put('\n');
}

void reportTryBlocks(const DexImage* image, const CodeItemView* codeItem) {
    const CodeItemHeader& header = codeItem->header;
    LineWriter w;
    if (header.triesSize == 0) {
        w.lit("      catches       : (none)\n");
        return;
    }
    w.lit("      catches       : ");
    w.dec(header.triesSize);
    w.put('\n');

    // The tries follow the instructions, after one padding code unit when
    // their count is odd; the handler list follows the last try.
    uint64_t codeOff = static_cast<uint64_t>(codeItem->item - image->pBase);
    uint64_t triesOff = codeOff + kCodeItemHeaderSize + static_cast<uint64_t>(header.insnsSize) * 2 +
                        ((header.insnsSize & 1) != 0 ? 2 : 0);
    uint64_t handlersOff = triesOff + static_cast<uint64_t>(header.triesSize) * kTryItemSize;

    // Tries may share one handler list: once the output is lost, the rest of
    // the tries are not printed.
    for (uint32_t i = 0; i < header.triesSize && !out::failed(); i++) {
        const uint8_t* entry =
            imageBytes(image, triesOff + static_cast<uint64_t>(i) * kTryItemSize, kTryItemSize);
        if (entry == nullptr) return;
        TryItem tryItem = decodeTryItem(entry);
        writeAddressRange(w, tryItem.startAddr, static_cast<uint32_t>(tryItem.startAddr + tryItem.insnCount));
        w.put('\n');
        if (!reportCatchHandler(w, image, handlersOff + tryItem.handlerOff)) return;
    }
}

DebugWalkFacts debugWalkFacts(const DexImage* image, const MethodEntry* method) {
    MethodIdItem id;
    if (!methodIdAt(image, method->methodIdx, &id)) return {nullptr, kNoIndex, method->accessFlags};
    return {typeDescriptorSpan(image, id.classIdx).text, id.protoIdx, method->accessFlags};
}

void reportLinePositions(const DexImage* image, const CodeItemView* codeItem, const DebugWalkFacts& facts) {
    out::lit("      positions     : \n");
    walkDebugInfo(image, codeItem, facts.classDescriptor, facts.protoIdx, facts.accessFlags, onLinePosition,
                  nullptr, nullptr);
}

void reportLocalVariables(const DexImage* image, const CodeItemView* codeItem, const DebugWalkFacts& facts) {
    out::lit("      locals        : \n");
    walkDebugInfo(image, codeItem, facts.classDescriptor, facts.protoIdx, facts.accessFlags, nullptr,
                  onLocalVariable, nullptr);
}

void reportCodeItem(const DexImage* image, const MethodEntry* method) {
    CodeItemView codeItem;
    if (!codeItemAt(image, method->codeOff, &codeItem)) return;
    const CodeItemHeader& header = codeItem.header;
    {
        LineWriter w;
        w.lit("      registers     : ");
        w.dec(header.registersSize);
        w.lit("\n      ins           : ");
        w.dec(header.insSize);
        w.lit("\n      outs          : ");
        w.dec(header.outsSize);
        w.lit("\n      insns size    : ");
        w.dec(static_cast<int32_t>(header.insnsSize));
        w.lit(" 16-bit code units\n");
    }
    if (dumpSettings.wantDisassembly) disassembleMethod(image, method);
    reportTryBlocks(image, &codeItem);
    const DebugWalkFacts facts = debugWalkFacts(image, method);
    reportLinePositions(image, &codeItem, facts);
    reportLocalVariables(image, &codeItem, facts);
}

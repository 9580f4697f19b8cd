/*
 * Turns a prototype into its descriptor text in two passes. The first resolves the parameter and
 * return descriptors and sums their lengths; the second copies them into a buffer reserved at that
 * size, or into a line. The writing pass tests nothing again, so it relies on a successful
 * gathering for the same image. A ScratchText needs its init before first use, and a nonzero
 * heapCapacity is what marks activeText as a block to free. The parameter walker works apart from
 * this, reading type indexes in place.
 */
#include "core/method_signature.h"

#include <cstdlib>
#include <cstring>

#include "core/image_access.h"
#include "core/le_bytes.h"

// Overwrites the fields without freeing, so a heap block must be freed or handed over before this
// runs.
void scratchTextInit(ScratchText* st) {
    st->activeText = st->inlineStorage;
    st->heapCapacity = 0;
    st->inlineStorage[0] = '\0';
}

bool scratchTextReserve(ScratchText* st, uint32_t n) {
    if (st->heapCapacity != 0) {
        if (st->heapCapacity >= n) return true;
        // Contents need not survive, so the old block goes before the new one is requested; the
        // reset keeps activeText from dangling if malloc then fails.
        std::free(st->activeText);
        scratchTextInit(st);
    }
    // A request for 120 bytes stays inline; 121 takes a block.
    if (n <= kScratchInlineSize) {
        st->activeText = st->inlineStorage;
        st->heapCapacity = 0;
        return true;
    }
    char* block = static_cast<char*>(std::malloc(n));
    if (block == nullptr) {
        scratchTextInit(st);
        return false;
    }
    st->activeText = block;
    st->heapCapacity = n;
    return true;
}

char* scratchTextDetach(ScratchText* st, const char* text) {
    if (text == st->activeText && st->heapCapacity != 0) {
        char* block = st->activeText;
        scratchTextInit(st);
        return block;
    }
    // Inline text lives inside the ScratchText, so it must be copied to outlive it. A heap block
    // still held here stays with the ScratchText.
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, len + 1);
    return copy;
}

void scratchTextRelease(ScratchText* st) {
    if (st->heapCapacity != 0) std::free(st->activeText);
    scratchTextInit(st);
}

namespace {

// The prototype's record and its parameter list, or false when either cannot be read.
bool resolveProto(const ProtoRef* proto, ProtoIdItem* item, TypeListView* params) {
    if (proto == nullptr || proto->image == nullptr) return false;
    if (!protoIdAt(proto->image, proto->protoIdx, item)) return false;
    return typeListAt(proto->image, item->parametersOff, params);
}

}  // namespace

bool gatherSignaturePieces(const ProtoRef* proto, SignaturePieces* pieces) {
    ProtoIdItem item;
    if (!resolveProto(proto, &item, &pieces->params)) return false;
    const DexImage* image = proto->image;
    // Measured in 64 bits: "(", ")" and the terminator, then every descriptor.
    uint64_t total = 3;
    for (uint32_t i = 0; i < pieces->params.size; ++i) {
        const TextSpan span = typeDescriptorSpan(image, typeListEntry(pieces->params, i));
        if (span.text == nullptr) return false;
        if (i < kKeptSignatureParameters) pieces->kept[i] = span;
        total += span.length;
        // Tested after each addition, so the 64-bit sum cannot wrap. For (ILjava/lang/String;)V it
        // runs 3 + 1 + 18 + 1 = 23, giving a length of 22.
        if (total > UINT32_MAX) return false;
    }
    pieces->returnType = typeDescriptorSpan(image, item.returnTypeIdx);
    if (pieces->returnType.text == nullptr) return false;
    total += pieces->returnType.length;
    if (total > UINT32_MAX) return false;
    pieces->length = static_cast<uint32_t>(total - 1);
    return true;
}

TextSpan signatureParameter(const DexImage* image, const SignaturePieces& pieces, uint32_t i) {
    // Only the first 16 descriptors are kept; later ones are looked up again, and gathering has
    // already refused a list with an unresolvable one.
    return i < kKeptSignatureParameters ? pieces.kept[i]
                                        : typeDescriptorSpan(image, typeListEntry(pieces.params, i));
}

void writeSignaturePieces(LineWriter& line, const DexImage* image, const SignaturePieces& pieces) {
    line.put('(');
    for (uint32_t i = 0; i < pieces.params.size; ++i) {
        const TextSpan span = signatureParameter(image, pieces, i);
        line.text(span.text, span.length);
    }
    line.put(')');
    line.text(pieces.returnType.text, pieces.returnType.length);
}

const char* formatMethodSignature(const ProtoRef* proto, ScratchText* st) {
    SignaturePieces pieces;
    if (!gatherSignaturePieces(proto, &pieces)) return nullptr;
    // The added 1 cannot overflow, because the gathered total including the terminator fits a u32.
    if (!scratchTextReserve(st, pieces.length + 1)) return nullptr;
    char* out = st->activeText;
    *out++ = '(';
    for (uint32_t i = 0; i < pieces.params.size; ++i) {
        const TextSpan span = signatureParameter(proto->image, pieces, i);
        std::memcpy(out, span.text, span.length);
        out += span.length;
    }
    *out++ = ')';
    std::memcpy(out, pieces.returnType.text, pieces.returnType.length);
    out[pieces.returnType.length] = '\0';
    return st->activeText;
}

char* copyMethodSignature(const ProtoRef* proto) {
    ScratchText st;
    scratchTextInit(&st);
    const char* text = formatMethodSignature(proto, &st);
    if (text == nullptr) {
        scratchTextRelease(&st);
        return nullptr;
    }
    char* result = scratchTextDetach(&st, text);
    // After a detached heap block this frees nothing, since detaching reset the capacity to 0.
    scratchTextRelease(&st);
    return result;
}

void paramWalkerStart(ParamWalker* w, const ProtoRef* proto) {
    w->protoRef = proto;
    w->typeList = nullptr;
    w->paramCount = 0;
    w->nextParam = 0;
    ProtoIdItem item;
    TypeListView params;
    // The fields set above already describe an empty walk, so leaving here is enough.
    if (!resolveProto(proto, &item, &params) || item.parametersOff == 0) return;
    // typeListAt has checked the list's size word and entries against the image.
    w->typeList = proto->image->pBase + item.parametersOff;
    w->paramCount = params.size;
}

uint32_t paramWalkerNextTypeIndex(ParamWalker* w) {
    if (w->nextParam >= w->paramCount) return kNoIndex;
    // Skips the 4-byte size word: parameter 2 is at byte 8.
    const uint8_t* entry = w->typeList + 4 + static_cast<uint64_t>(w->nextParam) * 2;
    w->nextParam++;
    return readU16LE(entry);
}

const char* paramWalkerNextDescriptor(ParamWalker* w) {
    uint32_t typeIdx = paramWalkerNextTypeIndex(w);
    // Entries are 16 bits wide, so none can equal kNoIndex.
    if (typeIdx == kNoIndex) return nullptr;
    return typeDescriptor(w->protoRef->image, typeIdx);
}

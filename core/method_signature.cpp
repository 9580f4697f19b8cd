/*
 * Turns a prototype into signature text in two steps: descriptors are located and their lengths
 * summed, then the pieces are laid out into a line writer, a scratch buffer or a malloc'd block.
 * The length is known before any byte is written, so a buffer is sized once. A scratch text uses
 * its inline storage until more is needed, and a nonzero heapCapacity means it owns a heap block.
 * The parameter walker builds no text and steps through the type indices directly.
 */
#include "core/method_signature.h"

#include <cstdlib>
#include <cstring>

#include "core/image_access.h"
#include "core/le_bytes.h"

// Does not free a heap block, so whoever calls this on a text in use must first have freed the
// block or taken it over.
void scratchTextInit(ScratchText* st) {
    st->activeText = st->inlineStorage;
    st->heapCapacity = 0;
    st->inlineStorage[0] = '\0';
}

bool scratchTextReserve(ScratchText* st, uint32_t n) {
    if (st->heapCapacity != 0) {
        if (st->heapCapacity >= n) return true;
        // The old text is dropped, not copied, so pointers into it end here.
        std::free(st->activeText);
        scratchTextInit(st);
    }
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
    // Only a heap block starting exactly at `text` is handed over. Inline text, or a pointer to
    // anywhere else, is copied and the scratch text stays as it was.
    if (text == st->activeText && st->heapCapacity != 0) {
        char* block = st->activeText;
        scratchTextInit(st);
        return block;
    }
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, len + 1);
    return copy;
}

void scratchTextRelease(ScratchText* st) {
    if (st->heapCapacity != 0) std::free(st->activeText);
    // Back on inline storage, the text can be reserved again, and a second release frees nothing.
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

bool findSignaturePieces(const ProtoRef* proto, SignaturePieces* pieces) {
    ProtoIdItem item;
    if (!resolveProto(proto, &item, &pieces->params)) return false;
    const DexImage* image = proto->image;
    // "(" and ")", then every descriptor: at most 2^32 of them, each shorter
    // than the image, so 64 bits hold the sum.
    uint64_t length = 2;
    for (uint32_t i = 0; i < pieces->params.size; ++i) {
        const TextSpan span = typeDescriptorSpan(image, typeListEntry(pieces->params, i));
        if (span.text == nullptr) return false;
        // Descriptors beyond the kept ones are still resolved and counted, so the length covers
        // the whole list.
        if (i < kKeptSignatureParameters) pieces->kept[i] = span;
        length += span.length;
    }
    pieces->returnType = typeDescriptorSpan(image, item.returnTypeIdx);
    if (pieces->returnType.text == nullptr) return false;
    // For (IJ)V this is 2 + 1 + 1 + 1 = 5; the terminator is not counted.
    pieces->length = length + pieces->returnType.length;
    return true;
}

bool gatherSignaturePieces(const ProtoRef* proto, SignaturePieces* pieces) {
    return findSignaturePieces(proto, pieces) && signatureTextFits(*pieces);
}

void writeSignaturePieces(LineWriter& line, const DexImage* image, const SignaturePieces& pieces) {
    layOutSignature(image, pieces, [&line](const char* text, size_t length) { line.text(text, length); });
}

namespace {

// Copies the text of found pieces to `out`, which has room for it, and
// returns its end.
char* putSignatureText(char* out, const DexImage* image, const SignaturePieces& pieces) {
    layOutSignature(image, pieces, [&out](const char* text, size_t length) {
        std::memcpy(out, text, length);
        out += length;
    });
    return out;
}

}  // namespace

const char* formatSignaturePieces(const DexImage* image, const SignaturePieces& pieces, ScratchText* st) {
    // The fit test has to come before the cast, which would drop the high bits of a 64-bit length.
    if (!signatureTextFits(pieces) || !scratchTextReserve(st, static_cast<uint32_t>(pieces.length + 1))) {
        return nullptr;
    }
    *putSignatureText(st->activeText, image, pieces) = '\0';
    // The text belongs to `st` and lasts until it is next reserved or released, unless detached.
    return st->activeText;
}

char* copySignaturePieces(const DexImage* image, const SignaturePieces& pieces) {
    if (!signatureTextFits(pieces)) return nullptr;
    char* text = static_cast<char*>(std::malloc(pieces.length + 1));
    if (text != nullptr) *putSignatureText(text, image, pieces) = '\0';
    // The caller owns the block and releases it with free().
    return text;
}

const char* formatMethodSignature(const ProtoRef* proto, ScratchText* st) {
    SignaturePieces pieces;
    if (!gatherSignaturePieces(proto, &pieces)) return nullptr;
    return formatSignaturePieces(proto->image, pieces, st);
}

char* copyMethodSignature(const ProtoRef* proto) {
    SignaturePieces pieces;
    if (!gatherSignaturePieces(proto, &pieces)) return nullptr;
    return copySignaturePieces(proto->image, pieces);
}

void paramWalkerStart(ParamWalker* w, const ProtoRef* proto) {
    w->protoRef = proto;
    w->typeList = nullptr;
    w->paramCount = 0;
    w->nextParam = 0;
    ProtoIdItem item;
    TypeListView params;
    // A zero offset means no parameter list, and adding it to pBase would point at the image's
    // start. An unreadable prototype leaves the walker just as empty, so callers cannot tell the
    // two apart.
    if (!resolveProto(proto, &item, &params) || item.parametersOff == 0) return;
    // typeListAt has checked the list's size word and entries against the image.
    w->typeList = proto->image->pBase + item.parametersOff;
    w->paramCount = params.size;
}

uint32_t paramWalkerNextTypeIndex(ParamWalker* w) {
    if (w->nextParam >= w->paramCount) return kNoIndex;
    // Two-byte indices follow the four-byte size word: the third parameter (nextParam 2) is at
    // offset 4 + 2 * 2 = 8.
    const uint8_t* entry = w->typeList + 4 + static_cast<uint64_t>(w->nextParam) * 2;
    w->nextParam++;
    return readU16LE(entry);
}

const char* paramWalkerNextDescriptor(ParamWalker* w) {
    uint32_t typeIdx = paramWalkerNextTypeIndex(w);
    if (typeIdx == kNoIndex) return nullptr;
    return typeDescriptor(w->protoRef->image, typeIdx);
}

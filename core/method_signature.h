// Method descriptor text of a prototype, "(" + parameter descriptors + ")" +
// return descriptor, and a walker over a prototype's parameter types. All
// lookups are bounded by the image; a prototype that cannot be resolved gives
// a null signature and an empty walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dex_image.h"
#include "core/image_access.h"
#include "platform/line_writer.h"

// A prototype of an image; lives on the caller's stack.
struct ProtoRef {
    const DexImage* image;
    uint32_t protoIdx;
};

// Bytes served by the inline storage of a ScratchText, terminating zero included.
constexpr uint32_t kScratchInlineSize = 120;

// A text buffer that keeps short texts inline and takes a heap block of
// exactly the requested size for long ones.
struct ScratchText {
    char* activeText;       // inlineStorage or the heap block
    uint32_t heapCapacity;  // size of the heap block, 0 while inline
    char inlineStorage[kScratchInlineSize];
};

void scratchTextInit(ScratchText* st);
// Makes activeText able to hold n bytes; the old contents are not kept. A heap
// block of at least n bytes is kept. Returns false when the block cannot be
// allocated; the ScratchText is then empty on its inline storage.
[[nodiscard]] bool scratchTextReserve(ScratchText* st, uint32_t n);
// Heap string owned by the caller: the ScratchText's own heap block when
// `text` is that block (the ScratchText goes back to inline), else a heap copy.
// Null when the copy cannot be allocated.
[[nodiscard]] char* scratchTextDetach(ScratchText* st, const char* text);
// Frees a heap block still held (for owners that do not detach).
void scratchTextRelease(ScratchText* st);

// The pieces of a prototype's signature text, found once: its parameter list,
// the first parameters' descriptors, its return type's descriptor and the
// text's length (without a terminator).
constexpr uint32_t kKeptSignatureParameters = 16;
struct SignaturePieces {
    TypeListView params;
    TextSpan kept[kKeptSignatureParameters];
    TextSpan returnType;
    uint64_t length;
};
// Fills `pieces` and returns true when the prototype, its parameter list and
// every descriptor resolve.
[[nodiscard]] bool findSignaturePieces(const ProtoRef* proto, SignaturePieces* pieces);
// True when the text of found pieces, with a terminator, fits a u32 size.
[[nodiscard]] inline bool signatureTextFits(const SignaturePieces& pieces) {
    return pieces.length < UINT32_MAX;
}
// findSignaturePieces, true only where the text also fits: exactly where the
// signature text can be built.
[[nodiscard]] bool gatherSignaturePieces(const ProtoRef* proto, SignaturePieces* pieces);

// Parameter `i`'s descriptor (i below params.size).
[[nodiscard]] inline TextSpan signatureParameter(const DexImage* image, const SignaturePieces& pieces,
                                                 uint32_t i) {
    return i < kKeptSignatureParameters ? pieces.kept[i]
                                        : typeDescriptorSpan(image, typeListEntry(pieces.params, i));
}

// The layout of the signature text, the one every form of it follows: hands
// "(", each parameter's descriptor, ")" and the return type's descriptor, in
// that order, to `sink(text, length)`.
template <typename Sink>
void layOutSignature(const DexImage* image, const SignaturePieces& pieces, Sink&& sink) {
    sink("(", 1);
    for (uint32_t i = 0; i < pieces.params.size; ++i) {
        const TextSpan span = signatureParameter(image, pieces, i);
        sink(span.text, span.length);
    }
    sink(")", 1);
    sink(pieces.returnType.text, pieces.returnType.length);
}

// Writes the signature text of found pieces into a line.
void writeSignaturePieces(LineWriter& line, const DexImage* image, const SignaturePieces& pieces);
// Builds the text of found pieces into `st` and returns it (owned by `st`), or
// null when it does not fit a u32 size or memory runs out. Nothing is written
// on failure.
[[nodiscard]] const char* formatSignaturePieces(const DexImage* image, const SignaturePieces& pieces,
                                                ScratchText* st);
// The text of found pieces as a new heap string that the caller frees, or
// null as above.
[[nodiscard]] char* copySignaturePieces(const DexImage* image, const SignaturePieces& pieces);

// Builds the signature into `st` and returns it (owned by `st`), or null when
// the prototype cannot be resolved, the text would be longer than a u32 size
// allows, or memory runs out. Nothing is written on failure.
[[nodiscard]] const char* formatMethodSignature(const ProtoRef* proto, ScratchText* st);
// The signature as a new heap string that the caller frees, or null as above.
[[nodiscard]] char* copyMethodSignature(const ProtoRef* proto);

// Walker over a prototype's parameters; the ProtoRef must outlive it.
struct ParamWalker {
    const ProtoRef* protoRef;
    const uint8_t* typeList;  // the parameter type_list (its size word), null when none
    uint32_t paramCount;
    uint32_t nextParam;
};

// An unresolvable prototype or parameter list gives an empty walk.
void paramWalkerStart(ParamWalker* w, const ProtoRef* proto);
// Next parameter's type index, or 0xffffffff once every one has been handed out.
uint32_t paramWalkerNextTypeIndex(ParamWalker* w);
// Next parameter's descriptor text (inside the image), or null when exhausted
// or when the type cannot be resolved.
const char* paramWalkerNextDescriptor(ParamWalker* w);

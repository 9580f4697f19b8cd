#include "core/method_signature.h"

#include <cstdlib>
#include <cstring>

#include "core/image_access.h"
#include "core/le_bytes.h"

void scratchTextInit(ScratchText* st) {
    st->activeText = st->inlineStorage;
    st->heapCapacity = 0;
    st->inlineStorage[0] = '\0';
}

bool scratchTextReserve(ScratchText* st, uint32_t n) {
    if (st->heapCapacity != 0) {
        if (st->heapCapacity >= n) return true;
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
    scratchTextInit(st);
}

namespace {

// Descriptor text and length of a type index, remembered per slot so that a
// long list naming the same few types is measured and written cheaply. A slot
// is in use only when its bit of `filled` is set, so a new cache costs one
// word to set up, not a table.
struct DescriptorCache {
    static constexpr uint32_t kSlots = 64;
    struct Slot {
        uint32_t typeIdx;
        uint32_t length;
        const char* text;
    };
    uint64_t filled = 0;
    Slot slots[kSlots];

    // False when the type cannot be resolved.
    bool lookup(const DexImage* image, uint32_t typeIdx, const char** text, uint64_t* length) {
        const uint32_t index = typeIdx % kSlots;
        const uint64_t bit = uint64_t{1} << index;
        Slot& s = slots[index];
        if ((filled & bit) == 0 || s.typeIdx != typeIdx) {
            const TextSpan span = typeDescriptorSpan(image, typeIdx);
            if (span.text == nullptr) return false;
            s = {typeIdx, span.length, span.text};
            filled |= bit;
        }
        *text = s.text;
        *length = s.length;
        return true;
    }
};

// The prototype's record and its parameter list, or false when either cannot be read.
bool resolveProto(const ProtoRef* proto, ProtoIdItem* item, TypeListView* params) {
    if (proto == nullptr || proto->image == nullptr) return false;
    if (!protoIdAt(proto->image, proto->protoIdx, item)) return false;
    return typeListAt(proto->image, item->parametersOff, params);
}

}  // namespace

const char* formatMethodSignature(const ProtoRef* proto, ScratchText* st) {
    ProtoIdItem item;
    TypeListView params;
    if (!resolveProto(proto, &item, &params)) return nullptr;
    const DexImage* image = proto->image;
    DescriptorCache cache;

    // Measure in 64 bits: "(", ")" and the terminator, then every descriptor.
    const char* text = nullptr;
    uint64_t len = 0;
    uint64_t total = 3;
    for (uint32_t i = 0; i < params.size; ++i) {
        if (!cache.lookup(image, typeListEntry(params, i), &text, &len)) return nullptr;
        total += len;
        if (total > UINT32_MAX) return nullptr;
    }
    if (!cache.lookup(image, item.returnTypeIdx, &text, &len)) return nullptr;
    total += len;
    if (total > UINT32_MAX) return nullptr;

    if (!scratchTextReserve(st, static_cast<uint32_t>(total))) return nullptr;

    char* out = st->activeText;
    uint64_t pos = 0;
    out[pos++] = '(';
    for (uint32_t i = 0; i < params.size; ++i) {
        cache.lookup(image, typeListEntry(params, i), &text, &len);
        std::memcpy(out + pos, text, static_cast<size_t>(len));
        pos += len;
    }
    out[pos++] = ')';
    cache.lookup(image, item.returnTypeIdx, &text, &len);
    std::memcpy(out + pos, text, static_cast<size_t>(len) + 1);
    return out;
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
    if (!resolveProto(proto, &item, &params) || item.parametersOff == 0) return;
    // typeListAt has checked the list's size word and entries against the image.
    w->typeList = proto->image->pBase + item.parametersOff;
    w->paramCount = params.size;
}

uint32_t paramWalkerNextTypeIndex(ParamWalker* w) {
    if (w->nextParam >= w->paramCount) return kNoIndex;
    const uint8_t* entry = w->typeList + 4 + static_cast<uint64_t>(w->nextParam) * 2;
    w->nextParam++;
    return readU16LE(entry);
}

const char* paramWalkerNextDescriptor(ParamWalker* w) {
    uint32_t typeIdx = paramWalkerNextTypeIndex(w);
    if (typeIdx == kNoIndex) return nullptr;
    return typeDescriptor(w->protoRef->image, typeIdx);
}

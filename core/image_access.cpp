#include "core/image_access.h"

#include <cstring>

#include "core/le_bytes.h"

bool imageHasRange(const DexImage* image, uint64_t offset, uint64_t size) {
    return image->pBase != nullptr && rangeInside(offset, size, image->imageLength);
}

const uint8_t* imageBytes(const DexImage* image, uint64_t offset, uint64_t size) {
    return imageHasRange(image, offset, size) ? image->pBase + offset : nullptr;
}

namespace {

// Entry `index` of a fixed-size table at header offset `tableOff` with `count` entries.
const uint8_t* tableEntry(const DexImage* image, uint32_t tableOff, uint32_t count, uint32_t entrySize,
                          uint32_t index) {
    if (index >= count) return nullptr;
    return imageBytes(image, static_cast<uint64_t>(tableOff) + static_cast<uint64_t>(index) * entrySize,
                      entrySize);
}

}  // namespace

const char* stringText(const DexImage* image, uint32_t stringIdx) {
    const HeaderItem& h = image->header;
    const uint8_t* id = tableEntry(image, h.stringIdsOff, h.stringIdsSize, kStringIdItemSize, stringIdx);
    if (id == nullptr) return nullptr;
    uint64_t pos = readU32LE(id);
    // Skip the utf16_size ULEB128 without decoding it: at most five bytes.
    for (int i = 0;; ++i) {
        if (i == 5 || pos >= image->imageLength) return nullptr;
        if ((image->pBase[pos++] & 0x80) == 0) break;
    }
    const uint8_t* text = image->pBase + pos;
    if (std::memchr(text, 0, image->imageLength - pos) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(text);
}

const char* typeDescriptor(const DexImage* image, uint32_t typeIdx) {
    const HeaderItem& h = image->header;
    const uint8_t* id = tableEntry(image, h.typeIdsOff, h.typeIdsSize, kTypeIdItemSize, typeIdx);
    return id == nullptr ? nullptr : stringText(image, readU32LE(id));
}

TextSpan stringSpan(const DexImage* image, uint32_t stringIdx) {
    const char* text = stringText(image, stringIdx);
    if (text == nullptr) return {nullptr, 0};
    // stringText found the terminator inside the image, which is shorter
    // than 4 GiB.
    return {text, static_cast<uint32_t>(std::strlen(text))};
}

TextSpan typeDescriptorSpan(const DexImage* image, uint32_t typeIdx) {
    const HeaderItem& h = image->header;
    const uint8_t* id = tableEntry(image, h.typeIdsOff, h.typeIdsSize, kTypeIdItemSize, typeIdx);
    return id == nullptr ? TextSpan{nullptr, 0} : stringSpan(image, readU32LE(id));
}

bool protoIdAt(const DexImage* image, uint32_t protoIdx, ProtoIdItem* out) {
    const HeaderItem& h = image->header;
    const uint8_t* p = tableEntry(image, h.protoIdsOff, h.protoIdsSize, kProtoIdItemSize, protoIdx);
    if (p == nullptr) return false;
    *out = decodeProtoId(p);
    return true;
}

bool fieldIdAt(const DexImage* image, uint32_t fieldIdx, FieldIdItem* out) {
    const HeaderItem& h = image->header;
    const uint8_t* p = tableEntry(image, h.fieldIdsOff, h.fieldIdsSize, kFieldIdItemSize, fieldIdx);
    if (p == nullptr) return false;
    *out = decodeFieldId(p);
    return true;
}

bool methodIdAt(const DexImage* image, uint32_t methodIdx, MethodIdItem* out) {
    const HeaderItem& h = image->header;
    const uint8_t* p = tableEntry(image, h.methodIdsOff, h.methodIdsSize, kMethodIdItemSize, methodIdx);
    if (p == nullptr) return false;
    *out = decodeMethodId(p);
    return true;
}

bool classDefAt(const DexImage* image, uint32_t classDefIdx, ClassDefItem* out) {
    const HeaderItem& h = image->header;
    const uint8_t* p = tableEntry(image, h.classDefsOff, h.classDefsSize, kClassDefItemSize, classDefIdx);
    if (p == nullptr) return false;
    *out = decodeClassDef(p);
    return true;
}

bool typeListAt(const DexImage* image, uint32_t off, TypeListView* out) {
    if (off == 0) {
        *out = {nullptr, 0};
        return true;
    }
    const uint8_t* head = imageBytes(image, off, 4);
    if (head == nullptr) return false;
    uint32_t size = readU32LE(head);
    const uint8_t* entries =
        imageBytes(image, static_cast<uint64_t>(off) + 4, static_cast<uint64_t>(size) * 2);
    if (entries == nullptr) return false;
    *out = {entries, size};
    return true;
}

bool codeItemAt(const DexImage* image, uint32_t off, CodeItemView* out) {
    const uint8_t* item = imageBytes(image, off, kCodeItemHeaderSize);
    if (item == nullptr) return false;
    CodeItemHeader header = decodeCodeItemHeader(item);
    uint64_t insnsOff = static_cast<uint64_t>(off) + kCodeItemHeaderSize;
    const uint8_t* insns = imageBytes(image, insnsOff, static_cast<uint64_t>(header.insnsSize) * 2);
    if (insns == nullptr) return false;
    *out = {header, item, insns};
    return true;
}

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
    // The count comes from the header and may promise more than the image holds, so the entry's
    // own bytes are tested as well. A table at 112 with 4-byte entries puts index 3 at 124.
    if (index >= count) return nullptr;
    return imageBytes(image, static_cast<uint64_t>(tableOff) + static_cast<uint64_t>(index) * entrySize,
                      entrySize);
}

// The text of a string index, found in the image: the string id inside
// its table, the utf16_size ULEB128 skipped without decoding (at most five
// bytes), and the terminator inside the image.
TextSpan findStringSpan(const DexImage* image, uint32_t stringIdx) {
    const HeaderItem& h = image->header;
    const uint8_t* id = tableEntry(image, h.stringIdsOff, h.stringIdsSize, kStringIdItemSize, stringIdx);
    if (id == nullptr) return {nullptr, 0};
    uint64_t pos = readU32LE(id);
    for (int i = 0;; ++i) {
        // A fifth byte with its high bit still set is refused at i == 5. For 0x85 0x01 the loop
        // stops after the second byte, and the text starts two bytes past the stored offset.
        if (i == 5 || pos >= image->imageLength) return {nullptr, 0};
        if ((image->pBase[pos++] & 0x80) == 0) break;
    }
    const uint8_t* text = image->pBase + pos;
    // pos can equal imageLength here, when the size was the last byte; the search then covers no
    // bytes and finds nothing.
    const void* terminator = std::memchr(text, 0, image->imageLength - pos);
    if (terminator == nullptr) return {nullptr, 0};
    // The terminator lies inside the image, which is shorter than 4 GiB.
    const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - text);
    return {reinterpret_cast<const char*>(text), length};
}

// Stores what was found for an index in its memo entry.
void rememberSpan(const DexImage* image, StringSpanEntry* entry, const TextSpan& found) {
    // Failures are stored too, so a bad index is not searched for again.
    if (found.text == nullptr) {
        *entry = {kSpanUnresolvable, 0};
        return;
    }
    // A text starts after its string data's first byte, so its offset is
    // never 0, and it lies inside an image shorter than 4 GiB.
    const uint8_t* text = reinterpret_cast<const uint8_t*>(found.text);
    *entry = {static_cast<uint32_t>(text - image->pBase), found.length};
}

TextSpan findTypeDescriptorSpan(const DexImage* image, uint32_t typeIdx) {
    const HeaderItem& h = image->header;
    const uint8_t* id = tableEntry(image, h.typeIdsOff, h.typeIdsSize, kTypeIdItemSize, typeIdx);
    // A type id holds a string index, so this lookup can use and fill the string's memo entry as
    // well.
    return id == nullptr ? TextSpan{nullptr, 0} : resolveStringSpan(image, readU32LE(id));
}

// The text of index `idx` of a memo table: read back from the entry, or
// found in the image and kept there on the first call; found afresh without
// a memo or past its table. Out of line, so that the inline lookups, which
// end in a call of it, stay a few instructions long.
template <SpanTable StringSpanMemo::*table, TextSpan (*find)(const DexImage*, uint32_t)>
[[gnu::noinline]] TextSpan resolveSpan(const DexImage* image, uint32_t idx) {
    StringSpanMemo* memo = stringSpanMemo(image);
    if (memo == nullptr || idx >= (memo->*table).count) return find(image, idx);
    StringSpanEntry* entry = &(memo->*table).entries[idx];
    if (entry->textOff == kSpanUnknown) {
        const TextSpan found = find(image, idx);
        rememberSpan(image, entry, found);
        return found;
    }
    TextSpan kept{nullptr, 0};
    span_detail::entryText(image, *entry, &kept);  // an unresolvable entry leaves it empty
    return kept;
}

}  // namespace

TextSpan resolveStringSpan(const DexImage* image, uint32_t stringIdx) {
    return resolveSpan<&StringSpanMemo::strings, findStringSpan>(image, stringIdx);
}

TextSpan resolveTypeDescriptorSpan(const DexImage* image, uint32_t typeIdx) {
    return resolveSpan<&StringSpanMemo::types, findTypeDescriptorSpan>(image, typeIdx);
}

bool protoIdAt(const DexImage* image, uint32_t protoIdx, ProtoIdItem* out) {
    const HeaderItem& h = image->header;
    const uint8_t* p = tableEntry(image, h.protoIdsOff, h.protoIdsSize, kProtoIdItemSize, protoIdx);
    // out is written only on success, and the indexes inside the record are handed back unchecked.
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
    // Offset 0 means no list, which counts as success with size 0.
    if (off == 0) {
        *out = {nullptr, 0};
        return true;
    }
    const uint8_t* head = imageBytes(image, off, 4);
    if (head == nullptr) return false;
    uint32_t size = readU32LE(head);
    // size is a file value, so it is doubled in 64 bits. A list of 3 at offset 200 has its entries
    // at 204 to 209.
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
    // Only the header and the instructions are checked; tries, handlers and debugInfoOff are not.
    // With off 0x200 and insnsSize 10, the instructions take 0x210 to 0x223.
    const uint8_t* insns = imageBytes(image, insnsOff, static_cast<uint64_t>(header.insnsSize) * 2);
    if (insns == nullptr) return false;
    *out = {header, item, insns};
    return true;
}

/*
 * Ties each section code to the checks, alignments and header fields that the map pre-check and
 * both passes use, so they agree on what a code means. The pre-check ORs each row's bit into one
 * 32-bit set, so bits must be non-zero and distinct. Alignments must be powers of two, because the
 * section walk rounds up with align - 1 as a mask. A null link check makes the link pass skip the
 * section, and its link alignment then goes unread.
 */
#include "verify/section_kinds.h"

namespace {

using H = HeaderItem;
// A kIndex row needs both header member pointers, since the pre-check and the item pass read
// through them without a null test.
constexpr SectionHandler kHeader = SectionHandler::Header;
constexpr SectionHandler kMapList = SectionHandler::MapList;
constexpr SectionHandler kIndex = SectionHandler::Index;
constexpr SectionHandler kData = SectionHandler::Data;

}  // namespace

// Code, bit, name; item-pass handler, check and alignment; link check and
// alignment; the header's offset and size fields of an index section.
const SectionKind kSectionKinds[kSectionKindCount] = {
    {kDexTypeHeaderItem, 0x1, "header", kHeader, nullptr, 1, nullptr, 1, nullptr, nullptr},
    {kDexTypeStringIdItem, 0x2, "string_ids", kIndex, itemCheckStringId, 4, linkCheckStringId, 4,
     &H::stringIdsOff, &H::stringIdsSize},
    {kDexTypeTypeIdItem, 0x4, "type_ids", kIndex, itemCheckTypeId, 4, linkCheckTypeId, 4, &H::typeIdsOff,
     &H::typeIdsSize},
    {kDexTypeProtoIdItem, 0x8, "proto_ids", kIndex, itemCheckProtoId, 4, linkCheckProtoId, 4, &H::protoIdsOff,
     &H::protoIdsSize},
    {kDexTypeFieldIdItem, 0x10, "field_ids", kIndex, itemCheckFieldId, 4, linkCheckFieldId, 4,
     &H::fieldIdsOff, &H::fieldIdsSize},
    {kDexTypeMethodIdItem, 0x20, "method_ids", kIndex, itemCheckMethodId, 4, linkCheckMethodId, 4,
     &H::methodIdsOff, &H::methodIdsSize},
    {kDexTypeClassDefItem, 0x40, "class_defs", kIndex, itemCheckClassDef, 4, linkCheckClassDef, 4,
     &H::classDefsOff, &H::classDefsSize},
    {kDexTypeMapList, 0x80, "map_list", kMapList, nullptr, 1, nullptr, 1, nullptr, nullptr},
    {kDexTypeTypeList, 0x100, nullptr, kData, itemCheckTypeList, 4, nullptr, 4, nullptr, nullptr},
    {kDexTypeAnnotationSetRefList, 0x200, nullptr, kData, itemCheckAnnotationSetRefList, 4,
     linkCheckAnnotationSetRefList, 4, nullptr, nullptr},
    {kDexTypeAnnotationSetItem, 0x400, nullptr, kData, itemCheckAnnotationSet, 4, linkCheckAnnotationSet, 4,
     nullptr, nullptr},
    {kDexTypeClassDataItem, 0x800, nullptr, kData, itemCheckClassData, 1, linkCheckClassData, 1, nullptr,
     nullptr},
    {kDexTypeCodeItem, 0x1000, nullptr, kData, itemCheckCode, 4, nullptr, 4, nullptr, nullptr},
    {kDexTypeStringDataItem, 0x2000, nullptr, kData, itemCheckStringData, 1, nullptr, 4, nullptr, nullptr},
    {kDexTypeDebugInfoItem, 0x4000, nullptr, kData, itemCheckDebugInfo, 1, nullptr, 4, nullptr, nullptr},
    {kDexTypeAnnotationItem, 0x8000, nullptr, kData, itemCheckAnnotation, 1, nullptr, 4, nullptr, nullptr},
    {kDexTypeEncodedArrayItem, 0x10000, nullptr, kData, itemCheckEncodedArrayItem, 1, nullptr, 4, nullptr,
     nullptr},
    {kDexTypeAnnotationsDirectoryItem, 0x20000, nullptr, kData, itemCheckAnnotationsDirectory, 4,
     linkCheckAnnotationsDirectory, 4, nullptr, nullptr},
};

// Codes have gaps (0x0006, then 0x1000), so the code is searched for, not used as an index: 0x2001
// matches at the thirteenth row.
const SectionKind* sectionKindOf(uint16_t code) {
    for (const SectionKind& kind : kSectionKinds) {
        if (kind.code == code) return &kind;
    }
    // For example 0x0007: the pre-check turns this null into bit 0 and refuses the map.
    return nullptr;
}

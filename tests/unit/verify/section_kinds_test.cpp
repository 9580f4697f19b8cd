// The section-kind table against the header layout: every index section must
// take its offset and size from its own header fields, and carry the name the
// pre-check's messages give it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dex_header.h"
#include "core/le_bytes.h"
#include "verify/section_kinds.h"

namespace {

TEST(SectionKinds, IndexSectionsReadTheirOwnHeaderFields) {
    // Every u32 field of the header holds its own byte offset.
    uint8_t bytes[kHeaderSize] = {};
    for (uint32_t off = HeaderField::kFileSize; off < kHeaderSize; off += 4) writeU32LE(bytes + off, off);
    const HeaderItem h = decodeHeader(bytes);

    const struct {
        uint16_t code;
        const char* name;
        uint32_t offField;
        uint32_t sizeField;
    } rows[] = {
        {0x0001, "string_ids", HeaderField::kStringIdsOff, HeaderField::kStringIdsSize},
        {0x0002, "type_ids", HeaderField::kTypeIdsOff, HeaderField::kTypeIdsSize},
        {0x0003, "proto_ids", HeaderField::kProtoIdsOff, HeaderField::kProtoIdsSize},
        {0x0004, "field_ids", HeaderField::kFieldIdsOff, HeaderField::kFieldIdsSize},
        {0x0005, "method_ids", HeaderField::kMethodIdsOff, HeaderField::kMethodIdsSize},
        {0x0006, "class_defs", HeaderField::kClassDefsOff, HeaderField::kClassDefsSize},
    };
    for (const auto& row : rows) {
        const SectionKind* kind = sectionKindOf(row.code);
        ASSERT_NE(kind, nullptr) << row.code;
        EXPECT_EQ(kind->handler, SectionHandler::Index) << row.code;
        EXPECT_STREQ(kind->name, row.name);
        ASSERT_NE(kind->headerOff, nullptr) << row.code;
        ASSERT_NE(kind->headerSize, nullptr) << row.code;
        EXPECT_EQ(h.*kind->headerOff, row.offField) << row.name;
        EXPECT_EQ(h.*kind->headerSize, row.sizeField) << row.name;
    }
    // No other kind is an index section.
    int indexKinds = 0;
    for (const SectionKind& kind : kSectionKinds) {
        if (kind.handler == SectionHandler::Index) indexKinds++;
    }
    EXPECT_EQ(indexKinds, 6);
}

}  // namespace

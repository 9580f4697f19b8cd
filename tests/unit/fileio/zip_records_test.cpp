#include "fileio/zip_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/zip_writer.h"

namespace {

// Every field is given a value of its own, so that a field read from the
// wrong place shows.
TEST(ZipRecords, EachFieldDecodesFromItsOwnPlace) {
    fixture::ZipRecipe recipe;
    recipe.prefix.assign(100, 'p');
    recipe.comment.assign(9, 'c');
    fixture::ZipEntryRecipe e;
    e.name = "classes.dex";
    e.content = fixture::noiseBytes(300, 4);
    e.method = 8;
    e.centralMethod = 12;
    e.centralCrc = 0x11223344u;
    e.centralCompressedSize = 0x55667788u;
    e.centralUncompressedSize = 0x99aabbccu;
    e.centralLocalOffset = 0x0ddf00d5u;
    e.centralExtra.assign(3, 'x');
    e.centralComment.assign(5, 'y');
    e.localNameLength = 0x0102;
    e.localExtraLength = 0x0304;
    recipe.entries.push_back(e);
    const fixture::BuiltZip zip = fixture::buildZip(recipe);
    const uint8_t* bytes = zip.bytes.data();

    const ZipEndRecord end = decodeZipEndRecord(bytes + zip.endOffset);
    EXPECT_EQ(end.signature, kZipEndRecordSignature);
    EXPECT_EQ(end.entryCount, 1u);
    EXPECT_EQ(end.dirSize, zip.centralDirSize);
    EXPECT_EQ(end.dirOffset, zip.centralDirOffset);

    const ZipCentralRecord central = decodeZipCentralRecord(bytes + zip.centralOffsets[0]);
    EXPECT_EQ(central.signature, kZipCentralRecordSignature);
    EXPECT_EQ(central.method, 12u);
    // The fixture's fixed time 03:04:06 in the low half, 2020-01-02 in the high half.
    EXPECT_EQ(central.modTime,
              ((3u << 11) | (4u << 5) | 3u) | ((((2020u - 1980u) << 9) | (1u << 5) | 2u) << 16));
    EXPECT_EQ(central.crc32, 0x11223344u);
    EXPECT_EQ(central.compressedSize, 0x55667788u);
    EXPECT_EQ(central.uncompressedSize, 0x99aabbccu);
    EXPECT_EQ(central.nameLength, 11u);
    EXPECT_EQ(central.extraLength, 3u);
    EXPECT_EQ(central.commentLength, 5u);
    EXPECT_EQ(central.localHeaderOffset, 0x0ddf00d5u);
    EXPECT_EQ(zipCentralTailLength(central), 19u);

    const ZipLocalHeader local = decodeZipLocalHeader(bytes + zip.localOffsets[0]);
    EXPECT_EQ(local.signature, kZipLocalHeaderSignature);
    EXPECT_EQ(local.nameLength, 0x0102u);
    EXPECT_EQ(local.extraLength, 0x0304u);
    EXPECT_EQ(zipLocalDataOffset(zip.localOffsets[0], local), zip.localOffsets[0] + 30 + 0x0102 + 0x0304);
}

TEST(ZipRecords, LengthsNearTheirLimitsDoNotWrap) {
    ZipCentralRecord central{};
    central.nameLength = central.extraLength = central.commentLength = 0xFFFF;
    // The sum is 196605; in 16 bits it would wrap to 65533.
    EXPECT_EQ(zipCentralTailLength(central), 3u * 0xFFFF);
    ZipLocalHeader local{};
    local.nameLength = local.extraLength = 0xFFFF;
    // The result exceeds 32 bits, where it would wrap to 131099.
    EXPECT_EQ(zipLocalDataOffset(0xFFFFFFFFll, local), 0xFFFFFFFFll + 30 + 2 * 0xFFFF);
}

}  // namespace

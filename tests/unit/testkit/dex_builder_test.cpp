// Checks that the fixture images are well formed: checksums, ordering of the
// id sections, the map list and the header, plus the exact encodings of the
// data items the builder writes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/sha1.h"

namespace {

using fixture::BuiltDex;

// at() checks the offset of the first byte, so an offset beyond the image throws instead of
// reading stray memory.
uint32_t u32(const BuiltDex& d, uint32_t off) { return readU32LE(&d.bytes.at(off)); }
uint16_t u16(const BuiltDex& d, uint32_t off) { return readU16LE(&d.bytes.at(off)); }

std::string hexOf(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// The text of string i, read back from the image (the utf16 size skipped).
std::string stringAt(const BuiltDex& d, uint32_t i) {
    // Header offset 60 holds the start of the string ids. Each id is 4 bytes and holds the file
    // offset of its string data, hence the two nested reads.
    uint32_t off = u32(d, u32(d, 60) + 4 * i);
    while (d.bytes.at(off) & 0x80) ++off;
    // The loop stops on the last byte of the ULEB128 size, the one with its high bit clear; this
    // steps over it to the text.
    ++off;
    // The text ends at its zero byte. Modified UTF-8 writes U+0000 as two nonzero bytes, so a zero
    // byte cannot occur inside a string.
    return std::string(reinterpret_cast<const char*>(&d.bytes.at(off)));
}

// UTF-16 units of a modified UTF-8 text, for an independent order check.
std::u16string units(const std::string& s) {
    std::u16string u;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            u += static_cast<char16_t>(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9. The masks also drop the sign bits that a signed
            // char brings along.
            u += static_cast<char16_t>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            // There is no four-byte form in modified UTF-8: each half of a surrogate pair has its
            // own three bytes and becomes one unit here. ED A0 80 gives 0xD800.
            u += static_cast<char16_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return u;
}

struct NamedImage {
    const char* name;
    BuiltDex dex;
};

// Both images, plain and padded, so that the tests looping over them also see files whose map list
// is followed by zeros. The names label failures through SCOPED_TRACE.
std::vector<NamedImage> allImages() {
    fixture::BuildOptions padded;
    padded.padToMultipleOf = 4096;
    std::vector<NamedImage> v;
    v.push_back({"hello", fixture::helloImage()});
    v.push_back({"rich", fixture::richImage()});
    v.push_back({"hello padded", fixture::helloImage(padded)});
    v.push_back({"rich padded", fixture::richImage(padded)});
    return v;
}

TEST(Sha1, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    // The 64-byte input fills one block exactly, so its padding and length need a second block;
    // 1000 bytes take 15 full blocks and a part of one.
    for (const Case& c : cases) {
        auto d = fixture::sha1(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size());
        EXPECT_EQ(hexOf(d.data(), d.size()), c.digest) << "length " << c.input.size();
    }
}

TEST(FixtureImages, HeaderAndChecksums) {
    for (const NamedImage& img : allImages()) {
        SCOPED_TRACE(img.name);
        const BuiltDex& d = img.dex;
        // The header is 112 (0x70) bytes. Stopping here on a shorter image keeps the raw memcmp
        // and pointer reads below inside the vector.
        ASSERT_GE(d.bytes.size(), 112u);
        // Eight bytes are compared, so the zero that ends the magic counts too.
        EXPECT_EQ(0, std::memcmp(d.bytes.data(), "dex\n035\0", 8));
        EXPECT_EQ(u32(d, 32), d.bytes.size());  // fileSize
        EXPECT_EQ(u32(d, 36), 0x70u);
        // The endian tag: it reads as this value only if its bytes are stored as 78 56 34 12.
        EXPECT_EQ(u32(d, 40), 0x12345678u);
        // Size and offset of the link section, both zero because the image has none.
        EXPECT_EQ(u32(d, 44), 0u);
        EXPECT_EQ(u32(d, 48), 0u);
        // The data area runs from dataOff to the end of the file.
        EXPECT_EQ(u32(d, 108), d.dataOff);
        EXPECT_EQ(u32(d, 104), d.bytes.size() - d.dataOff);
        EXPECT_EQ(u32(d, 52), d.mapOff);

        // The signature fills bytes 12 to 31 and covers all that follows it. The checksum at 8
        // covers everything from byte 12, the signature included, so a change to the image needs
        // the signature redone first and the checksum after it.
        auto digest = fixture::sha1(d.bytes.data() + 32, d.bytes.size() - 32);
        EXPECT_EQ(0, std::memcmp(&d.bytes[12], digest.data(), 20));
        // The inner call with Z_NULL returns the initial Adler-32 value, which the outer call
        // continues from.
        uLong adler =
            adler32(adler32(0L, Z_NULL, 0), d.bytes.data() + 12, static_cast<uInt>(d.bytes.size() - 12));
        EXPECT_EQ(u32(d, 8), static_cast<uint32_t>(adler));
    }
}

TEST(FixtureImages, PaddingEndsOnPageBoundaryAfterTheMapList) {
    fixture::BuildOptions padded;
    padded.padToMultipleOf = 4096;
    BuiltDex plain = fixture::richImage();
    BuiltDex d = fixture::richImage(padded);
    EXPECT_EQ(d.bytes.size() % 4096, 0u);
    EXPECT_GT(d.bytes.size(), plain.bytes.size());
    // The same layout, then zeros.
    EXPECT_EQ(d.mapOff, plain.mapOff);
    // The map list is a 4-byte count followed by 12-byte entries. It is the last section, so its
    // end is where the unpadded image stops and where the zeros start.
    uint32_t mapEnd = d.mapOff + 4 + 12 * u32(d, d.mapOff);
    EXPECT_EQ(mapEnd, plain.bytes.size());
    for (size_t i = mapEnd; i < d.bytes.size(); ++i) ASSERT_EQ(d.bytes[i], 0) << i;
    // The header is left out because padding changes the file size, the data size and, through
    // them, the signature and checksum.
    EXPECT_EQ(0, std::memcmp(d.bytes.data() + 112, plain.bytes.data() + 112, mapEnd - 112));
}

TEST(FixtureImages, IdSectionsAreSorted) {
    for (const NamedImage& img : allImages()) {
        SCOPED_TRACE(img.name);
        const BuiltDex& d = img.dex;
        // The header keeps a count and an offset for each id section, 8 bytes per pair: string
        // count at 56 and offset at 60, type count at 64, and so on.
        uint32_t nStrings = u32(d, 56), nTypes = u32(d, 64), nProtos = u32(d, 72);
        uint32_t nFields = u32(d, 80), nMethods = u32(d, 88);
        // A mismatch must stop the test, since the loop indexes ids.strings by the count read from
        // the image.
        ASSERT_EQ(nStrings, d.ids.strings.size());
        for (uint32_t i = 0; i < nStrings; ++i) {
            EXPECT_EQ(stringAt(d, i), d.ids.strings[i]);
            if (i > 0) {
                // Strictly less, so a duplicate string fails as well as a misplaced one.
                EXPECT_LT(units(stringAt(d, i - 1)), units(stringAt(d, i))) << i;
            }
        }
        for (uint32_t i = 1; i < nTypes; ++i) {
            // A type id holds the index of its descriptor string. As the strings are sorted,
            // rising indexes mean the types are in descriptor order.
            EXPECT_LT(u32(d, d.typeIdsOff + 4 * (i - 1)), u32(d, d.typeIdsOff + 4 * i)) << i;
        }
        // Protos by return type, then parameter type indexes (a prefix first).
        auto protoKey = [&d](uint32_t i) {
            // A proto id is 12 bytes: shorty string index, return type index at 4, offset of the
            // parameter list at 8.
            uint32_t p = d.protoIdsOff + 12 * i;
            std::vector<uint32_t> key{u32(d, p + 4)};
            uint32_t params = u32(d, p + 8);
            // Offset 0 means no parameters, and the key is then the return type alone. Otherwise
            // the list is a 4-byte count and 2-byte type indexes.
            if (params != 0) {
                for (uint32_t k = 0; k < u32(d, params); ++k) key.push_back(u16(d, params + 4 + 2 * k));
            }
            return key;
        };
        for (uint32_t i = 1; i < nProtos; ++i) {
            std::vector<uint32_t> a = protoKey(i - 1), b = protoKey(i);
            // Vectors compare element by element and a prefix comes first, so {3} sorts before {3,
            // 7}.
            EXPECT_TRUE(a[0] < b[0] || (a[0] == b[0] && a < b)) << i;
        }
        auto memberKey = [&d](uint32_t off) {
            // The key order differs from the byte order: the class index is at 0, the name at 4
            // and the type or proto at 2, but the name decides before the type.
            return std::make_tuple(u16(d, off), u32(d, off + 4), u16(d, off + 2));
        };
        for (uint32_t i = 1; i < nFields; ++i) {
            EXPECT_LT(memberKey(d.fieldIdsOff + 8 * (i - 1)), memberKey(d.fieldIdsOff + 8 * i));
        }
        // Method ids share the layout of field ids, with a proto index where a field has its type,
        // so the same key serves both.
        for (uint32_t i = 1; i < nMethods; ++i) {
            EXPECT_LT(memberKey(d.methodIdsOff + 8 * (i - 1)), memberKey(d.methodIdsOff + 8 * i));
        }
    }
}

TEST(FixtureImages, NonAsciiStringsSortByUtf16Units) {
    fixture::DexRecipe recipe = fixture::helloRecipe();
    // U+00E9, U+FFFF and U+10000 (a surrogate pair): the pair sorts before
    // U+FFFF, and both after plain ASCII.
    const std::string eAcute = "\xC3\xA9", maxBmp = "\xEF\xBF\xBF", astral = "\xED\xA0\x80\xED\xB0\x80";
    // Added out of order, so the positions expected below can only come from sorting in the
    // builder.
    for (const std::string& s : {maxBmp, astral, eAcute, std::string("z")}) recipe.addString(s);
    BuiltDex d = fixture::buildDex(recipe);
    // The indexes are checked relative to "z", so strings added to the recipe that sort before it
    // do not disturb them.
    uint32_t z = d.ids.stringIndex("z");
    EXPECT_EQ(d.ids.stringIndex(eAcute), z + 1);
    // The pair starts with unit 0xD800, which is below 0xFFFF; ordered by code point, U+10000
    // would come last.
    EXPECT_EQ(d.ids.stringIndex(astral), z + 2);
    EXPECT_EQ(d.ids.stringIndex(maxBmp), z + 3);
    // utf16_size counts the surrogate pair as two units.
    EXPECT_EQ(d.bytes[d.stringDataOff(astral)], 2);
    // Two bytes of text but one UTF-16 unit. Sizes below 128 take a single ULEB128 byte, so one
    // byte can be compared directly.
    EXPECT_EQ(d.bytes[d.stringDataOff(eAcute)], 1);
}

TEST(FixtureImages, MapListCoversEverySectionInOffsetOrder) {
    for (const NamedImage& img : allImages()) {
        SCOPED_TRACE(img.name);
        const BuiltDex& d = img.dex;
        uint32_t count = u32(d, d.mapOff);
        // The loop indexes d.map by the count stored in the image, so the two must agree before it
        // starts.
        ASSERT_EQ(count, d.map.size());
        std::set<uint16_t> types;
        uint32_t prev = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Entries start after the 4-byte count and take 12 bytes: type at 0, two unused bytes,
            // size at 4, offset at 8.
            uint32_t e = d.mapOff + 4 + 12 * i;
            uint16_t type = u16(d, e);
            uint32_t size = u32(d, e + 4), off = u32(d, e + 8);
            EXPECT_EQ(type, d.map[i].type);
            EXPECT_EQ(size, d.map[i].size);
            EXPECT_EQ(off, d.map[i].offset);
            // insert() reports false in second when the type is already in the set.
            EXPECT_TRUE(types.insert(type).second) << "duplicate " << type;
            EXPECT_NE(size, 0u);
            if (i == 0) {
                EXPECT_EQ(type, fixture::kMapHeader);
                EXPECT_EQ(off, 0u);
            } else {
                // Strictly greater, so two sections can neither share an offset nor be listed out
                // of file order.
                EXPECT_GT(off, prev);
            }
            prev = off;
            // Data sections lie in the data area and start aligned.
            if (type >= 0x1000) {
                EXPECT_GE(off, d.dataOff);
                EXPECT_LT(off, d.dataOff + u32(d, 104));
            }
            // The kinds listed here need a 4-byte boundary; the format lets the remaining data
            // items, such as string data, start at any byte.
            if (type == 0x1001 || type == 0x1002 || type == 0x1003 || type == 0x2001 || type == 0x2006 ||
                type == 0x1000) {
                EXPECT_EQ(off % 4, 0u) << type;
            }
            // Index sections agree with the header.
            if (type >= 1 && type <= 6) {
                // Types 1 to 6 follow the order of the header's pairs. Type 3 reads its count at
                // 56 + 16 = 72 and its offset at 76.
                EXPECT_EQ(size, u32(d, 56 + 8 * (type - 1))) << type;
                EXPECT_EQ(off, u32(d, 60 + 8 * (type - 1))) << type;
            }
        }
        // mapItemOff() locates the entry inside the map list, while sectionOffset() gives the
        // section itself; the entry's offset field ties the two together.
        EXPECT_EQ(u32(d, d.mapItemOff(fixture::kMapCode) + 8), d.sectionOffset(fixture::kMapCode));
        EXPECT_EQ(d.map.back().type, fixture::kMapMapList);
        EXPECT_EQ(d.map.back().offset, d.mapOff);
    }
    // The rich image has an item of every kind.
    BuiltDex rich = fixture::richImage();
    std::set<uint16_t> types;
    for (const fixture::MapEntry& e : rich.map) types.insert(e.type);
    // Comparing whole sets makes an unexpected kind fail as well as a missing one.
    EXPECT_EQ(types,
              (std::set<uint16_t>{0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x1000, 0x1001,
                                  0x1002, 0x1003, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006}));
}

TEST(FixtureImages, HelloCodeAndOffsets) {
    BuiltDex d = fixture::helloImage();
    const fixture::IndexResolver& r = d.ids;
    uint32_t code = d.codeOff("LHello;", "main", "([Ljava/lang/String;)V");
    ASSERT_NE(code, 0u);
    EXPECT_EQ(code % 4, 0u);
    EXPECT_EQ(u16(d, code), 3);      // registers
    EXPECT_EQ(u16(d, code + 2), 1);  // ins
    EXPECT_EQ(u16(d, code + 4), 2);  // outs
    EXPECT_EQ(u16(d, code + 6), 0);  // tries
    EXPECT_EQ(u32(d, code + 8), d.debugInfoOff("LHello;", "main", "([Ljava/lang/String;)V"));
    uint32_t field = r.fieldIndex("Ljava/lang/System;", "out", "Ljava/io/PrintStream;");
    uint32_t method = r.methodIndex("Ljava/io/PrintStream;", "println", "(Ljava/lang/String;)V");
    // The low byte of a first unit is the opcode: 0x62 loads the static field into v0, 0x1a the
    // string into v1, 0x6e calls the method and 0x0e returns. The 2 in 0x206e is the argument
    // count, and 0x0010 names the registers v0 and v1.
    std::vector<uint16_t> expected = {
        0x0062, static_cast<uint16_t>(field),  0x011a, static_cast<uint16_t>(r.stringIndex("Hello")),
        0x206e, static_cast<uint16_t>(method), 0x0010, 0x000e};
    // The size counts 16-bit units, not bytes; the units start 16 bytes into the code item.
    ASSERT_EQ(u32(d, code + 12), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(u16(d, static_cast<uint32_t>(code + 16 + 2 * i)), expected[i]) << i;

    // Debug info: line 3, one parameter "args", two position steps, end.
    uint32_t dbg = d.debugInfoOff("LHello;", "main", "([Ljava/lang/String;)V");
    // Names are stored as index plus one, zero meaning no name. A step byte minus 10 gives 15
    // times the address advance plus the line advance plus 4. So 0x0e moves neither, and 0x78
    // gives 110 = 7 * 15 + 5: seven units on, to the return, and one line down.
    std::vector<uint8_t> dbgBytes(d.bytes.begin() + dbg, d.bytes.begin() + dbg + 6);
    EXPECT_EQ(dbgBytes, (std::vector<uint8_t>{3, 1, static_cast<uint8_t>(r.stringIndex("args") + 1), 0x0e,
                                              0x78, 0x00}));

    // String data, class def fields, static values.
    uint32_t s = d.stringDataOff("Hello");
    // One size byte, five letters and the closing zero make the seven bytes compared.
    EXPECT_EQ(0, std::memcmp(&d.bytes[s], "\x05Hello\0", 7));
    uint32_t def = d.classDefOff("LHello;");
    EXPECT_EQ(u32(d, def), r.typeIndex("LHello;"));
    EXPECT_EQ(u32(d, def + 4), uint32_t{ACC_PUBLIC});
    EXPECT_EQ(u32(d, def + 8), r.typeIndex("Ljava/lang/Object;"));
    // Offset 0 stands for no interfaces.
    EXPECT_EQ(u32(d, def + 12), 0u);
    EXPECT_EQ(u32(d, def + 16), r.stringIndex("Hello.java"));
    EXPECT_EQ(u32(d, def + 24), d.classDataOff("LHello;"));
    EXPECT_EQ(u32(d, def + 28), d.staticValuesOff("LHello;"));
    uint32_t sv = d.staticValuesOff("LHello;");
    // One value in the array, then its header byte 0x04, an int stored in one byte, then the value
    // 7.
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + sv, d.bytes.begin() + sv + 3),
              (std::vector<uint8_t>{0x01, 0x04, 0x07}));
    // Class data: 1 static, 1 instance, 2 direct, 0 virtual; <init> first.
    uint32_t cd = d.classDataOff("LHello;");
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + cd, d.bytes.begin() + cd + 4),
              (std::vector<uint8_t>{1, 1, 2, 0}));
}

TEST(FixtureImages, EncodedValuesUseTheShortestForm) {
    using fixture::EncodedValue;
    // A value starts with a header byte: its kind in the low five bits and, for numbers, the byte
    // count minus one above them. 300 is 0x012c, so a short gives 0x22, 2c, 01. An int of 128
    // needs the extra zero byte, as a lone 0x80 would extend to -128. Floats and doubles drop
    // their low zero bytes instead, and booleans keep their value in the header itself.
    struct Case {
        EncodedValue value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {EncodedValue::ofByte(-5), {0x00, 0xfb}},
        {EncodedValue::ofShort(300), {0x22, 0x2c, 0x01}},
        {EncodedValue::ofShort(-1), {0x02, 0xff}},
        {EncodedValue::ofChar('x'), {0x03, 0x78}},
        {EncodedValue::ofChar(0xff00), {0x23, 0x00, 0xff}},
        {EncodedValue::ofInt(-1), {0x04, 0xff}},
        {EncodedValue::ofInt(128), {0x24, 0x80, 0x00}},
        {EncodedValue::ofInt(-129), {0x24, 0x7f, 0xff}},
        {EncodedValue::ofLong(int64_t{1} << 40), {0xa6, 0, 0, 0, 0, 0, 0x01}},
        {EncodedValue::ofFloat(1.5f), {0x30, 0xc0, 0x3f}},   // 0x3fc00000
        {EncodedValue::ofDouble(2.25), {0x31, 0x02, 0x40}},  // 0x4002000000000000
        {EncodedValue::ofFloat(0.0f), {0x10, 0x00}},
        {EncodedValue::ofBoolean(true), {0x3f}},
        {EncodedValue::ofBoolean(false), {0x1f}},
        {EncodedValue::ofNull(), {0x1e}},
        {EncodedValue::ofArray({EncodedValue::ofInt(1), EncodedValue::ofNull()}),
         {0x1c, 0x02, 0x04, 0x01, 0x1e}},
    };
    for (const Case& c : cases) {
        // A new recipe for each case leaves one class with one static value, so the array's count
        // is 1 and the encoding starts right after it.
        fixture::DexRecipe recipe;
        fixture::ClassRecipe& k = recipe.addClass("LV;");
        // The field type stays "I" for all kinds, because the bytes checked here follow the kind
        // of the value.
        k.addStaticField("v", "I", ACC_STATIC, c.value);
        BuiltDex d = fixture::buildDex(recipe);
        uint32_t off = d.staticValuesOff("LV;");
        // Offset 0 means the class has no static values; reading on would compare header bytes.
        ASSERT_NE(off, 0u);
        EXPECT_EQ(d.bytes[off], 1);  // one value
        std::vector<uint8_t> got(d.bytes.begin() + off + 1, d.bytes.begin() + off + 1 + c.bytes.size());
        EXPECT_EQ(got, c.bytes) << "kind " << int(c.value.kind);
    }
}

TEST(FixtureImages, TriesHandlersAndPadding) {
    BuiltDex d = fixture::richImage();
    const fixture::IndexResolver& r = d.ids;
    uint32_t code = d.codeOff("Lorg/sample/Prims;", "risky", "(I)I");
    ASSERT_NE(code, 0u);
    ASSERT_EQ(u16(d, code + 6), 2);     // tries
    ASSERT_EQ(u32(d, code + 12), 11u);  // odd: a padding unit follows
    // The instructions start after 16 bytes and take 11 * 2 = 22. That ends at 38, off the 4-byte
    // boundary the try items need, and the padding unit brings it to 40.
    uint32_t pad = code + 16 + 22;
    EXPECT_EQ(u16(d, pad), 0);
    uint32_t tries = pad + 2;
    // A try item is 8 bytes: start address, number of units at 4, handler offset at 6. The first
    // covers units 1 to 4, the second only unit 7.
    EXPECT_EQ(u32(d, tries), 1u);
    EXPECT_EQ(u16(d, tries + 4), 4);
    EXPECT_EQ(u32(d, tries + 8), 7u);
    EXPECT_EQ(u16(d, tries + 12), 1);
    uint32_t list = tries + 16;
    // Two handlers: {IllegalStateException -> 6, catch-all 9}, {RuntimeException -> 9}.
    std::vector<uint8_t> expected = {
        2, 0x7f, static_cast<uint8_t>(r.typeIndex("Ljava/lang/IllegalStateException;")), 6,
        9, 0x01, static_cast<uint8_t>(r.typeIndex("Ljava/lang/RuntimeException;")),      9};
    // The leading 2 counts the handlers. 0x7f is -1 in SLEB128: one typed entry, and the sign says
    // that a catch-all address follows it. 0x01 is one typed entry without a catch-all.
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + list, d.bytes.begin() + list + expected.size()),
              expected);
    // Handler offsets count from the start of the list, whose count takes byte 0. The first
    // handler is four bytes long, which puts the second at 5.
    EXPECT_EQ(u16(d, tries + 6), 1);   // first handler right after the count
    EXPECT_EQ(u16(d, tries + 14), 5);  // second one after the first
}

TEST(FixtureImages, ClassesFollowTheirSuperclassesAndInterfaces) {
    BuiltDex d = fixture::richImage();
    // A missing class gets 999, so a superclass or interface that is not in the image fails the
    // comparison instead of passing unnoticed.
    auto index = [&d](const char* cls) { return d.classDefIndex(cls).value_or(999); };
    EXPECT_LT(index("Lcom/example/Base;"), index("Lcom/example/Circle;"));
    EXPECT_LT(index("Lcom/example/Shape;"), index("Lcom/example/Circle;"));
    EXPECT_LT(index("Lcom/example/Named;"), index("Lcom/example/Circle;"));
    EXPECT_EQ(d.classDataOff("Lorg/sample/Marker;"), 0u);
    // The class def holds the offset of the class data at 24; zero there means the class has none.
    EXPECT_EQ(u32(d, d.classDefOff("Lorg/sample/Marker;") + 24), 0u);
    // Abstract and native methods have no code.
    EXPECT_EQ(d.codeOff("Lcom/example/Base;", "describe", "()V"), 0u);
    EXPECT_EQ(d.codeOff("Lcom/example/Base;", "nativeHash", "()I"), 0u);
}

// A method that shares another's code item points at it: one code item in
// the image, the same code_off in both class data items.
TEST(FixtureImages, MethodsShareOneCodeItem) {
    fixture::DexRecipe recipe;
    fixture::MethodRecipe& owner = recipe.addClass("LA;").addVirtualMethod("run", "()V", ACC_PUBLIC);
    // The code is optional, and assigning even an empty recipe makes it present.
    owner.code = fixture::CodeRecipe{};
    owner.code->insns = fixture::fixedInsns({0x000e});
    // The owner is named by class, method and signature, since offsets exist only once the image
    // is built.
    recipe.addClass("LB;").addVirtualMethod("run", "()V", ACC_PUBLIC).sharedCodeOf =
        fixture::IndexResolver::MemberRef{"LA;", "run", "()V"};
    BuiltDex d = fixture::buildDex(recipe);
    uint32_t code = d.codeOff("LA;", "run", "()V");
    ASSERT_NE(code, 0u);
    EXPECT_EQ(d.codeOff("LB;", "run", "()V"), code);
    // The entry's size field counts items: one, although two methods have code.
    EXPECT_EQ(u32(d, d.mapItemOff(fixture::kMapCode) + 4), 1u);
    // LB;'s class data: no fields or direct methods, one virtual method.
    std::vector<uint8_t> expected = {0, 0, 0, 1};
    // Method indexes in class data are differences from the previous entry, and the first is
    // stored as it is, so the plain index is right for a lone method.
    fixture::appendUleb128(expected, d.ids.methodIndex("LB;", "run", "()V"));
    fixture::appendUleb128(expected, ACC_PUBLIC);
    fixture::appendUleb128(expected, code);
    uint32_t cd = d.classDataOff("LB;");
    EXPECT_EQ(std::vector<uint8_t>(d.bytes.begin() + cd, d.bytes.begin() + cd + expected.size()), expected);

    // LB; still refers to this method, which now has no code to share.
    recipe.classes[0].virtualMethods[0].code.reset();
    // The builder reports mistakes as nonfatal test failures. This macro catches them and passes
    // only if there is exactly one and it contains the given text.
    EXPECT_NONFATAL_FAILURE(fixture::buildDex(recipe), "shared code of a method without code");
}

TEST(FixtureImages, RefixChecksumAfterPoke) {
    BuiltDex d = fixture::helloImage();
    std::vector<uint8_t> bytes = d.bytes;
    uint32_t before = fixture::peekU32(bytes, 8);
    // The added 1 skips the size byte. Replacing a letter with another ASCII letter keeps the size
    // and all offsets valid.
    fixture::pokeU8(bytes, d.stringDataOff("Hello") + 1, 'J');
    // The stored checksum must now be out of date, otherwise the repair below would prove nothing.
    EXPECT_NE(fixture::computeAdler(bytes), before);
    fixture::refixChecksum(bytes);
    auto digest = fixture::sha1(bytes.data() + 32, bytes.size() - 32);
    EXPECT_EQ(0, std::memcmp(&bytes[12], digest.data(), 20));
    EXPECT_EQ(fixture::peekU32(bytes, 8), fixture::computeAdler(bytes));
    // refixAdler leaves the signature alone.
    std::vector<uint8_t> copy = bytes;
    // Flipping a bit changes the byte whatever it held. Byte 200 lies past the header, in the part
    // both the signature and the checksum cover.
    fixture::pokeU8(copy, 200, copy[200] ^ 1);
    fixture::refixAdler(copy);
    EXPECT_EQ(0, std::memcmp(&copy[12], &bytes[12], 20));
    EXPECT_EQ(fixture::peekU32(copy, 8), fixture::computeAdler(copy));
}

TEST(FixtureImages, UnknownReferencesAreTestFailures) {
    BuiltDex d = fixture::helloImage();
    EXPECT_NONFATAL_FAILURE(d.ids.stringIndex("absent"), "no string \"absent\"");
    EXPECT_NONFATAL_FAILURE(d.ids.methodIndex("LHello;", "nope", "()V"), "no method");
    // findType() answers with an empty optional and no test failure, so it suits asking whether a
    // type exists.
    EXPECT_FALSE(d.ids.findType("LAbsent;").has_value());
    fixture::DexRecipe recipe = fixture::helloRecipe();
    // The instructions come from a function that gets the resolver, so the bad lookup happens
    // during buildDex() and its failure is expected there.
    recipe.classes[0].directMethods[1].code->insns = [](const fixture::IndexResolver& r) {
        return fixture::op::constString(0, r.stringIndex("never added"));
    };
    EXPECT_NONFATAL_FAILURE(fixture::buildDex(recipe), "never added");
}

// Each side is a separate build from a new recipe, so output that depended on addresses or the
// time could show up as a difference.
TEST(FixtureImages, BuildsAreDeterministic) {
    EXPECT_EQ(fixture::helloImage().bytes, fixture::helloImage().bytes);
    EXPECT_EQ(fixture::richImage().bytes, fixture::richImage().bytes);
}

}  // namespace

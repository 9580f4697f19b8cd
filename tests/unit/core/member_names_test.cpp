/*
 * Checks which texts are accepted as DEX member names and type descriptors, from plain ASCII
 * tables to single MUTF-8 characters and damaged encodings. Two helpers encode code points so that
 * the range tests can name characters by number. The same encoded character is often tried alone,
 * inside a member name and inside a class name, because all of these have to agree on it. The last
 * tests place the terminator against a guard page, so that reading beyond it would fault.
 */
#include "core/member_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/guard_page.h"

namespace {

// MUTF-8 of one code point: 1 to 3 bytes per UTF-16 unit, a surrogate pair
// for points above U+FFFF.
std::string unitBytes(uint32_t u) {
    std::string s;
    // U+0000 is kept out of this branch and becomes C0 80 in the next one. A plain zero byte would
    // end the text early once it is passed on through c_str().
    if (u != 0 && u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

// Encodes each half of a surrogate pair as a unit of its own, so such a character takes six bytes.
// For U+1F600, v is 0xF600: the high half is D800 + 0x3D = D83D and the low half DC00 + 0x200 =
// DE00.
std::string mutf8(uint32_t cp) {
    if (cp <= 0xFFFF) {
        return unitBytes(cp);
    }
    uint32_t v = cp - 0x10000;
    return unitBytes(0xD800 + (v >> 10)) + unitBytes(0xDC00 + (v & 0x3FF));
}

TEST(NameCharBitmap, IsExactlyDollarDashDigitsLettersUnderscore) {
    for (int c = 0; c < 128; ++c) {
        bool expected = c == '$' || c == '-' || c == '_' || (c >= '0' && c <= '9') ||
                        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(isAsciiNameChar(static_cast<unsigned char>(c)), expected) << "char " << c;
    }
}

// Angle brackets count only as a pair around the whole name. The text between them may be empty,
// as in "<>", but may not contain another bracket.
TEST(CheckMemberName, Table) {
    struct Row {
        const char* text;
        bool valid;
    } rows[] = {
        {"<init>", true}, {"<clinit>", true}, {"<>", true},    {"a", true},    {"$", true},
        {"_x-1", true},   {"Z9", true},       {"", false},     {"<", false},   {"<a", false},
        {"a>", false},    {"<a>b", false},    {"<<a>", false}, {"a.b", false}, {"a b", false},
        {"a/b", false},   {"a;", false},      {"a<b", false},  {"[a", false},  {"<a>>", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(checkMemberName(row.text), row.valid) << "'" << row.text << "'";
    }
}

TEST(CheckMemberName, TwoByteEncodingOfAsciiIsRefused) {
    // C1 81 is an overlong 'A', C0 80 the encoded U+0000.
    EXPECT_FALSE(checkMemberName("\xC1\x81"));
    EXPECT_FALSE(checkMemberName("a\xC0\x80"));
    EXPECT_FALSE(checkMemberName("\xC0\xA4"));  // overlong '$'
}

// Every ASCII character, letters and digits included, written in a longer
// form (2 bytes C0/C1 xx, or 3 bytes E0 8x xx) decodes to a unit below U+00A1
// and so is never a name character, in a member name or a class segment.
TEST(CheckMemberName, EveryLongFormOfAnAsciiCharacterIsRefused) {
    for (unsigned c = 0; c < 0x80; ++c) {
        // For 'A' (0x41) the two forms are C1 81 and E0 81 81. Neither branch of unitBytes would
        // produce them, so they are put together by hand.
        std::string twoBytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        std::string threeBytes = {static_cast<char>(0xE0), static_cast<char>(0x80 | (c >> 6)),
                                  static_cast<char>(0x80 | (c & 0x3F))};
        for (const std::string& form : {twoBytes, threeBytes}) {
            const char* cursor = form.c_str();
            EXPECT_FALSE(checkNonAsciiNameChar(&cursor)) << "char " << c << " in " << form.size() << " bytes";
            // A refused character is still consumed in full, so the cursor never stops in the
            // middle of one.
            EXPECT_EQ(cursor, form.c_str() + form.size()) << "char " << c;
            EXPECT_FALSE(checkMemberName(("a" + form).c_str())) << "char " << c;
            // The bracketed form shows that names such as "<init>" get no looser check on the
            // characters inside.
            EXPECT_FALSE(checkMemberName(("<" + form + ">").c_str())) << "char " << c;
            EXPECT_FALSE(checkTypeDescriptor(("La/" + form + ";").c_str())) << "char " << c;
        }
    }
}

// The rows sit on both sides of each border. Refused are everything below U+00A1, 2000 to 200F,
// 2028 to 202F, and FFF0 to FFFF. Lone surrogates are left to the next test.
TEST(CheckNonAsciiNameChar, RangeBoundaries) {
    struct Row {
        uint32_t cp;
        bool allowed;
    } rows[] = {
        {0x00A0, false},
        {0x00A1, true},
        {0x00FF, true},
        {0x0100, true},
        {0x1FFF, true},
        {0x2000, false},
        {0x200F, false},
        {0x2010, true},
        {0x2027, true},
        {0x2028, false},
        {0x202F, false},
        {0x2030, true},
        {0x20FF, true},
        {0xD7FF, true},
        {0xE000, true},
        {0xFEFF, true},
        {0xFF00, true},
        {0xFFEF, true},
        {0xFFF0, false},
        {0xFFFF, false},
        {0x10000, true},
        {0x10FFFF, true},
        // Either side of each change of the high byte.
        {0x07FF, true},
        {0x0800, true},
        {0x1F00, true},
        {0x2100, true},
        {0xD700, true},
        {0xFE00, true},
    };
    for (const Row& row : rows) {
        std::string text = mutf8(row.cp);
        const char* cursor = text.c_str();
        EXPECT_EQ(checkNonAsciiNameChar(&cursor), row.allowed) << std::hex << "U+" << row.cp;
        // The cursor moves past the whole character, both units of a pair.
        EXPECT_EQ(cursor, text.c_str() + text.size()) << std::hex << "U+" << row.cp;
        // The ASCII letters around the character show that checking resumes at the right byte
        // after it.
        EXPECT_EQ(checkMemberName(("a" + text + "b").c_str()), row.allowed) << std::hex << "U+" << row.cp;
    }
}

TEST(CheckNonAsciiNameChar, SurrogatesOutsideAPairAreRefused) {
    std::string high = unitBytes(0xD800);
    std::string low = unitBytes(0xDC00);
    EXPECT_TRUE(checkMemberName((high + low).c_str()));
    // The highest pair, DBFF DFFF, which encodes U+10FFFF.
    EXPECT_TRUE(checkMemberName((unitBytes(0xDBFF) + unitBytes(0xDFFF)).c_str()));
    EXPECT_FALSE(checkMemberName(low.c_str()));
    EXPECT_FALSE(checkMemberName((low + high).c_str()));
    EXPECT_FALSE(checkMemberName((high + "a").c_str()));
    // The last two units form a valid pair, but the first high one is followed by another high one
    // and stays alone.
    EXPECT_FALSE(checkMemberName((high + high + low).c_str()));
    // U+E000 is the first unit above the low surrogates. It is allowed on its own but cannot
    // complete a pair.
    EXPECT_FALSE(checkMemberName((high + unitBytes(0xE000)).c_str()));
}

// V stands only by itself, never as an array element. A class needs at least one segment and no
// empty ones, and the semicolon must be the last character. "<init>" is refused here although it
// is a valid member name.
TEST(CheckTypeDescriptor, Table) {
    struct Row {
        const char* text;
        bool valid;
    } rows[] = {
        {"I", true},       {"V", true},      {"[I", true},        {"La;", true},    {"La/b/C;", true},
        {"[[La/b;", true}, {"B", true},      {"C", true},         {"D", true},      {"F", true},
        {"J", true},       {"S", true},      {"Z", true},         {"L$-_0;", true}, {"", false},
        {"[", false},      {"[V", false},    {"L;", false},       {"La", false},    {"La;x", false},
        {"La//b;", false}, {"L/a;", false},  {"La/;", false},     {"II", false},    {"Q", false},
        {"La.b;", false},  {"La b;", false}, {"L<init>;", false}, {"Ia", false},    {"[La", false},
        {"La;;", false},   {"[[", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(checkTypeDescriptor(row.text), row.valid) << "'" << row.text << "'";
    }
}

TEST(CheckTypeDescriptor, NonAsciiClassNames) {
    EXPECT_TRUE(checkTypeDescriptor(("La/" + mutf8(0xE9) + ";").c_str()));
    EXPECT_TRUE(checkTypeDescriptor(("L" + mutf8(0x1F600) + ";").c_str()));
    EXPECT_FALSE(checkTypeDescriptor(("La" + mutf8(0x2028) + ";").c_str()));
    EXPECT_FALSE(checkTypeDescriptor("L\xC1\x81;"));
}

// The limit counts brackets alone, so it is the same for primitive and class elements. The last
// two texts have 256 dimensions.
TEST(CheckTypeDescriptor, ArrayDimensionLimitIs255) {
    std::string dims255(255, '[');
    EXPECT_TRUE(checkTypeDescriptor((dims255 + "I").c_str()));
    EXPECT_TRUE(checkTypeDescriptor((dims255 + "La;").c_str()));
    EXPECT_FALSE(checkTypeDescriptor((dims255 + "[I").c_str()));
    EXPECT_FALSE(checkTypeDescriptor((dims255 + "[La;").c_str()));
}

TEST(NarrowDescriptorTests, Table) {
    struct Row {
        const char* text;
        // Reference means a class or an array, klass a class only, and value anything but V. "[I"
        // is thus a reference and a value but not a class.
        bool reference, klass, value;
    } rows[] = {
        {"I", false, false, true},
        {"V", false, false, false},
        {"[I", true, false, true},
        {"La;", true, true, true},
        {"[La;", true, false, true},
        {"J", false, false, true},
        // Invalid descriptors fail every narrower test, whatever their first character.
        {"L;", false, false, false},
        {"[V", false, false, false},
        {"Q", false, false, false},
        {"VV", false, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(checkReferenceTypeDescriptor(row.text), row.reference) << row.text;
        EXPECT_EQ(checkClassTypeDescriptor(row.text), row.klass) << row.text;
        EXPECT_EQ(checkValueTypeDescriptor(row.text), row.value) << row.text;
    }
}

// Malformed texts whose last unit is cut short by the terminator, placed so
// that the terminator is the last byte before a guard page: any read past it
// faults.
TEST(MalformedText, NothingIsReadPastTheTerminator) {
    const char* rows[] = {
        "a\xE4",         // 3-byte lead, terminator as first continuation
        "a\xE4\xB8",     // 3-byte lead, terminator as second continuation
        "a\xC3",         // 2-byte lead, terminator as continuation
        "\xED\xA0\x80",  // a lone high surrogate at the end
        "La\xE4",       "La/\xED\xA0\x80", "<a\xC3",
    };
    for (const char* row : rows) {
        // The copy includes the terminator, which makes it the last readable byte.
        size_t length = strlen(row) + 1;
        GuardedBuffer buffer(reinterpret_cast<const uint8_t*>(row), length);
        ASSERT_TRUE(buffer.ok());
        const char* text = reinterpret_cast<const char*>(buffer.data());
        EXPECT_FALSE(checkMemberName(text)) << row;
        EXPECT_FALSE(checkTypeDescriptor(text)) << row;
        // Rows such as "a\xE4" fail as descriptors on their first letter. With an L in front, the
        // descriptor check gets as far as the damaged character.
        std::string described = std::string("L") + row;
        GuardedBuffer asClass(reinterpret_cast<const uint8_t*>(described.c_str()), described.size() + 1);
        ASSERT_TRUE(asClass.ok());
        EXPECT_FALSE(checkTypeDescriptor(reinterpret_cast<const char*>(asClass.data()))) << row;
    }
}

TEST(MalformedText, CursorStopsOnTheTerminator) {
    // A three-byte lead with a single continuation byte: the terminator stands where the third
    // byte belongs.
    const char text[] = "\xE4\xB8";
    const char* cursor = text;
    EXPECT_FALSE(checkNonAsciiNameChar(&cursor));
    // The terminator itself is not consumed, so a caller that loops until the zero byte still
    // finds it.
    EXPECT_EQ(cursor, text + 2);

    const char lone[] = "\xED\xA0\x80";
    cursor = lone;
    EXPECT_FALSE(checkNonAsciiNameChar(&cursor));
    // The surrogate is complete as a unit but lacks its partner. The search for one ends at the
    // terminator and leaves the cursor there.
    EXPECT_EQ(cursor, lone + 3);
}

}  // namespace

#include "core/type_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string take(char* s) {
    if (s == nullptr) return "<null>";
    std::string out(s);
    std::free(s);
    return out;
}

struct NameCase {
    const char* descriptor;
    const char* expected;
};

const NameCase kReadable[] = {
    {"I", "int"},
    {"B", "byte"},
    {"C", "char"},
    {"D", "double"},
    {"F", "float"},
    {"J", "long"},
    {"S", "short"},
    {"V", "void"},
    {"Z", "boolean"},
    {"[I", "int[]"},
    {"[[[[Z", "boolean[][][][]"},
    {"[[Lpkg/Outer$Inner;", "pkg.Outer.Inner[][]"},
    {"Ljava/lang/String;", "java.lang.String"},
    {"LTop;", "Top"},
    {"Q", "UNKNOWN"},
    {"L", "UNKNOWN"},
    {"[Q", "UNKNOWN[]"},
    {"[", "UNKNOWN"},
    {"[[", "UNKNOWN[]"},
    {"L;", ""},
    {"[L;", "[]"},
    {"Lpkg/Name", "Lpkg.Name"},
    {"IJ", "IJ"},
    {"", ""},
};

TEST(TypeNames, ReadableTypeName) {
    for (const NameCase& c : kReadable) {
        EXPECT_EQ(take(readableTypeName(c.descriptor)), c.expected) << "descriptor '" << c.descriptor << "'";
    }
}

const NameCase kSimple[] = {
    {"Lpkg/sub/Outer$Inner;", "Outer.Inner"},
    {"LTop;", "Top"},
    {"LTop$A$B;", "Top.A.B"},
    {"Lpkg/", ""},
    {"Top", "o"},
    {"L", ""},
    {"", ""},
};

TEST(TypeNames, SimpleClassName) {
    for (const NameCase& c : kSimple) {
        EXPECT_EQ(take(simpleClassName(c.descriptor)), c.expected) << "descriptor '" << c.descriptor << "'";
    }
}

// The empty descriptor sits at the very end of its buffer: reading past its
// terminator would be caught by ASan as a heap overflow.
TEST(TypeNames, EmptyDescriptorReadsOnlyItsTerminator) {
    char* empty = static_cast<char*>(std::malloc(1));
    ASSERT_NE(empty, nullptr);
    empty[0] = '\0';
    EXPECT_EQ(take(simpleClassName(empty)), "");
    EXPECT_EQ(take(readableTypeName(empty)), "");
    std::free(empty);
}

}  // namespace

#include "core/type_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/line_writer.h"
#include "platform/report_output.h"
#include "support/capture_output.h"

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

// What a writer puts on standard output for `descriptor`.
std::string written(void (*writer)(LineWriter&, const char*, size_t), const std::string& descriptor) {
    return captureOutput([&] {
               LineWriter line;
               writer(line, descriptor.data(), descriptor.size());
           })
        .out;
}

TEST(TypeNames, ReadableTypeName) {
    for (const NameCase& c : kReadable) {
        EXPECT_EQ(take(readableTypeName(c.descriptor)), c.expected) << "descriptor '" << c.descriptor << "'";
        EXPECT_EQ(written(writeReadableTypeName, c.descriptor), c.expected)
            << "descriptor '" << c.descriptor << "'";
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
        EXPECT_EQ(written(writeSimpleClassName, c.descriptor), c.expected)
            << "descriptor '" << c.descriptor << "'";
    }
}

// Names longer than the output buffer go out in several runs; the writers
// still give the heap forms' text, and read only the bytes they are given.
TEST(TypeNames, WritersOfNamesLongerThanTheOutputBuffer) {
    const std::string longName = "Lpkg/" + std::string(out::kCapacity, 'a') + "$Inner;";
    const std::string descriptors[] = {
        longName,
        "[[" + longName,
        std::string(out::kCapacity, '[') + "I",
        std::string(out::kCapacity / 2 + 3, '[') + "Lpkg/sub/Name;",
    };
    for (const std::string& d : descriptors) {
        // A copy without a terminator: the writer must stop at its length.
        char* bytes = static_cast<char*>(std::malloc(d.size()));
        ASSERT_NE(bytes, nullptr);
        std::memcpy(bytes, d.data(), d.size());
        const std::string readable = captureOutput([&] {
                                         LineWriter line;
                                         writeReadableTypeName(line, bytes, d.size());
                                     }).out;
        const std::string simple = captureOutput([&] {
                                       LineWriter line;
                                       writeSimpleClassName(line, bytes, d.size());
                                   }).out;
        std::free(bytes);
        EXPECT_EQ(readable, take(readableTypeName(d.c_str()))) << "length " << d.size();
        EXPECT_EQ(simple, take(simpleClassName(d.c_str()))) << "length " << d.size();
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

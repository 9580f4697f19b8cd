// Images for the link-pass tests: a valid two-class image whose ids, data
// items and annotations give every link rule something to check, byte
// helpers to find and rewrite its records, and a runner that verifies a
// (mutated) image in a guarded buffer and returns the result with the log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "support/capture_log.h"
#include "support/guard_page.h"
#include "verify/verify_entry.h"

namespace linktest {

using fixture::AnnotationRecipe;
using fixture::BuiltDex;
using fixture::CodeRecipe;
using fixture::DexRecipe;

constexpr auto err = logError;

inline std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// The lines that follow a refusal inside a link check: the walker's, the
// link pass's and the entry's.
inline std::vector<LogLine> chain(uint32_t item, uint32_t offset, uint16_t section) {
    char type[8];
    std::snprintf(type, sizeof type, "%04x", section);
    return {err("Trouble with item " + std::to_string(item) + " @ offset 0x" + hex(offset) + "\n"),
            err(std::string("Cross-item verify of section type ") + type + " failed\n"),
            err("ERROR: Byte swap + verify failed\n")};
}

inline std::vector<LogLine> operator+(std::vector<LogLine> a, const std::vector<LogLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<LogLine> noMapEntry(uint32_t off, uint16_t expected) {
    return {err("No data map entry found @ 0x" + hex(off) + "; expected " + hex(expected) + "\n")};
}

inline std::vector<LogLine> wrongMapEntry(uint32_t off, uint16_t expected, uint16_t found) {
    return {err("Unexpected data map entry @ 0x" + hex(off) + ": expected " + hex(expected) + ", found " +
                hex(found) + "\n")};
}

struct Outcome {
    int result = -1;
    std::vector<LogLine> lines;
};

// Verifies the image with its last byte just before a guard page.
inline Outcome verifyGuarded(const std::vector<uint8_t>& bytes) {
    Outcome outcome;
    GuardedBuffer buffer(bytes);
    EXPECT_TRUE(buffer.ok());
    if (!buffer.ok()) return outcome;
    CapturedLog log;
    outcome.result = verifyOpenedImage(buffer.data(), buffer.size32());
    outcome.lines = log.lines();
    return outcome;
}

inline AnnotationRecipe marker(const std::string& type) {
    AnnotationRecipe a;
    a.visibility = fixture::kVisibilityRuntime;
    a.type = type;
    return a;
}

inline CodeRecipe returnVoidCode(uint16_t ins) {
    CodeRecipe code;
    code.registersSize = ins == 0 ? 1 : ins;
    code.insSize = ins;
    code.insns = fixture::fixedInsns({0x000e});  // return-void
    return code;
}

// Three classes: two with fields, methods, code, debug information, interfaces,
// static values and annotations of every kind (a class set of two entries,
// field, method and parameter annotations, a parameter without any), a
// method of an array class, a class with class annotations only, and spare strings and prototypes for shorty
// and name mutations.
inline DexRecipe linkRecipe() {
    DexRecipe recipe;
    fixture::ClassRecipe& a = recipe.addClass("LA;");
    a.interfaces = {"LI;", "LJ;", "LK;"};
    a.annotations = {marker("LAnno;"), marker("Ljava/lang/Deprecated;")};
    a.addStaticField("s", "I", ACC_STATIC, fixture::EncodedValue::ofInt(7));
    a.addInstanceField("f", "J").annotations = {marker("LAnno;")};
    a.addDirectMethod("<init>", "()V", ACC_PUBLIC | ACC_CONSTRUCTOR).code = returnVoidCode(1);
    fixture::MethodRecipe& m = a.addVirtualMethod("m", "(I)V", ACC_PUBLIC);
    m.code = returnVoidCode(2);
    m.code->debug = fixture::DebugInfoRecipe{};
    m.code->debug->parameterNames = {std::string("x")};
    m.annotations = {marker("LAnno;")};
    m.parameterAnnotations = {{marker("LAnno;")}};
    fixture::MethodRecipe& n = a.addVirtualMethod("n", "(IJ)V", ACC_PUBLIC);
    n.code = returnVoidCode(4);
    n.parameterAnnotations = {{}, {marker("LAnno;")}};

    fixture::ClassRecipe& b = recipe.addClass("LB;");
    b.annotations = {marker("LAnno;")};
    b.addStaticField("t", "Z", ACC_STATIC).annotations = {marker("LAnno;")};
    b.addDirectMethod("<init>", "()V", ACC_PUBLIC | ACC_CONSTRUCTOR).code = returnVoidCode(1);
    b.addVirtualMethod("p", "(J)V", ACC_PUBLIC).code = returnVoidCode(3);

    // Class annotations only: a directory without members, and no class data.
    recipe.addClass("LD;").annotations = {marker("LAnno;")};

    recipe.addMethodRef("[I", "clone", "()Ljava/lang/Object;");
    recipe.extraProtos = {"(I)I", "(I)[I"};
    recipe.extraTypes = {"[Z"};
    for (const char* s : {"x", "y", "a b", "VV", "EI", "", "ZZ"}) recipe.addString(s);
    return recipe;
}

inline BuiltDex linkImage() { return fixture::buildDex(linkRecipe()); }

// Record offsets of the index tables.
inline uint32_t stringIdOff(const BuiltDex& d, uint32_t i) { return d.stringIdsOff + 4 * i; }
inline uint32_t typeIdOff(const BuiltDex& d, uint32_t i) { return d.typeIdsOff + 4 * i; }
inline uint32_t protoIdOff(const BuiltDex& d, uint32_t i) { return d.protoIdsOff + 12 * i; }
inline uint32_t fieldIdOff(const BuiltDex& d, uint32_t i) { return d.fieldIdsOff + 8 * i; }
inline uint32_t methodIdOff(const BuiltDex& d, uint32_t i) { return d.methodIdsOff + 8 * i; }

// Field offsets inside the records.
namespace cdef {
constexpr uint32_t kClassIdx = 0, kSuperclassIdx = 8, kInterfacesOff = 12, kAnnotationsOff = 20,
                   kClassDataOff = 24, kStaticValuesOff = 28;
}
namespace proto {
constexpr uint32_t kShortyIdx = 0, kReturnTypeIdx = 4, kParametersOff = 8;
}

// An unsigned LEB128 in the image: its value and its length in bytes.
struct Uleb {
    uint32_t value = 0;
    uint32_t length = 0;
};

inline Uleb readUlebAt(const std::vector<uint8_t>& bytes, uint32_t off) {
    Uleb u;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = bytes.at(off + u.length++);
        u.value |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return u;
    }
}

// Rewrites a ULEB128 in place with the same length (padded with
// continuation bytes), so that nothing after it moves.
inline void rewriteUleb(std::vector<uint8_t>& bytes, uint32_t off, uint32_t value) {
    const Uleb old = readUlebAt(bytes, off);
    ASSERT_LT(static_cast<uint64_t>(value), 1ull << (7 * old.length)) << "value does not fit";
    for (uint32_t i = 0; i < old.length; i++) {
        uint8_t b = static_cast<uint8_t>((value >> (7 * i)) & 0x7F);
        if (i + 1 < old.length) b |= 0x80;
        bytes[off + i] = b;
    }
}

// Offsets of the ULEB128 fields of a class_data_item: the member counts,
// then per member its index difference, flags and (methods) code offset.
struct ClassDataFields {
    uint32_t counts[4] = {};
    std::vector<std::vector<uint32_t>> members[4];  // per list, per member: field offsets
};

inline ClassDataFields classDataFields(const std::vector<uint8_t>& bytes, uint32_t off) {
    ClassDataFields f;
    uint32_t pos = off;
    for (uint32_t& count : f.counts) {
        const Uleb u = readUlebAt(bytes, pos);
        count = u.value;
        pos += u.length;
    }
    for (int list = 0; list < 4; list++) {
        const int perMember = list < 2 ? 2 : 3;
        for (uint32_t i = 0; i < f.counts[list]; i++) {
            std::vector<uint32_t> fields;
            for (int k = 0; k < perMember; k++) {
                fields.push_back(pos);
                pos += readUlebAt(bytes, pos).length;
            }
            f.members[list].push_back(fields);
        }
    }
    return f;
}

// Position of `off` among the given item offsets (the walker's item index).
inline uint32_t rankOf(const std::set<uint32_t>& offsets, uint32_t off) {
    EXPECT_TRUE(offsets.count(off) != 0) << "no item at 0x" << hex(off);
    return static_cast<uint32_t>(std::distance(offsets.begin(), offsets.find(off)));
}

inline std::set<uint32_t> classDataItems(const BuiltDex& d) {
    std::set<uint32_t> out;
    for (const auto& c : d.classOffsets) {
        if (c.second.dataOff != 0) out.insert(c.second.dataOff);
    }
    return out;
}

inline std::set<uint32_t> directoryItems(const BuiltDex& d) {
    std::set<uint32_t> out;
    for (const auto& c : d.classOffsets) {
        if (c.second.annotationsOff != 0) out.insert(c.second.annotationsOff);
    }
    return out;
}

// The entries of an annotations directory, as image offsets of each entry.
struct Directory {
    uint32_t classAnnotationsOff = 0;
    std::vector<uint32_t> fieldEntries, methodEntries, parameterEntries;
};

inline Directory directoryAt(const std::vector<uint8_t>& bytes, uint32_t off) {
    Directory dir;
    dir.classAnnotationsOff = fixture::peekU32(bytes, off);
    uint32_t pos = off + 16;
    for (uint32_t i = 0; i < fixture::peekU32(bytes, off + 4); i++, pos += 8) dir.fieldEntries.push_back(pos);
    for (uint32_t i = 0; i < fixture::peekU32(bytes, off + 8); i++, pos += 8)
        dir.methodEntries.push_back(pos);
    for (uint32_t i = 0; i < fixture::peekU32(bytes, off + 12); i++, pos += 8)
        dir.parameterEntries.push_back(pos);
    return dir;
}

// Every annotation_set_item and annotation_set_ref_list of the image,
// found through the directories.
inline void annotationLists(const BuiltDex& d, std::set<uint32_t>* sets, std::set<uint32_t>* refLists) {
    for (uint32_t dirOff : directoryItems(d)) {
        const Directory dir = directoryAt(d.bytes, dirOff);
        if (dir.classAnnotationsOff != 0) sets->insert(dir.classAnnotationsOff);
        for (uint32_t e : dir.fieldEntries) sets->insert(fixture::peekU32(d.bytes, e + 4));
        for (uint32_t e : dir.methodEntries) sets->insert(fixture::peekU32(d.bytes, e + 4));
        for (uint32_t e : dir.parameterEntries) {
            const uint32_t list = fixture::peekU32(d.bytes, e + 4);
            refLists->insert(list);
            for (uint32_t i = 0; i < fixture::peekU32(d.bytes, list); i++) {
                const uint32_t set = fixture::peekU32(d.bytes, list + 4 + 4 * i);
                if (set != 0) sets->insert(set);
            }
        }
    }
}

// Moves the type_ids table in front of the string_ids table (the two are
// adjacent after the header): header offsets, map entries and the tables'
// bytes. The checksum is left to the caller.
inline void putTypeIdsFirst(BuiltDex& d) {
    std::vector<uint8_t>& bytes = d.bytes;
    const uint32_t strings = fixture::peekU32(bytes, fixture::hdr::kStringIdsSize);
    const uint32_t types = fixture::peekU32(bytes, fixture::hdr::kTypeIdsSize);
    ASSERT_EQ(d.typeIdsOff, d.stringIdsOff + 4 * strings);
    const uint32_t start = d.stringIdsOff;
    std::vector<uint8_t> stringTable(bytes.begin() + start, bytes.begin() + start + 4 * strings);
    std::vector<uint8_t> typeTable(bytes.begin() + d.typeIdsOff, bytes.begin() + d.typeIdsOff + 4 * types);
    std::copy(typeTable.begin(), typeTable.end(), bytes.begin() + start);
    std::copy(stringTable.begin(), stringTable.end(), bytes.begin() + start + 4 * types);
    d.typeIdsOff = start;
    d.stringIdsOff = start + 4 * types;
    fixture::pokeU32(bytes, fixture::hdr::kTypeIdsOff, d.typeIdsOff);
    fixture::pokeU32(bytes, fixture::hdr::kStringIdsOff, d.stringIdsOff);
    // The map lists sections by offset: the type_ids entry now comes first.
    const uint32_t entries = fixture::peekU32(bytes, d.mapOff);
    uint32_t stringEntry = 0, typeEntry = 0;
    for (uint32_t i = 0; i < entries; i++) {
        const uint32_t e = d.mapOff + 4 + 12 * i;
        if (fixture::peekU16(bytes, e) == fixture::kMapStringId) stringEntry = e;
        if (fixture::peekU16(bytes, e) == fixture::kMapTypeId) typeEntry = e;
    }
    ASSERT_EQ(typeEntry, stringEntry + 12);
    fixture::pokeU16(bytes, stringEntry, fixture::kMapTypeId);
    fixture::pokeU32(bytes, stringEntry + 4, types);
    fixture::pokeU32(bytes, stringEntry + 8, d.typeIdsOff);
    fixture::pokeU16(bytes, typeEntry, fixture::kMapStringId);
    fixture::pokeU32(bytes, typeEntry + 4, strings);
    fixture::pokeU32(bytes, typeEntry + 8, d.stringIdsOff);
}

}  // namespace linktest

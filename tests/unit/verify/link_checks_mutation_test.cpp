// The link rules on whole images: a valid image is mutated (its checksum
// refixed) and verified in a guarded buffer; each refusal must log exactly
// the rule's line, then the walker's, the link pass's and the entry's lines.
#include <gtest/gtest.h>

#include <functional>

#include "unit/verify/link_checks_test_support.h"

using namespace linktest;
using fixture::peekU32;
using fixture::pokeU16;
using fixture::pokeU32;
using fixture::pokeU8;

namespace {

// Item type codes as the data map stores them. The cases use them twice: as the section code that
// closes a chain of lines, and as the expected and found types of a wrong map entry, where the log
// prints them in hex without a prefix.
constexpr uint16_t kStringIds = 0x0001, kTypeIds = 0x0002, kProtoIds = 0x0003, kFieldIds = 0x0004,
                   kMethodIds = 0x0005, kClassDefs = 0x0006, kTypeList = 0x1001, kRefList = 0x1002,
                   kSet = 0x1003, kClassData = 0x2000, kCode = 0x2001, kStringData = 0x2002,
                   kDebugInfo = 0x2003, kAnnotation = 0x2004, kEncodedArray = 0x2005, kDirectory = 0x2006;

// A mutation of the image; returns the log lines the verifier must give.
using Mutation = std::function<std::vector<LogLine>(BuiltDex&)>;

// The expected lines come from the mutation itself because indexes and offsets are known only once
// the image is built, and some depend on the layout the mutation has just changed.
struct Case {
    std::string name;
    Mutation mutate;
};

// These lookups answer for the image as it was built. After a swap, str(d, "y") still means the
// slot that first held "y", and the expected chains rely on that.
uint32_t str(const BuiltDex& d, const std::string& s) { return d.ids.stringIndex(s); }
uint32_t typ(const BuiltDex& d, const std::string& s) { return d.ids.typeIndex(s); }
uint32_t pro(const BuiltDex& d, const std::string& s) { return d.ids.protoIndex(s); }

// The class must have a definition in the image, as the lookup result is dereferenced at once.
uint32_t classDef(const BuiltDex& d, const std::string& cls) { return *d.classDefIndex(cls); }

// The class annotation set of LA; (two entries: LAnno;, Ljava/lang/Deprecated;).
uint32_t classSetA(const BuiltDex& d) {
    // The directory is read from the current bytes. In the set found here a 4-byte count comes
    // first, so the two entries lie at +4 and +8, the offsets the cases write to.
    return directoryAt(d.bytes, d.annotationsDirectoryOff("LA;")).classAnnotationsOff;
}

// Items in the data area have no index table, so the index the log gives is the item's place among
// its kind. The offsets are gathered in a std::set, which sorts them and drops repeats of a shared
// item. Cases may call this after their mutation as long as they change only a set's entries and
// not where the sets lie.
uint32_t setRank(const BuiltDex& d, uint32_t set) {
    std::set<uint32_t> sets, refLists;
    annotationLists(d, &sets, &refLists);
    return rankOf(sets, set);
}

// Same idea as setRank, but for the reference lists: the same walk fills both collections and only
// the second is ranked.
uint32_t refListRank(const BuiltDex& d, uint32_t list) {
    std::set<uint32_t> sets, refLists;
    annotationLists(d, &sets, &refLists);
    return rankOf(refLists, list);
}

// The lines that follow the rule's own line when a string id is refused: its index, its offset in
// the image and its section code. The helpers below do the same for the other sections, and the
// index must be that of the item where the check stops, which in an order rule is the second of
// the two compared.
std::vector<LogLine> stringChain(const BuiltDex& d, uint32_t idx) {
    return chain(idx, stringIdOff(d, idx), kStringIds);
}
std::vector<LogLine> typeChain(const BuiltDex& d, uint32_t idx) {
    return chain(idx, typeIdOff(d, idx), kTypeIds);
}
std::vector<LogLine> protoChain(const BuiltDex& d, uint32_t idx) {
    return chain(idx, protoIdOff(d, idx), kProtoIds);
}
std::vector<LogLine> fieldChain(const BuiltDex& d, uint32_t idx) {
    return chain(idx, fieldIdOff(d, idx), kFieldIds);
}
std::vector<LogLine> methodChain(const BuiltDex& d, uint32_t idx) {
    return chain(idx, methodIdOff(d, idx), kMethodIds);
}
// The index is the position in the class definition table, not the type index of the class.
std::vector<LogLine> classChain(const BuiltDex& d, const std::string& cls) {
    return chain(classDef(d, cls), d.classDefOff(cls), kClassDefs);
}
// Class data items vary in length, so the index is the rank of this item's offset among all class
// data items.
std::vector<LogLine> classDataChain(const BuiltDex& d, const std::string& cls) {
    return chain(rankOf(classDataItems(d), d.classDataOff(cls)), d.classDataOff(cls), kClassData);
}
std::vector<LogLine> directoryChain(const BuiltDex& d, const std::string& cls) {
    const uint32_t off = d.annotationsDirectoryOff(cls);
    return chain(rankOf(directoryItems(d), off), off, kDirectory);
}

// Only the string index in the prototype is replaced, so the new shorty must already be one of the
// image's strings. Return type and parameter list stay as they were, which lets a case set the
// shorty against them.
void setShorty(BuiltDex& d, const std::string& protoText, const std::string& shorty) {
    pokeU32(d.bytes, protoIdOff(d, pro(d, protoText)) + proto::kShortyIdx, str(d, shorty));
}

// Exchanges two runs of n bytes in place. Callers pass whole records or single fields of equal
// size that do not overlap: 4 bytes for an index or offset, 12 for a prototype, 32 for a class
// definition. at() throws if a run would leave the image.
void swapBytes(std::vector<uint8_t>& bytes, uint32_t a, uint32_t b, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) std::swap(bytes.at(a + i), bytes.at(b + i));
}

// Runs each case on an image of its own and compares the complete log, so a missing line, an extra
// line or a different order fails the case.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no mutation carries over into the next.
        BuiltDex dex = linkImage();
        // The mutation has to run before the checksum is refixed; otherwise the stale checksum
        // could be the reason for the refusal instead of the link rule.
        const std::vector<LogLine> expected = c.mutate(dex);
        fixture::refixChecksum(dex.bytes);
        const Outcome outcome = verifyGuarded(dex.bytes);
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.lines, expected);
    }
}

// The base for the cases below: since the unchanged image passes without a line, whatever they log
// comes from their mutation.
TEST(LinkChecksImage, ValidImageVerifiesSilently) {
    BuiltDex dex = linkImage();
    const Outcome outcome = verifyGuarded(dex.bytes);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.lines, std::vector<LogLine>{});
}

TEST(LinkChecksImage, StringIds) {
    runCases({
        {"texts out of order",
         [](BuiltDex& d) {
             // Only the 4-byte data offsets change places. The slot of "x" now leads to 'y' and
             // still sorts after its predecessor; the next slot leads to 'x', so the refusal falls
             // on the index that "y" had.
             swapBytes(d.bytes, stringIdOff(d, str(d, "x")), stringIdOff(d, str(d, "y")), 4);
             return std::vector<LogLine>{err("Out-of-order string_ids: 'y' then 'x'\n")} +
                    stringChain(d, str(d, "y"));
         }},
        {"the same text twice, separate data",
         [](BuiltDex& d) {
             // The text starts after a one-byte length, hence + 1. The two ids keep separate data
             // items but now hold equal texts, which the order rule refuses because it asks for
             // strictly rising texts.
             pokeU8(d.bytes, d.stringDataOff("y") + 1, 'x');
             return std::vector<LogLine>{err("Out-of-order string_ids: 'x' then 'x'\n")} +
                    stringChain(d, str(d, "y"));
         }},
        {"data offset 0",
         [](BuiltDex& d) {
             // Zero does not mean "no string" here: it is looked up in the data map like any other
             // offset and no item starts there.
             pokeU32(d.bytes, stringIdOff(d, str(d, "x")), 0);
             return noMapEntry(0, kStringData) + stringChain(d, str(d, "x"));
         }},
        {"data offset of a type list",
         [](BuiltDex& d) {
             const uint32_t list = d.interfacesOff("LA;");
             pokeU32(d.bytes, stringIdOff(d, str(d, "x")), list);
             return wrongMapEntry(list, kStringData, kTypeList) + stringChain(d, str(d, "x"));
         }},
        {"data offset inside a string data item",
         [](BuiltDex& d) {
             // One byte past the start is the first letter of the text. The data map is asked for
             // the exact start of an item, so an offset within one counts as no entry.
             const uint32_t inside = d.stringDataOff("a b") + 1;
             pokeU32(d.bytes, stringIdOff(d, str(d, "x")), inside);
             return noMapEntry(inside, kStringData) + stringChain(d, str(d, "x"));
         }},
    });
}

TEST(LinkChecksImage, TypeIds) {
    runCases({
        {"descriptor index repeated",
         [](BuiltDex& d) {
             // Type ids are ordered by string index, and the line shows those indexes, not the
             // texts. Type 0 holds index 3, so the copy gives 0x3 twice, and equal is refused just
             // like lower.
             pokeU32(d.bytes, typeIdOff(d, 1), peekU32(d.bytes, typeIdOff(d, 0)));
             return std::vector<LogLine>{err("Out-of-order type_ids: 0x3 then 0x3\n")} + typeChain(d, 1);
         }},
        {"descriptor index going down",
         [](BuiltDex& d) {
             // Types 3 and 4 hold string indexes 8 and 9. After the swap type 3 holds 9, which
             // still rises, and type 4 holds 8, so the refusal is at type 4.
             swapBytes(d.bytes, typeIdOff(d, 3), typeIdOff(d, 4), 4);
             return std::vector<LogLine>{err("Out-of-order type_ids: 0x9 then 0x8\n")} + typeChain(d, 4);
         }},
        {"array of void",
         [](BuiltDex& d) {
             // Byte 0 is the length and byte 1 the '[', so + 2 is the element letter. The string
             // ids are checked first here, so the changed text must still sort between its
             // neighbours for the type rule to be the one that speaks.
             pokeU8(d.bytes, d.stringDataOff("[Z") + 2, 'V');
             return std::vector<LogLine>{err("Invalid type descriptor: '[V'\n")} + typeChain(d, typ(d, "[Z"));
         }},
        {"empty descriptor",
         [](BuiltDex& d) {
             // Type 0 has no predecessor, so the order rule has nothing to compare and only the
             // descriptor rule can refuse the empty text.
             pokeU32(d.bytes, typeIdOff(d, 0), str(d, ""));
             return std::vector<LogLine>{err("Invalid type descriptor: ''\n")} + typeChain(d, 0);
         }},
        {"type ids before string ids, a descriptor's data offset near 4 GiB",
         [](BuiltDex& d) {
             // With the string ids first, their own check would stop at the bad offset. Putting
             // the type ids first makes the type check the one that follows it. The rearranging
             // comes before any offset is taken, so the offsets below are asked of the new layout.
             putTypeIdsFirst(d);
             pokeU32(d.bytes, stringIdOff(d, str(d, "I")), 0xffffff00);
             return noMapEntry(0xffffff00, kStringData) + typeChain(d, 0);
         }},
        {"type ids before string ids, a descriptor's data offset 0",
         [](BuiltDex& d) {
             putTypeIdsFirst(d);
             pokeU32(d.bytes, stringIdOff(d, str(d, "LA;")), 0);
             return noMapEntry(0, kStringData) + typeChain(d, typ(d, "LA;"));
         }},
    });
}

TEST(LinkChecksImage, ProtoIds) {
    runCases({
        {"shorty too long",
         [](BuiltDex& d) {
             setShorty(d, "()V", "VI");
             return std::vector<LogLine>{err("Shorty is too long\n")} + protoChain(d, pro(d, "()V"));
         }},
        {"shorty too short",
         [](BuiltDex& d) {
             setShorty(d, "(I)V", "V");
             return std::vector<LogLine>{err("Shorty is too short\n")} + protoChain(d, pro(d, "(I)V"));
         }},
        {"void parameter",
         [](BuiltDex& d) {
             // The second V stands for a parameter of type I. The line is about void and not about
             // a mismatch of 'V' and 'I', so void in a parameter place is refused before the
             // descriptor is compared.
             setShorty(d, "(I)V", "VV");
             return std::vector<LogLine>{err("Invalid use of void\n")} + protoChain(d, pro(d, "(I)V"));
         }},
        {"primitive shorty for an array return",
         [](BuiltDex& d) {
             setShorty(d, "(I)[I", "II");
             return std::vector<LogLine>{err("Shorty vs. primitive type mismatch: 'I', '[I'\n")} +
                    protoChain(d, pro(d, "(I)[I"));
         }},
        {"reference shorty for a primitive return",
         [](BuiltDex& d) {
             setShorty(d, "(I)I", "LI");
             return std::vector<LogLine>{err("Shorty vs. type mismatch: 'L', 'I'\n")} +
                    protoChain(d, pro(d, "(I)I"));
         }},
        {"primitive parameter mismatch",
         [](BuiltDex& d) {
             setShorty(d, "(J)V", "VI");
             return std::vector<LogLine>{err("Shorty vs. primitive type mismatch: 'I', 'J'\n")} +
                    protoChain(d, pro(d, "(J)V"));
         }},
        {"letter that is no shorty",
         [](BuiltDex& d) {
             setShorty(d, "(I)I", "EI");
             return std::vector<LogLine>{err("Bogus shorty: 'E'\n")} + protoChain(d, pro(d, "(I)I"));
         }},
        {"empty shorty (its zero character shown as \\0)",
         [](BuiltDex& d) {
             // The return letter is read before any length is considered. In an empty text that is
             // the terminating zero, so it is refused as a letter and not as a shorty that is too
             // short.
             setShorty(d, "(I)I", "");
             return std::vector<LogLine>{err("Bogus shorty: '\\0'\n")} + protoChain(d, pro(d, "(I)I"));
         }},
        {"longer parameter list first",
         [](BuiltDex& d) {
             // Both prototypes return V, so their parameters decide. After the swap of the 12-byte
             // records (IJ) precedes (I): the first entries are equal and the second list ends
             // first, which counts as lower. The refusal falls on the later slot.
             const uint32_t one = protoIdOff(d, pro(d, "(I)V"));
             const uint32_t two = protoIdOff(d, pro(d, "(IJ)V"));
             swapBytes(d.bytes, one, two, 12);
             return std::vector<LogLine>{err("Out-of-order proto_id arguments\n")} +
                    protoChain(d, pro(d, "(IJ)V"));
         }},
        {"identical parameter lists",
         [](BuiltDex& d) {
             // The prototype takes over the list (I), and its shorty becomes VI to fit that list.
             // Without the second change a shorty mismatch could be reported in place of the
             // order.
             const uint32_t j = protoIdOff(d, pro(d, "(J)V"));
             pokeU32(d.bytes, j + proto::kParametersOff, d.protoParametersOff("(I)V"));
             setShorty(d, "(J)V", "VI");
             return std::vector<LogLine>{err("Out-of-order proto_id arguments\n")} +
                    protoChain(d, pro(d, "(J)V"));
         }},
        {"lower return type after a higher one",
         [](BuiltDex& d) {
             swapBytes(d.bytes, protoIdOff(d, pro(d, "(J)V")), protoIdOff(d, pro(d, "(I)[I")), 12);
             return std::vector<LogLine>{err("Out-of-order proto_id return types\n")} +
                    protoChain(d, pro(d, "(I)[I"));
         }},
        {"parameter list of the wrong item type",
         [](BuiltDex& d) {
             const uint32_t set = classSetA(d);
             pokeU32(d.bytes, protoIdOff(d, pro(d, "(I)V")) + proto::kParametersOff, set);
             return wrongMapEntry(set, kTypeList, kSet) + protoChain(d, pro(d, "(I)V"));
         }},
    });
}

TEST(LinkChecksImage, FieldAndMethodIds) {
    runCases({
        {"field of an array class",
         [](BuiltDex& d) {
             // A field id is 8 bytes: class index in the first two, type index at + 2 and name
             // index at + 4. Field 0 is used because it has no predecessor whose order could
             // matter.
             pokeU16(d.bytes, fieldIdOff(d, 0), static_cast<uint16_t>(typ(d, "[I")));
             return std::vector<LogLine>{err("Invalid descriptor for class_idx: '[I'\n")} + fieldChain(d, 0);
         }},
        {"void field",
         [](BuiltDex& d) {
             pokeU16(d.bytes, fieldIdOff(d, 1) + 2, static_cast<uint16_t>(typ(d, "V")));
             return std::vector<LogLine>{err("Invalid descriptor for type_idx: 'V'\n")} + fieldChain(d, 1);
         }},
        {"field name with a space",
         [](BuiltDex& d) {
             // "a b" also sorts before f, the name of field 0 in the same class, so the order is
             // broken too. The expected line shows that the name is tested before the order.
             pokeU32(d.bytes, fieldIdOff(d, 1) + 4, str(d, "a b"));
             return std::vector<LogLine>{err("Invalid name: 'a b'\n")} + fieldChain(d, 1);
         }},
        {"two equal field ids",
         [](BuiltDex& d) {
             // All 8 bytes are copied, so class, name and type are equal; the order of ids must
             // rise strictly, so a repeat is refused.
             for (uint32_t i = 0; i < 8; i++) {
                 pokeU8(d.bytes, fieldIdOff(d, 1) + i, d.bytes[fieldIdOff(d, 0) + i]);
             }
             return std::vector<LogLine>{err("Out-of-order field_ids\n")} + fieldChain(d, 1);
         }},
        {"field ids by type within the same class and name",
         [](BuiltDex& d) {
             // LA;.s:I becomes LA;.f:I, right after LA;.f:J: same class and name, lower type.
             pokeU32(d.bytes, fieldIdOff(d, 1) + 4, str(d, "f"));
             pokeU16(d.bytes, fieldIdOff(d, 1) + 2, static_cast<uint16_t>(typ(d, "I")));
             return std::vector<LogLine>{err("Out-of-order field_ids\n")} + fieldChain(d, 1);
         }},
        {"method of a primitive class",
         [](BuiltDex& d) {
             pokeU16(d.bytes, methodIdOff(d, 0), static_cast<uint16_t>(typ(d, "I")));
             return std::vector<LogLine>{err("Invalid descriptor for class_idx: 'I'\n")} + methodChain(d, 0);
         }},
        {"method name with a space",
         [](BuiltDex& d) {
             pokeU32(d.bytes, methodIdOff(d, 1) + 4, str(d, "a b"));
             return std::vector<LogLine>{err("Invalid name: 'a b'\n")} + methodChain(d, 1);
         }},
        {"method names out of index order",
         [](BuiltDex& d) {
             // Methods 1 and 2 are m and n of the same class. Only their name indexes are
             // exchanged, so method 1 becomes n and method 2 becomes m, and the order falls at
             // method 2.
             swapBytes(d.bytes, methodIdOff(d, 1) + 4, methodIdOff(d, 2) + 4, 4);
             return std::vector<LogLine>{err("Out-of-order method_ids\n")} + methodChain(d, 2);
         }},
    });
}

TEST(LinkChecksImage, ClassDefs) {
    runCases({
        {"second definition of a class",
         [](BuiltDex& d) {
             // The definition of LA; itself is untouched and passes; the later one that names the
             // same type is refused, so the chain is that of LB;'s slot.
             pokeU32(d.bytes, d.classDefOff("LB;") + cdef::kClassIdx, typ(d, "LA;"));
             return std::vector<LogLine>{err("Duplicate class definition: 'LA;'\n")} + classChain(d, "LB;");
         }},
        {"array class",
         [](BuiltDex& d) {
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kClassIdx, typ(d, "[I"));
             return std::vector<LogLine>{err("Invalid class: '[I'\n")} + classChain(d, "LA;");
         }},
        {"primitive superclass",
         [](BuiltDex& d) {
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kSuperclassIdx, typ(d, "I"));
             return std::vector<LogLine>{err("Invalid superclass: 'I'\n")} + classChain(d, "LA;");
         }},
        {"interface listed twice",
         [](BuiltDex& d) {
             // A type list is a 4-byte count followed by 2-byte type indexes, so + 4 + 4 is the
             // third entry.
             pokeU16(d.bytes, d.interfacesOff("LA;") + 4 + 4, static_cast<uint16_t>(typ(d, "LI;")));
             return std::vector<LogLine>{err("Duplicate interface: 'LI;'\n")} + classChain(d, "LA;");
         }},
        {"invalid interface reported before a repeat",
         [](BuiltDex& d) {
             // Second and third entry are both spoiled, yet one line is expected: the check stops
             // at its first refusal, and that is the primitive type.
             pokeU16(d.bytes, d.interfacesOff("LA;") + 4 + 2, static_cast<uint16_t>(typ(d, "I")));
             pokeU16(d.bytes, d.interfacesOff("LA;") + 4 + 4, static_cast<uint16_t>(typ(d, "LI;")));
             return std::vector<LogLine>{err("Invalid interface: 'I'\n")} + classChain(d, "LA;");
         }},
        {"interface list pointing at an annotation set",
         [](BuiltDex& d) {
             const uint32_t set = classSetA(d);
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kInterfacesOff, set);
             return wrongMapEntry(set, kTypeList, kSet) + classChain(d, "LA;");
         }},
        {"static values at an annotation, before the superclass is looked at",
         [](BuiltDex& d) {
             // Two rules are broken at once to fix their order: only the offset's line may appear,
             // so the superclass must not be looked at before the static values offset has been
             // confirmed.
             const uint32_t annotation = peekU32(d.bytes, classSetA(d) + 4);
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kStaticValuesOff, annotation);
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kSuperclassIdx, typ(d, "I"));
             return wrongMapEntry(annotation, kEncodedArray, kAnnotation) + classChain(d, "LA;");
         }},
        {"class data offset at a code item",
         [](BuiltDex& d) {
             const uint32_t code = d.codeOff("LA;", "<init>", "()V");
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kClassDataOff, code);
             return wrongMapEntry(code, kClassData, kCode) + classChain(d, "LA;");
         }},
        {"annotations offset at an annotation set",
         [](BuiltDex& d) {
             const uint32_t set = classSetA(d);
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kAnnotationsOff, set);
             return wrongMapEntry(set, kDirectory, kSet) + classChain(d, "LA;");
         }},
        {"class data of another class",
         [](BuiltDex& d) {
             // The offset passes the data map, since a class data item does start there. What
             // gives it away is its members, which belong to LB; and not to the class being
             // defined.
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kClassDataOff, d.classDataOff("LB;"));
             return std::vector<LogLine>{err("Invalid class_data_item\n")} + classChain(d, "LA;");
         }},
        {"first static field owned by another class",
         [](BuiltDex& d) {
             // LA;'s static field s (field 1, difference 1) becomes LB;.t (field 2).
             const ClassDataFields f = classDataFields(d.bytes, d.classDataOff("LA;"));
             rewriteUleb(d.bytes, f.members[0][0][0], 2);
             return std::vector<LogLine>{err("Invalid class_data_item\n")} + classChain(d, "LA;");
         }},
        {"annotations directory of another class",
         [](BuiltDex& d) {
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kAnnotationsOff, d.annotationsDirectoryOff("LB;"));
             return std::vector<LogLine>{err("Invalid annotations_directory_item\n")} + classChain(d, "LA;");
         }},
    });
}

TEST(LinkChecksImage, DataItems) {
    runCases({
        {"code offset at debug information",
         [](BuiltDex& d) {
             // The indexes of members are group, position and value. Group 3 holds the virtual
             // methods, and value 2 of a method is its code offset, so this redirects the code of
             // m.
             const ClassDataFields f = classDataFields(d.bytes, d.classDataOff("LA;"));
             const uint32_t debug = d.debugInfoOff("LA;", "m", "(I)V");
             rewriteUleb(d.bytes, f.members[3][0][2], debug);
             return wrongMapEntry(debug, kCode, kDebugInfo) + classDataChain(d, "LA;");
         }},
        {"last method of another class (no line of its own)",
         [](BuiltDex& d) {
             // LA;.n (method 2, difference 1 after m) becomes LB;.p (method 4).
             const ClassDataFields f = classDataFields(d.bytes, d.classDataOff("LA;"));
             // Method indexes are stored as differences: m is 1, and 1 + 3 gives 4. The first
             // method still belongs to LA;, so the class definition passes and it is the class
             // data's own check that refuses.
             rewriteUleb(d.bytes, f.members[3][1][0], 3);
             return classDataChain(d, "LA;");
         }},
        {"annotation set entry types repeated",
         [](BuiltDex& d) {
             // Both entries now name one annotation, hence one type, and entry types must rise
             // strictly.
             const uint32_t set = classSetA(d);
             pokeU32(d.bytes, set + 8, peekU32(d.bytes, set + 4));
             const std::string t = hex(typ(d, "LAnno;"));
             return std::vector<LogLine>{err("Out-of-order entry types: 0x" + t + " then 0x" + t + "\n")} +
                    chain(setRank(d, set), set, kSet);
         }},
        {"annotation set entry types going down",
         [](BuiltDex& d) {
             const uint32_t set = classSetA(d);
             swapBytes(d.bytes, set + 4, set + 8, 4);
             return std::vector<LogLine>{err("Out-of-order entry types: 0x" +
                                             hex(typ(d, "Ljava/lang/Deprecated;")) + " then 0x" +
                                             hex(typ(d, "LAnno;")) + "\n")} +
                    chain(setRank(d, set), set, kSet);
         }},
        {"annotation set entry at string data",
         [](BuiltDex& d) {
             const uint32_t set = classSetA(d);
             const uint32_t text = d.stringDataOff("x");
             pokeU32(d.bytes, set + 8, text);
             return wrongMapEntry(text, kAnnotation, kStringData) + chain(setRank(d, set), set, kSet);
         }},
        {"reference list entry at an annotation",
         [](BuiltDex& d) {
             // A parameter entry is a method index followed by the offset of its reference list at
             // + 4. In that list + 4 is the first entry, whose zero is accepted, and + 8 the
             // second, so the refusal comes from the changed entry.
             const Directory dir = directoryAt(d.bytes, d.annotationsDirectoryOff("LA;"));
             const uint32_t list = peekU32(d.bytes, dir.parameterEntries[1] + 4);  // n's, entries (0, set)
             const uint32_t annotation = peekU32(d.bytes, classSetA(d) + 4);
             pokeU32(d.bytes, list + 8, annotation);
             return wrongMapEntry(annotation, kSet, kAnnotation) +
                    chain(refListRank(d, list), list, kRefList);
         }},
        {"directory field entry without annotations",
         [](BuiltDex& d) {
             // A zero entry is allowed within sets and reference lists, but a field listed in a
             // directory must have a set: its zero is looked up in the data map and not found.
             const Directory dir = directoryAt(d.bytes, d.annotationsDirectoryOff("LA;"));
             pokeU32(d.bytes, dir.fieldEntries[0] + 4, 0);
             return noMapEntry(0, kSet) + directoryChain(d, "LA;");
         }},
        {"directory parameter entry at an annotation set",
         [](BuiltDex& d) {
             const Directory dir = directoryAt(d.bytes, d.annotationsDirectoryOff("LA;"));
             const uint32_t set = classSetA(d);
             pokeU32(d.bytes, dir.parameterEntries[0] + 4, set);
             return wrongMapEntry(set, kRefList, kSet) + directoryChain(d, "LA;");
         }},
        {"directory class annotations at an annotation",
         [](BuiltDex& d) {
             // The class annotations offset is the first value of the directory, so it is written
             // at the directory's own offset.
             const uint32_t dirOff = d.annotationsDirectoryOff("LA;");
             const uint32_t annotation = peekU32(d.bytes, classSetA(d) + 4);
             pokeU32(d.bytes, dirOff, annotation);
             return wrongMapEntry(annotation, kSet, kAnnotation) + directoryChain(d, "LA;");
         }},
        {"directory method entry of another class (no line of its own)",
         [](BuiltDex& d) {
             // Only the method index of the entry changes; its annotation set stays valid. The
             // refusal is therefore about the owner, and it shows in the log only through the
             // directory's chain.
             const Directory dir = directoryAt(d.bytes, d.annotationsDirectoryOff("LA;"));
             pokeU32(d.bytes, dir.methodEntries[0], d.ids.methodIndex("LB;", "p", "(J)V"));
             return directoryChain(d, "LA;");
         }},
    });
}

// Layouts and values the rules leave alone.
TEST(LinkChecksImage, AcceptedVariants) {
    // Each change comes close to one that is refused above, and must give result 0 with an empty
    // log. They keep the rules from being made stricter than they are.
    const std::vector<std::pair<std::string, std::function<void(BuiltDex&)>>> variants = {
        {"type ids before string ids", [](BuiltDex& d) { putTypeIdsFirst(d); }},
        {"annotation set whose first entry is 0", [](BuiltDex& d) { pokeU32(d.bytes, classSetA(d) + 4, 0); }},
        {"annotation set whose last entry is 0", [](BuiltDex& d) { pokeU32(d.bytes, classSetA(d) + 8, 0); }},
        {"class that is its own superclass",
         [](BuiltDex& d) { pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kSuperclassIdx, typ(d, "LA;")); }},
        {"class without superclass",
         [](BuiltDex& d) { pokeU32(d.bytes, d.classDefOff("LB;") + cdef::kSuperclassIdx, kNoIndex); }},
        {"directory without members shared with another class",
         [](BuiltDex& d) {
             // A directory without member entries names no owner, so nothing contradicts LA;.
             // Pointing at LB;'s directory, which has members, is refused in the class definition
             // cases.
             pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kAnnotationsOff, d.annotationsDirectoryOff("LD;"));
         }},
        {"class definitions in the other order",
         [](BuiltDex& d) { swapBytes(d.bytes, d.classDefOff("LA;"), d.classDefOff("LB;"), 32); }},
        {"field names out of text order but in index order",
         [](BuiltDex& d) {
             // LA;.f and LA;.s take the names y and x: index order still holds.
             pokeU32(d.bytes, fieldIdOff(d, 0) + 4, str(d, "x"));
             pokeU32(d.bytes, fieldIdOff(d, 1) + 4, str(d, "y"));
         }},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.first);
        BuiltDex dex = linkImage();
        v.second(dex);
        fixture::refixChecksum(dex.bytes);
        const Outcome outcome = verifyGuarded(dex.bytes);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.lines, std::vector<LogLine>{});
    }
}

TEST(LinkChecksImage, SuperclassDefinedAfterItsSubclass) {
    // LC; extends LA;, so both the class and its superclass are defined in this image.
    DexRecipe recipe = linkRecipe();
    recipe.addClass("LC;", ACC_PUBLIC, std::string("LA;"));
    BuiltDex dex = fixture::buildDex(recipe);
    // The builder has to place LA; first; if it did not, the swap below would put the superclass
    // in front and the test would no longer show what it is for.
    ASSERT_LT(*dex.classDefIndex("LA;"), *dex.classDefIndex("LC;"));
    // Whole 32-byte records change places, so each definition keeps its own offsets and only the
    // order in the table differs. The verifier must accept a subclass that comes first.
    swapBytes(dex.bytes, dex.classDefOff("LA;"), dex.classDefOff("LC;"), 32);
    fixture::refixChecksum(dex.bytes);
    const Outcome outcome = verifyGuarded(dex.bytes);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.lines, std::vector<LogLine>{});
}

}  // namespace

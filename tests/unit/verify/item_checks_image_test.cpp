// The item checks inside the whole verifier: two valid images that exercise
// every item kind verify without a log line, single mutations of them are
// refused with the check's line and the walker's, pass's and entry's lines,
// and every data item cut at every byte is refused or accepted without a
// read past the image end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include <unistd.h>

#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "core/leb128.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "support/run_process.h"
#include "unit/verify/item_checks_test_support.h"
#include "verify/verify_entry.h"

using namespace itemtest;
using fixture::BuiltDex;
using fixture::EncodedValue;

namespace {

// Builds two valid images, changes copies of them at located offsets and compares the verifier's
// result and complete log with the expected lines. Offsets come from the builder's lookups, and
// the index an item has in its section comes from walking that section with the same checks the
// verifier is tested on. Every mutation is followed by a checksum repair, so that the refusal
// comes from the changed item. The cut tests shorten an image instead, first calling one check on
// a guarded prefix, then running the whole verifier on an image whose last section is truncated.
// Both images are built once and shared, so tests must change copies.
const char kFlags[] = "Lorg/sample/Flags;";
const char kValues[] = "Lorg/sample/Values;";
const char kInfo[] = "Lcom/example/Info;";

// The rich example plus what it lacks: values of every type (an eight-byte
// long, null, nested arrays, a nested annotation), an annotation set of two
// types, directories with two field and two parameter entries, a parameter
// reference list with an empty set, two tries sharing one handler, an
// (I[JLB;) prototype, flags 0x121 and 0x20001, and texts with e acute,
// U+0800, a surrogate pair and an embedded U+0000.
fixture::DexRecipe fullRecipe() {
    fixture::DexRecipe recipe = fixture::richRecipe();
    recipe.addString("\xC3\xA9t\xC3\xA9");
    recipe.addString("\xE0\xA0\x80");
    recipe.addString("\xED\xA0\xBD\xED\xB8\x80");
    // C0 80 is the two-byte form of U+0000, so the text contains no zero byte that could be taken
    // for its terminator.
    recipe.addString("a\xC0\x80z");

    // References returned by the add calls are finished with before the next add of the same kind,
    // so nothing here depends on them surviving it.
    fixture::ClassRecipe& flags =
        recipe.addClass(kFlags, ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT | ACC_ANNOTATION);
    flags.interfaces = {"Ljava/lang/annotation/Annotation;"};
    // These two methods supply the element names that the annotation mutations look for: alpha
    // first, then beta.
    flags.addVirtualMethod("alpha", "()Z", ACC_PUBLIC | ACC_ABSTRACT);
    flags.addVirtualMethod("beta", "()Z", ACC_PUBLIC | ACC_ABSTRACT);

    fixture::ClassRecipe& c = recipe.addClass(kValues, ACC_PUBLIC);
    c.sourceFile = "Values.java";
    // The top byte is not zero, so the value needs all eight payload bytes.
    c.addStaticField("a0Long", "J", ACC_STATIC, EncodedValue::ofLong(0x0102030405060708LL));
    c.addStaticField("a1Null", "Ljava/lang/Object;", ACC_STATIC, EncodedValue::ofNull());
    c.addStaticField("a2False", "Z", ACC_STATIC, EncodedValue::ofBoolean(false));
    c.addStaticField("a3Nested", "[[I", ACC_STATIC,
                     EncodedValue::ofArray(
                         {EncodedValue::ofArray({EncodedValue::ofInt(-1), EncodedValue::ofArray({})}),
                          EncodedValue::ofString("\xE0\xA0\x80"), EncodedValue::ofType("Lorg/sample/Prims;"),
                          EncodedValue::ofField("Lorg/sample/Prims;", "sInt", "I"),
                          EncodedValue::ofMethod("Lorg/sample/Prims;", "sum", "([I)I"),
                          EncodedValue::ofEnum("Lorg/sample/Color;", "RED", "Lorg/sample/Color;")}));
    c.addStaticField("a4Char", "C", ACC_STATIC, EncodedValue::ofChar(0xFFFF));
    c.addStaticField("a5Short", "S", ACC_STATIC, EncodedValue::ofShort(-2));
    c.addStaticField("a6Double", "D", ACC_STATIC, EncodedValue::ofDouble(-0.1));

    fixture::AnnotationRecipe flagsAnn{
        fixture::kVisibilityRuntime,
        kFlags,
        {{"alpha", EncodedValue::ofBoolean(true)}, {"beta", EncodedValue::ofBoolean(false)}}};
    fixture::AnnotationRecipe inner{
        fixture::kVisibilityBuild, kInfo, {{"value", EncodedValue::ofString("inner")}}};
    fixture::AnnotationRecipe outer{fixture::kVisibilityBuild,
                                    kInfo,
                                    {{"value", EncodedValue::ofAnnotation(inner)},
                                     {"level", EncodedValue::ofArray({EncodedValue::ofAnnotation(inner),
                                                                      EncodedValue::ofAnnotation(inner)})}}};
    // Two annotations on the class give its set two entries; classAnnotationOff picks between them
    // by type.
    c.annotations = {flagsAnn, outer};

    fixture::FieldRecipe& f1 = c.addInstanceField("b1", "I", ACC_PUBLIC);
    f1.annotations = {flagsAnn};
    fixture::FieldRecipe& f2 = c.addInstanceField("b2", "I", ACC_PUBLIC);
    // The second annotated field gives the directory its second field entry, without which the
    // order mutations would have nothing to compare.
    f2.annotations = {flagsAnn};

    fixture::MethodRecipe& p1 = c.addVirtualMethod("c1", "(I[JLcom/example/Base;)V", ACC_PUBLIC);
    p1.code = fixture::CodeRecipe{};
    p1.code->registersSize = 5;
    // The four incoming registers are this, the int, the array and the object; one more is a
    // local.
    p1.code->insSize = 4;
    p1.code->insns = fixture::fixedInsns(fixture::op::returnVoid());
    // One list per parameter; the empty middle one becomes the empty set in the reference list.
    p1.parameterAnnotations = {{flagsAnn}, {}, {inner}};
    fixture::MethodRecipe& p2 = c.addVirtualMethod("c2", "(I)V", ACC_PUBLIC | 0x20000);
    p2.code = fixture::CodeRecipe{};
    p2.code->registersSize = 2;
    p2.code->insSize = 2;
    p2.code->insns = fixture::fixedInsns(fixture::op::returnVoid());
    // This is the second method with parameter annotations, which the swapped-entries mutation
    // needs.
    p2.parameterAnnotations = {{flagsAnn}};
    c.addVirtualMethod("c3", "()V", ACC_PUBLIC | ACC_SYNCHRONIZED | ACC_NATIVE);

    // Odd instruction count, two tries with the same catch list.
    fixture::MethodRecipe& shared = c.addDirectMethod("shared", "()V", ACC_STATIC);
    shared.code = fixture::CodeRecipe{};
    fixture::CodeRecipe& code = *shared.code;
    code.registersSize = 2;
    // Each instruction is one code unit, so the addresses are 0 to 4 and the count is 5. The odd
    // count forces two padding bytes before the tries.
    code.insns =
        fixture::fixedInsns(fixture::insns({fixture::op::nop(), fixture::op::nop(), fixture::op::returnVoid(),
                                            fixture::op::moveException(0), fixture::op::returnVoid()}));
    // The ranges 0..1 and 1..2 touch but do not overlap. Both tries catch at 3 and have their
    // catch-all at 4, and the image stores that list once.
    code.tries = {fixture::TryRecipe{0, 1, {{"Ljava/lang/RuntimeException;", 3}}, 4u},
                  fixture::TryRecipe{1, 1, {{"Ljava/lang/RuntimeException;", 3}}, 4u}};
    code.debug =
        fixture::DebugInfoRecipe{7,
                                 {},
                                 {fixture::DebugOp::startLocal(0, std::nullopt, std::nullopt),
                                  fixture::DebugOp::setFile(std::nullopt), fixture::DebugOp::special(0xFF)}};
    return recipe;
}

const BuiltDex& hello() {
    // Built on the first call and kept for the whole run, so Mutation rows can hold a pointer to
    // it.
    static const BuiltDex dex = fixture::helloImage();
    return dex;
}

const BuiltDex& full() {
    static const BuiltDex dex = fixture::buildDex(fullRecipe());
    return dex;
}

struct Verdict {
    // 0 for an accepted image, 1 for a refused one.
    int result;
    std::vector<LogLine> lines;
};

// Takes its bytes by value, so a shared image passed in is not touched. The capture lives only for
// this call, and its lines are copied out before it ends.
Verdict verify(std::vector<uint8_t> bytes) {
    CapturedLog log;
    int result = verifyOpenedImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return {result, log.lines()};
}

// Check and alignment of each data section, for finding an item's index.
struct SectionCheck {
    uint16_t type;
    // Returns the address just past the item, or null when it refuses.
    ItemCallback check;
    // Must be a power of two, because itemOffsets rounds with a bit mask.
    uint32_t align;
};

// The cut tests loop over this table, so a section kind without a row is not cut at all.
// ValidImagesVerifySilently makes sure that the full image has a section for every row.
const SectionCheck kDataChecks[] = {
    {fixture::kMapTypeList, itemCheckTypeList, 4},
    {fixture::kMapAnnotationSetRefList, itemCheckAnnotationSetRefList, 4},
    {fixture::kMapAnnotationSet, itemCheckAnnotationSet, 4},
    {fixture::kMapClassData, itemCheckClassData, 1},
    {fixture::kMapCode, itemCheckCode, 4},
    {fixture::kMapStringData, itemCheckStringData, 1},
    {fixture::kMapDebugInfo, itemCheckDebugInfo, 1},
    {fixture::kMapAnnotation, itemCheckAnnotation, 1},
    {fixture::kMapEncodedArray, itemCheckEncodedArrayItem, 1},
    {fixture::kMapAnnotationsDirectory, itemCheckAnnotationsDirectory, 4},
};

const SectionCheck* dataCheck(uint16_t type) {
    for (const SectionCheck& s : kDataChecks) {
        if (s.type == type) return &s;
    }
    // itemOffsets turns this null into a test failure; the alignment test uses the result directly
    // and asks for two kinds the table holds.
    return nullptr;
}

// The state points into the vector, which must outlive it and must not be resized meanwhile. The
// bytes must also start with a whole header, since it is decoded here.
SwapVerifyState stateOver(const std::vector<uint8_t>& bytes) {
    SwapVerifyState state{};
    state.imageBegin = bytes.data();
    state.imageLimit = bytes.data() + bytes.size();
    state.imageLength = static_cast<uint32_t>(bytes.size());
    state.pHeader = bytes.data();
    state.header = decodeHeader(bytes.data());
    return state;
}

// The returned pointer belongs to the image's own map and is null when the section is missing.
const fixture::MapEntry* mapEntry(const BuiltDex& dex, uint16_t type) {
    for (const fixture::MapEntry& e : dex.map) {
        if (e.type == type) return &e;
    }
    return nullptr;
}

// Offsets of every item of a data section of the valid image, in walk order,
// plus the section's end.
std::vector<uint32_t> itemOffsets(const BuiltDex& dex, uint16_t type) {
    // Holds one offset per item plus the section's end, so callers stop one short of size(). After
    // a failure it may hold fewer entries, but the test has then already failed.
    std::vector<uint32_t> out;
    const fixture::MapEntry* e = mapEntry(dex, type);
    const SectionCheck* s = dataCheck(type);
    if (e == nullptr || s == nullptr) {
        ADD_FAILURE() << "no section " << type;
        return out;
    }
    SwapVerifyState state = stateOver(dex.bytes);
    uint64_t cur = e->offset;
    for (uint32_t i = 0; i < e->size; i++) {
        // Rounds up to the alignment: 0x1E6 becomes 0x1E8 with alignment 4 and stays 0x1E6 with
        // alignment 1.
        uint64_t aligned = (cur + s->align - 1) & ~static_cast<uint64_t>(s->align - 1);
        out.push_back(static_cast<uint32_t>(aligned));
        const uint8_t* end = s->check(&state, dex.bytes.data() + aligned);
        if (end == nullptr) {
            ADD_FAILURE() << "valid item refused at " << aligned;
            return out;
        }
        // An item's length is known only from its check, so each item has to be walked to find the
        // next one.
        cur = static_cast<uint64_t>(end - dex.bytes.data());
    }
    // The end is stored without rounding, because nothing has to follow the last item.
    out.push_back(static_cast<uint32_t>(cur));
    return out;
}

uint32_t itemIndex(const BuiltDex& dex, uint16_t type, uint32_t off) {
    std::vector<uint32_t> offs = itemOffsets(dex, type);
    // The last entry is the section's end and must not be taken for an item.
    for (size_t i = 0; i + 1 < offs.size(); i++) {
        if (offs[i] == off) return static_cast<uint32_t>(i);
    }
    ADD_FAILURE() << "no item of section " << type << " at " << off;
    // The 0 only lets the caller carry on; the failure is already recorded.
    return 0;
}

std::string hex(uint32_t v, int width = 0) {
    char buf[16];
    // Width 0 prints as many digits as needed, as in offsets; width 4 turns type 4 into 0004.
    std::snprintf(buf, sizeof buf, "%0*x", width, v);
    return buf;
}

// The check's lines, then the walker's, the pass's and the entry's.
std::vector<LogLine> chain(std::vector<LogLine> lines, uint32_t index, uint32_t off, uint16_t type) {
    // The lines run from the inside out. For item 1 at 0x78 of type 4 they are "Trouble with item
    // 1 @ offset 0x78", "Swap of section type 0004 failed" and the entry's line. Checks that
    // refuse without a line of their own pass an empty list.
    lines.push_back(error("Trouble with item " + std::to_string(index) + " @ offset 0x" + hex(off) + "\n"));
    lines.push_back(error("Swap of section type " + hex(type, 4) + " failed\n"));
    lines.push_back(error("ERROR: Byte swap + verify failed\n"));
    return lines;
}

// A ULEB128 field of the valid image, located by walking from `off`.
struct Leb {
    uint32_t off;
    // Kept so that a mutation can rewrite the field in the same number of bytes and leave
    // everything behind it in place.
    uint32_t length;
    uint32_t value;
};

// Reads without a bound, so it is meant for the unchanged valid images, at a place where the next
// count fields are all ULEB128.
std::vector<Leb> ulebsAt(const std::vector<uint8_t>& bytes, uint32_t off, size_t count) {
    std::vector<Leb> out;
    const uint8_t* p = bytes.data() + off;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* start = p;
        uint32_t v = readUleb128(&p);
        out.push_back({static_cast<uint32_t>(start - bytes.data()), static_cast<uint32_t>(p - start), v});
    }
    return out;
}

// Writes `value` as a ULEB128 of exactly `length` bytes (padded with 0x80s).
void pokeUlebFixed(std::vector<uint8_t>& bytes, uint32_t off, uint32_t length, uint32_t value) {
    // 0x10000 in three bytes becomes 80 80 04: two groups of seven zero bits with the continuation
    // bit set, then the remaining 4.
    for (uint32_t i = 0; i < length; i++) {
        uint8_t b = value & 0x7F;
        value >>= 7;
        // The last byte must not carry the continuation bit, or a reader would run on into the
        // next field.
        if (i + 1 < length) b |= 0x80;
        bytes[off + i] = b;
    }
    // Bits left over mean that a reader would get a different number from the one the test asked
    // for.
    ASSERT_EQ(value, 0u) << "value does not fit";
}

// The annotation item of type `type` in the class annotation set of `cls`.
uint32_t classAnnotationOff(const BuiltDex& dex, const std::string& cls, const std::string& type) {
    const std::vector<uint8_t>& b = dex.bytes;
    uint32_t dir = dex.annotationsDirectoryOff(cls);
    // The first word of a directory is the offset of the class's annotation set.
    uint32_t set = readU32LE(&b[dir]);
    uint32_t size = readU32LE(&b[set]);
    uint32_t wanted = dex.ids.typeIndex(type);
    for (uint32_t i = 0; i < size; i++) {
        // The set is a count word followed by one four-byte item offset per annotation.
        uint32_t item = readU32LE(&b[set + 4 + 4 * i]);
        // The visibility byte is skipped; the type index is the first ULEB128 after it.
        std::vector<Leb> typeIdx = ulebsAt(b, item + 1, 1);
        if (typeIdx[0].value == wanted) return item;
    }
    ADD_FAILURE() << "no annotation " << type << " on " << cls;
    return 0;
}

struct Mutation {
    std::string name;
    const BuiltDex* dex;
    // Runs on a copy of the image, before the checksum is repaired.
    std::function<void(std::vector<uint8_t>&)> poke;
    // An empty list means that the changed image is expected to pass.
    std::vector<LogLine> lines;
};

void runMutations(const std::vector<Mutation>& rows) {
    for (const Mutation& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = row.dex->bytes;
        row.poke(bytes);
        // With a stale checksum the image would be refused for that, and the changed item would
        // not be what the log reports.
        fixture::refixChecksum(bytes);
        Verdict v = verify(bytes);
        EXPECT_EQ(v.result, row.lines.empty() ? 0 : 1);
        // Text, level and order must all match, so an extra line fails the row as well.
        EXPECT_EQ(v.lines, row.lines);
    }
}

TEST(ItemChecksInImages, ValidImagesVerifySilently) {
    for (const BuiltDex* dex : {&hello(), &full()}) {
        Verdict v = verify(dex->bytes);
        EXPECT_EQ(v.result, 0);
        EXPECT_EQ(v.lines, std::vector<LogLine>{});
    }
    // Every data section kind is present in the full image.
    for (const SectionCheck& s : kDataChecks) {
        EXPECT_NE(mapEntry(full(), s.type), nullptr) << s.type;
    }
}

TEST(ItemChecksInImages, IndexRecordAndListMutations) {
    const BuiltDex& h = hello();
    const BuiltDex& f = full();
    const uint32_t hTypes = static_cast<uint32_t>(h.ids.types.size());
    const uint32_t fTypes = static_cast<uint32_t>(f.ids.types.size());
    const uint32_t fFields = static_cast<uint32_t>(f.ids.fields.size());
    // A field_id takes eight bytes, so this is record 1; its type index lies two bytes in.
    const uint32_t field1 = h.fieldIdsOff + 8;
    const uint32_t classDef = f.classDefOff(kValues);
    const uint32_t classDefIdx = *f.classDefIndex(kValues);
    // Record 2, at eight bytes per method_id.
    const uint32_t method2 = f.methodIdsOff + 16;
    const uint32_t typeList = f.protoParametersOff("(I[JLcom/example/Base;)V");
    const uint32_t valuesDir = f.annotationsDirectoryOff(kValues);
    const uint32_t setOff = readU32LE(&f.bytes[valuesDir]);
    // Reads the directory's head: word 0 is the class set, words 1 to 3 are the counts of field,
    // method and parameter entries.
    auto dirWord = [&](uint32_t i) { return readU32LE(&f.bytes[valuesDir + 4 * i]); };
    // Field entries follow the 16-byte head; parameter entries follow the method entries.
    const uint32_t fieldEntries = valuesDir + 16;
    // Each field and method entry takes eight bytes, an index and an offset.
    const uint32_t paramEntries = fieldEntries + 8 * dirWord(1) + 8 * dirWord(2);
    // The order mutations overwrite the first and second entries, so both must exist.
    ASSERT_EQ(dirWord(1), 2u);
    ASSERT_EQ(dirWord(3), 2u);
    const uint32_t firstFieldIdx = readU32LE(&f.bytes[fieldEntries]);
    const uint32_t secondParamIdx = readU32LE(&f.bytes[paramEntries + 8]);
    const uint32_t firstParamIdx = readU32LE(&f.bytes[paramEntries]);

    // An index equal to its count is the smallest one refused, which makes it the sharpest test of
    // a bound. Where a row breaks two rules, the expected log shows which is tested first: a first
    // field index equal to the count is also above the second, yet only the range line appears.
    runMutations({
        {"field_id typeIdx = typeIdsSize", &h,
         [&](std::vector<uint8_t>& b) { writeU16LE(&b[field1 + 2], static_cast<uint16_t>(hTypes)); },
         chain({warn("Bad index: (item->typeIdx)(" + std::to_string(hTypes) +
                     ") > (state->pHeader->typeIdsSize)(" + std::to_string(hTypes) + ")\n")},
               1, field1, 0x0004)},
        {"class_def superclassIdx 0xFFFFFFFE", &f,
         [&](std::vector<uint8_t>& b) { writeU32LE(&b[classDef + 8], 0xFFFFFFFE); },
         chain({warn("Bad index: (item->superclassIdx)(4294967294) > "
                     "(state->pHeader->typeIdsSize)(" +
                     std::to_string(fTypes) + ")\n")},
               classDefIdx, classDef, 0x0006)},
        {"method_id protoIdx and nameIdx out of range", &f,
         [&](std::vector<uint8_t>& b) {
             writeU16LE(&b[method2 + 2], 0xFFFF);
             // Both indices are now bad, but the log names protoIdx alone: it is tested before
             // nameIdx, and the check stops there.
             writeU32LE(&b[method2 + 4], 0xFFFFFFFF);
         },
         chain({warn("Bad index: (item->protoIdx)(65535) > (state->pHeader->protoIdsSize)(" +
                     std::to_string(f.ids.protos.size()) + ")\n")},
               2, method2, 0x0005)},
        {"type_list size 0x80000000", &f,
         [&](std::vector<uint8_t>& b) { writeU32LE(&b[typeList], 0x80000000); },
         chain({}, itemIndex(f, fixture::kMapTypeList, typeList), typeList, 0x1001)},
        {"type_list entry = typeIdsSize", &f,
         [&](std::vector<uint8_t>& b) { writeU16LE(&b[typeList + 6], static_cast<uint16_t>(fTypes)); },
         chain({warn("Bad index: (pType->typeIdx)(" + std::to_string(fTypes) +
                     ") > (state->pHeader->typeIdsSize)(" + std::to_string(fTypes) + ")\n")},
               itemIndex(f, fixture::kMapTypeList, typeList), typeList, 0x1001)},
        {"annotation_set size 0x40000000", &f,
         [&](std::vector<uint8_t>& b) { writeU32LE(&b[setOff], 0x40000000); },
         chain({}, itemIndex(f, fixture::kMapAnnotationSet, setOff), setOff, 0x1003)},
        {"directory field entries with the same index", &f,
         [&](std::vector<uint8_t>& b) { writeU32LE(&b[fieldEntries + 8], firstFieldIdx); },
         chain({error("Out-of-order field_idx: 0x" + hex(firstFieldIdx) + " then 0x" + hex(firstFieldIdx) +
                      "\n")},
               itemIndex(f, fixture::kMapAnnotationsDirectory, valuesDir), valuesDir, 0x2006)},
        {"directory first field index = fieldIdsSize, second lower", &f,
         [&](std::vector<uint8_t>& b) { writeU32LE(&b[fieldEntries], fFields); },
         chain({warn("Bad index: (item->fieldIdx)(" + std::to_string(fFields) +
                     ") > (state->pHeader->fieldIdsSize)(" + std::to_string(fFields) + ")\n")},
               itemIndex(f, fixture::kMapAnnotationsDirectory, valuesDir), valuesDir, 0x2006)},
        {"directory parameter entries out of order", &f,
         [&](std::vector<uint8_t>& b) {
             // Both indices stay valid; swapping them breaks nothing but their order.
             writeU32LE(&b[paramEntries], secondParamIdx);
             writeU32LE(&b[paramEntries + 8], firstParamIdx);
         },
         chain({error("Out-of-order method_idx: 0x" + hex(secondParamIdx) + " then 0x" + hex(firstParamIdx) +
                      "\n")},
               itemIndex(f, fixture::kMapAnnotationsDirectory, valuesDir), valuesDir, 0x2006)},
    });
}

TEST(ItemChecksInImages, StringAndClassDataMutations) {
    const BuiltDex& h = hello();
    const uint32_t text = h.stringDataOff("Hello");  // 05 'H' 'e' 'l' 'l' 'o' 00
    const uint32_t textIdx = itemIndex(h, fixture::kMapStringData, text);
    const uint32_t classData = h.classDataOff("LHello;");
    const uint32_t classDataIdx = itemIndex(h, fixture::kMapClassData, classData);
    // counts 1 1 2 0; static (diff, flags); instance (diff, flags); direct
    // (diff, flags, code) x2.
    std::vector<Leb> cd = ulebsAt(h.bytes, classData, 4 + 2 + 2 + 3 + 3);
    // The mutations address fields by position, so these tests pin the layout: cd[0] to cd[3] are
    // the counts, cd[5] and cd[7] the field flags, cd[8] and cd[9] the first direct method's index
    // and flags.
    ASSERT_EQ(cd[0].value, 1u);
    ASSERT_EQ(cd[2].value, 2u);
    ASSERT_EQ(cd[5].value, static_cast<uint32_t>(ACC_STATIC));
    ASSERT_EQ(cd[9].value, static_cast<uint32_t>(ACC_PUBLIC | ACC_CONSTRUCTOR));
    auto stringChain = [&](std::string line) { return chain({error(line)}, textIdx, text, 0x2002); };
    auto classChain = [&](std::vector<LogLine> lines) {
        return chain(lines, classDataIdx, classData, 0x2000);
    };
    // Each change keeps the item's length, so the items behind it stay where they were and the
    // first refusal is the one under test.
    runMutations({
        {"utf16_size one too big", &h, [&](std::vector<uint8_t>& b) { b[text] = 6; },
         stringChain("String shorter than indicated utf16_size 0x6\n")},
        {"utf16_size one too small", &h, [&](std::vector<uint8_t>& b) { b[text] = 4; },
         stringChain("String longer than indicated utf16_size 0x4\n")},
        {"overlong form", &h,
         [&](std::vector<uint8_t>& b) {
             // C1 81 decodes to 0x41, which fits in a single byte, so the two-byte form is
             // refused.
             b[text + 1] = 0xC1;
             b[text + 2] = 0x81;
         },
         stringChain("Illegal representation for value 41\n")},
        {"four-byte lead", &h, [&](std::vector<uint8_t>& b) { b[text + 1] = 0xF0; },
         stringChain("Illegal start byte 0xf0\n")},
        {"static-list field without ACC_STATIC", &h,
         [&](std::vector<uint8_t>& b) { pokeUlebFixed(b, cd[5].off, cd[5].length, 0); },
         classChain({error("Field in wrong list @ 0\n"), error("Trouble with static fields\n")})},
        {"instance field flags 0x21", &h,
         [&](std::vector<uint8_t>& b) { pokeUlebFixed(b, cd[7].off, cd[7].length, 0x21); },
         classChain({error("Bogus field access flags 21 @ 0\n")})},
        {"direct method with only ACC_PUBLIC", &h,
         [&](std::vector<uint8_t>& b) { pokeUlebFixed(b, cd[9].off, cd[9].length, ACC_PUBLIC); },
         classChain({error("Method in wrong list @ 0\n"), error("Trouble with direct methods\n")})},
        {"direct method index = methodIdsSize", &h,
         [&](std::vector<uint8_t>& b) {
             // The first method in a list stores its index itself, as there is nothing before it
             // to differ from, so writing the count gives the first index out of range.
             pokeUlebFixed(b, cd[8].off, cd[8].length, static_cast<uint32_t>(h.ids.methods.size()));
         },
         classChain(
             {warn("Bad index: method->methodIdx(" + std::to_string(h.ids.methods.size()) +
                   ") > state->pHeader->methodIdsSize(" + std::to_string(h.ids.methods.size()) + ")\n"),
              error("Trouble with direct methods\n")})},
    });
}

TEST(ItemChecksInImages, CodeAndDebugMutations) {
    const BuiltDex& h = hello();
    const BuiltDex& f = full();
    const uint32_t init = h.codeOff("LHello;", "<init>", "()V");
    const uint32_t initIdx = itemIndex(h, fixture::kMapCode, init);
    const uint32_t shared = f.codeOff(kValues, "shared", "()V");
    const uint32_t sharedIdx = itemIndex(f, fixture::kMapCode, shared);
    // The head takes 16 bytes and five code units take 10, so the instructions end at 26 and the
    // tries start at 28.
    ASSERT_EQ(readU32LE(&f.bytes[shared + 12]), 5u);  // odd: padding at +26
    ASSERT_EQ(readU16LE(&f.bytes[shared + 6]), 2u);
    const uint32_t tries = shared + 28;
    // Two tries at eight bytes each.
    const uint32_t handlers = tries + 16;
    ASSERT_EQ(f.bytes[handlers], 1u);  // one list shared by both tries
    // Handler offsets count from the start of the handler data, so 1 is the first list, right
    // behind the one-byte count. The second try, eight bytes on, must hold the same value.
    ASSERT_EQ(readU16LE(&f.bytes[tries + 6]), 1u);
    ASSERT_EQ(readU16LE(&f.bytes[tries + 14]), 1u);
    const uint32_t debug = f.debugInfoOff(kValues, "shared", "()V");
    const uint32_t debugIdx = itemIndex(f, fixture::kMapDebugInfo, debug);
    // line_start 7, no parameters, then START_LOCAL 0, none, none.
    ASSERT_EQ(f.bytes[debug + 2], 0x03);
    const uint32_t fTypes = static_cast<uint32_t>(f.ids.types.size());
    // The operand is written in two bytes, which hold fourteen bits. It stores the index plus one,
    // so fTypes + 1 names index fTypes, the first one out of range.
    ASSERT_LT(fTypes + 1, 0x4000u);

    auto codeChain = [&](std::vector<LogLine> lines) { return chain(lines, sharedIdx, shared, 0x2001); };
    // In the overlap row the first try grows to 0..2 while the second still starts at 1. In the
    // count row the second try starts at 1 with a count of 5 and ends at 6, past the five code
    // units.
    runMutations({
        {"insSize above registersSize", &h, [&](std::vector<uint8_t>& b) { writeU16LE(&b[init + 2], 2); },
         chain({error("insSize (2) > registersSize (1)\n")}, initIdx, init, 0x2001)},
        {"insnsSize 0x80000000", &h, [&](std::vector<uint8_t>& b) { writeU32LE(&b[init + 12], 0x80000000); },
         chain({}, initIdx, init, 0x2001)},
        {"non-zero padding before the tries", &f,
         [&](std::vector<uint8_t>& b) { writeU16LE(&b[shared + 26], 0x1234); },
         codeChain({error("Non-zero padding: 0x1234\n")})},
        {"handlers_size 0", &f, [&](std::vector<uint8_t>& b) { b[handlers] = 0; },
         codeChain({error("Invalid handlers_size: 0\n")})},
        {"overlapping tries", &f, [&](std::vector<uint8_t>& b) { writeU16LE(&b[tries + 4], 2); },
         codeChain({error("Out-of-order try\n")})},
        {"try handler offset 0", &f, [&](std::vector<uint8_t>& b) { writeU16LE(&b[tries + 6], 0); },
         codeChain({error("Bogus handler offset: 0x0\n")})},
        {"try count past the instructions", &f,
         [&](std::vector<uint8_t>& b) { writeU16LE(&b[tries + 12], 5); },
         codeChain({error("Invalid insn_count: 0x5 (end addr 0x6)\n")})},
        {"catch address = insnsSize", &f,
         [&](std::vector<uint8_t>& b) {
             // handlers_size 1, size -1, type, addr 3, catch-all 4
             ASSERT_EQ(b[handlers + 1], 0x7F);
             // The catch address is at handlers + 3 only if the type index takes a single byte.
             ASSERT_LT(b[handlers + 2], 0x80);
             ASSERT_EQ(b[handlers + 3], 3);
             // The five code units have addresses 0 to 4, so 5 is the first one outside.
             b[handlers + 3] = 5;
         },
         codeChain({error("Invalid addr: 0x5")})},
        {"debug START_LOCAL type operand typeIdsSize + 1", &f,
         [&](std::vector<uint8_t>& b) {
             // Widen nothing: the register and name operands are one byte each;
             // the type operand is rewritten in two bytes, taking the place of
             // the next opcode (SET_FILE none becomes a special opcode).
             pokeUlebFixed(b, debug + 5, 2, fTypes + 1);
         },
         chain({warn("Bad index: idx(" + std::to_string(fTypes) + ") > state->pHeader->typeIdsSize(" +
                     std::to_string(fTypes) + ")\n")},
               debugIdx, debug, 0x2003)},
        {"debug START_LOCAL register 0x10000", &f,
         [&](std::vector<uint8_t>& b) { pokeUlebFixed(b, debug + 3, 3, 0x10000); },
         chain({error("Bogus syntax for opcode 03\n")}, debugIdx, debug, 0x2003)},
    });
}

TEST(ItemChecksInImages, EncodedValueAndAnnotationMutations) {
    const BuiltDex& h = hello();
    const BuiltDex& f = full();
    const uint32_t values = h.staticValuesOff("LHello;");  // 01 04 07
    // One value, an int with value_arg 0 and payload 7; the rows below replace its header byte.
    ASSERT_EQ(h.bytes[values + 1], 0x04);
    const uint32_t valuesIdx = itemIndex(h, fixture::kMapEncodedArray, values);
    const uint32_t flagsAnn = classAnnotationOff(f, kValues, kFlags);
    const uint32_t flagsIdx = itemIndex(f, fixture::kMapAnnotation, flagsAnn);
    // visibility, type, size 2, name "alpha", 3F, name "beta", 1F
    std::vector<Leb> ann = ulebsAt(f.bytes, flagsAnn + 1, 3);
    ASSERT_EQ(ann[1].value, 2u);
    const uint32_t alphaOff = ann[2].off;
    const uint32_t alpha = ann[2].value;
    // The value between the two names is a single header byte, hence the + 1.
    const uint32_t betaOff = alphaOff + ann[2].length + 1;
    // The alpha index is lower than the beta index, so it fits into the bytes that beta's name
    // takes.
    const uint32_t betaLength = ulebsAt(f.bytes, betaOff, 1)[0].length;
    ASSERT_EQ(f.bytes[alphaOff + ann[2].length], 0x3F);

    auto arrayChain = [&](std::string line) {
        // A failing value in an array gets the array's line too; the annotation rows below expect
        // just the value's own line.
        return chain({error(line), error("Bogus encoded_array value\n")}, valuesIdx, values, 0x2005);
    };
    runMutations({
        {"int with value_arg 4", &h, [&](std::vector<uint8_t>& b) { b[values + 1] = 0x84; },
         arrayChain("Bogus int/float size 0x4\n")},
        {"value type 1", &h, [&](std::vector<uint8_t>& b) { b[values + 1] = 0x01; },
         arrayChain("Bogus value_type 0x1\n")},
        {"byte with value_arg 1", &h, [&](std::vector<uint8_t>& b) { b[values + 1] = 0x20; },
         arrayChain("Bogus byte size 0x1\n")},
        {"annotation visibility 3", &f, [&](std::vector<uint8_t>& b) { b[flagsAnn] = 3; },
         chain({error("Bogus annotation visibility: 0x3\n")}, flagsIdx, flagsAnn, 0x2004)},
        {"annotation element names equal", &f,
         [&](std::vector<uint8_t>& b) { pokeUlebFixed(b, betaOff, betaLength, alpha); },
         chain({error("Out-of-order encoded_annotation name_idx: 0x" + hex(alpha) + " then 0x" + hex(alpha) +
                      "\n")},
               flagsIdx, flagsAnn, 0x2004)},
        {"annotation element value byte size 1", &f,
         [&](std::vector<uint8_t>& b) { b[alphaOff + ann[2].length] = 0x20; },
         chain({error("Bogus byte size 0x1\n")}, flagsIdx, flagsAnn, 0x2004)},
    });
}

TEST(ItemChecksInImages, AlignmentBytesBetweenItemsMustBeZero) {
    // In the 4-aligned sections, an item that ends 2 bytes short of a multiple
    // of 4 (a code item with an odd instruction count and no tries, a type list
    // of odd length) is followed by 2 skipped bytes. A non-zero one is the
    // walker's own refusal: no item line, then the section line.
    const BuiltDex& f = full();
    SwapVerifyState state = stateOver(f.bytes);
    std::vector<Mutation> rows;
    for (uint16_t type : {fixture::kMapCode, fixture::kMapTypeList}) {
        const SectionCheck* s = dataCheck(type);
        std::vector<uint32_t> offs = itemOffsets(f, type);
        // 0 means not found; no item can start there, since the header does.
        uint32_t padding = 0;
        // The last item is left out: the entry after it is the section's end, not an aligned
        // start, and shows no padding.
        for (size_t i = 0; i + 2 < offs.size() && padding == 0; i++) {
            const uint8_t* end = s->check(&state, f.bytes.data() + offs[i]);
            ASSERT_NE(end, nullptr);
            uint32_t endOff = static_cast<uint32_t>(end - f.bytes.data());
            if (offs[i + 1] == endOff + 2) padding = endOff;
        }
        // Stops the test before a mutation could write into the header at offset 1.
        ASSERT_NE(padding, 0u) << "no padded item in section " << type;
        // Changing the second of the two bytes shows that the walker looks beyond the first
        // skipped one. The lambda copies padding because it runs after this loop round has ended.
        rows.push_back({"second skipped byte of section " + hex(type, 4),
                        &f,
                        [padding](std::vector<uint8_t>& b) { b[padding + 1] = 0x5A; },
                        {error("Non-zero padding 0x5a @ " + hex(padding + 1) + "\n"),
                         error("Swap of section type " + hex(type, 4) + " failed\n"),
                         error("ERROR: Byte swap + verify failed\n")}});
    }
    runMutations(rows);
}

TEST(ItemChecksInImages, RefusedThroughTheCommandLine) {
    if (access(QUORLEX_BINARY, X_OK) != 0) GTEST_SKIP() << "quorlex not built: " << QUORLEX_BINARY;
    const BuiltDex& h = hello();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        const char* file;
        std::function<void(std::vector<uint8_t>&)> poke;
        std::string logLine;
    };
    const uint32_t text = h.stringDataOff("Hello");
    const uint32_t init = h.codeOff("LHello;", "<init>", "()V");
    const uint32_t values = h.staticValuesOff("LHello;");
    const Case cases[] = {
        {"string.dex", [&](std::vector<uint8_t>& b) { b[text] = 6; },
         "E/brisolvm: String shorter than indicated utf16_size 0x6\n"},
        {"code.dex", [&](std::vector<uint8_t>& b) { writeU16LE(&b[init + 2], 2); },
         "E/brisolvm: insSize (2) > registersSize (1)\n"},
        {"values.dex", [&](std::vector<uint8_t>& b) { b[values + 1] = 0x01; },
         "E/brisolvm: Bogus value_type 0x1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = h.bytes;
        c.poke(bytes);
        fixture::refixChecksum(bytes);
        std::string path = dir.writeFile(c.file, bytes);
        ProcessResult r = runQuorlex({path});
        // The exit code means something only if the process ended by itself and not by a signal.
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Processing '" + path + "'...\n");
        // The tool's own message and the platform log share stderr, so each is filtered out and
        // tested separately.
        EXPECT_EQ(stripPlatformLog(r.err), "ERROR: Failed structural verification of '" + path + "'\n");
        std::string log = platformLogOnly(r.err);
        // A match at position 0 means that the check's line must open the log; the entry's line
        // may stand anywhere in it.
        EXPECT_EQ(log.rfind(c.logLine, 0), 0u) << log;
        EXPECT_NE(log.find("E/brisolvm: ERROR: Byte swap + verify failed\n"), std::string::npos);
    }
}

TEST(ItemChecksInImages, EveryDataItemCutAtEveryByte) {
    // Each data item of the full image, with the image ending at every byte
    // inside it (the guard page right behind): the check refuses, or returns
    // an end the walker would refuse, and never reads past the cut.
    const BuiltDex& f = full();
    for (const SectionCheck& s : kDataChecks) {
        std::vector<uint32_t> offs = itemOffsets(f, s.type);
        for (size_t i = 0; i + 1 < offs.size(); i++) {
            uint32_t start = offs[i];
            // The item's end is where the next one starts, before alignment.
            SwapVerifyState valid = stateOver(f.bytes);
            const uint8_t* fullEnd = s.check(&valid, f.bytes.data() + start);
            ASSERT_NE(fullEnd, nullptr);
            uint32_t end = static_cast<uint32_t>(fullEnd - f.bytes.data());
            // The first cut removes the item entirely and the last one lacks a single byte; the
            // full end is left out because there the item is complete.
            for (uint32_t cut = start; cut < end; cut++) {
                SCOPED_TRACE("section " + hex(s.type, 4) + " item " + std::to_string(i) + " cut at " +
                             std::to_string(cut));
                std::vector<uint8_t> prefix(f.bytes.begin(), f.bytes.begin() + cut);
                GuardedImage image(prefix);
                ASSERT_TRUE(image.ok());
                SwapVerifyState state = *image.state();
                // The guarded image brings a header of its own. The full image's header is put in
                // its place so that index bounds are the ones the item was built for.
                state.header = valid.header;
                CapturedLog log;
                const uint8_t* result = s.check(&state, image.at(start));
                if (result != nullptr) {
                    // A check may skip payload without reading it and return an end past the cut,
                    // which the walker refuses. An end at or before the cut would mean that a
                    // shortened item passed as whole.
                    EXPECT_GT(image.offsetOf(result), static_cast<int64_t>(cut));
                } else {
                    EXPECT_FALSE(log.lines().empty());
                }
            }
        }
    }
}

// The full image rearranged so that the section of `type` is the last thing
// in the file: the sections after it are dropped and the map list is moved
// in front of it (the section itself is shifted by a multiple of 4, keeping
// every item's alignment). The item pass sees the section exactly as built;
// the references into it are left stale, which only the link pass notices.
struct Relocated {
    std::vector<uint8_t> bytes;
    // Where the moved section starts.
    uint32_t sectionOff;
    // Start of the section's last item, the first place at which the image is cut.
    uint32_t lastStart;
    // One past the last item, which is also the size of bytes.
    uint32_t lastEnd;
};

Relocated withSectionLast(const BuiltDex& dex, uint16_t type) {
    Relocated r{};
    const fixture::MapEntry* section = mapEntry(dex, type);
    std::vector<uint32_t> offs = itemOffsets(dex, type);
    // Without at least one item there is nothing to cut; the empty result makes the caller's test
    // fail.
    if (section == nullptr || offs.size() < 2) return r;
    std::vector<fixture::MapEntry> entries;
    for (const fixture::MapEntry& e : dex.map) {
        // The old map list is dropped as well, since a new one is written below.
        if (e.offset < section->offset && e.type != fixture::kMapMapList) entries.push_back(e);
    }
    const uint32_t mapOff = (section->offset + 3) & ~3u;
    // The two extra rows are the map list itself and the moved section.
    const uint32_t rows = static_cast<uint32_t>(entries.size()) + 2;
    // The map takes a count word and twelve bytes per row. With the section at 0x200 and five
    // rows, the map stays at 0x200 and the section moves to 0x240.
    const uint32_t newOff = (mapOff + 4 + 12 * rows + 3) & ~3u;
    const uint32_t delta = newOff - section->offset;
    entries.push_back({fixture::kMapMapList, 1, mapOff});
    // Appended in this order, the rows continue the offsets of the sections before them in rising
    // order.
    entries.push_back({type, section->size, newOff});

    r.bytes.assign(dex.bytes.begin(), dex.bytes.begin() + section->offset);
    // Zero-fills the room for the map and any alignment bytes around it.
    r.bytes.resize(newOff, 0);
    r.bytes.insert(r.bytes.end(), dex.bytes.begin() + section->offset, dex.bytes.begin() + offs.back());
    writeU32LE(&r.bytes[mapOff], rows);
    for (uint32_t i = 0; i < rows; i++) {
        uint8_t* row = &r.bytes[mapOff + 4 + 12 * i];
        writeU16LE(row, entries[i].type);
        writeU16LE(row + 2, 0);
        writeU32LE(row + 4, entries[i].size);
        writeU32LE(row + 8, entries[i].offset);
    }
    writeU32LE(&r.bytes[fixture::hdr::kMapOff], mapOff);
    r.sectionOff = newOff;
    // The second-to-last offset is the last item's start, as the final one is the section's end.
    r.lastStart = offs[offs.size() - 2] + delta;
    r.lastEnd = offs.back() + delta;
    return r;
}

// The first `length` bytes with fileSize, dataSize and the checksums fixed.
std::vector<uint8_t> cutImage(const std::vector<uint8_t>& bytes, uint32_t length) {
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + length);
    uint32_t dataOff = readU32LE(&out[fixture::hdr::kDataOff]);
    writeU32LE(&out[fixture::hdr::kFileSize], length);
    // The length must lie beyond dataOff or the subtraction wraps; the callers cut inside or
    // behind a data section.
    writeU32LE(&out[fixture::hdr::kDataSize], length - dataOff);
    // Has to come last, because the checksum covers the two size fields just written.
    fixture::refixChecksum(out);
    return out;
}

TEST(ItemChecksInImages, LastSectionCutAtEveryByte) {
    const BuiltDex& f = full();
    for (const SectionCheck& s : kDataChecks) {
        Relocated r = withSectionLast(f, s.type);
        ASSERT_FALSE(r.bytes.empty()) << s.type;
        const std::string sectionLine = "Swap of section type " + hex(s.type, 4) + " failed\n";
        {
            // Uncut, the section passes the item pass (the link pass then
            // refuses the stale references). A type list and a code item
            // read an 8- and a 20-byte head, so a few zero bytes follow.
            SCOPED_TRACE("section " + hex(s.type, 4) + " uncut");
            std::vector<uint8_t> padded = r.bytes;
            // The eight extra bytes belong to the file but to no section, so the last item itself
            // is whole.
            padded.resize(r.lastEnd + 8, 0);
            std::vector<uint8_t> bytes = cutImage(padded, r.lastEnd + 8);
            GuardedBuffer buffer(bytes);
            ASSERT_TRUE(buffer.ok());
            CapturedLog log;
            // Accepted or refused further on: only the section's line matters.
            static_cast<void>(verifyOpenedImage(buffer.data(), buffer.size32()));
            for (const LogLine& line : log.lines()) {
                // Later refusals are expected here; a failure of this section in the item pass is
                // not.
                EXPECT_NE(line.text, sectionLine) << ::testing::PrintToString(log.lines());
            }
        }
        for (uint32_t cut = r.lastStart; cut < r.lastEnd; cut++) {
            SCOPED_TRACE("section " + hex(s.type, 4) + " cut at " + std::to_string(cut));
            std::vector<uint8_t> bytes = cutImage(r.bytes, cut);
            GuardedBuffer buffer(bytes);
            ASSERT_TRUE(buffer.ok());
            CapturedLog log;
            EXPECT_EQ(verifyOpenedImage(buffer.data(), buffer.size32()), 1);
            // Keeps the index of the second-to-last line below from wrapping on a short log.
            ASSERT_GE(log.lines().size(), 2u);
            EXPECT_EQ(log.lines().back(), error("ERROR: Byte swap + verify failed\n"));
            // With a single item, the first cut falls on the section's own start and leaves no
            // byte of it. The image must still be refused, but which line stands before the last
            // one is not tested.
            if (cut > r.sectionOff) {
                EXPECT_EQ(log.lines()[log.lines().size() - 2], error(sectionLine));
            }
        }
    }
}

}  // namespace

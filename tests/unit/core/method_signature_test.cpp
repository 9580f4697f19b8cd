/*
 * Builds tiny dex images in memory and checks method signatures and parameter walks, both for
 * sound images and for damaged ones that must give null. A test collects types and prototypes in a
 * MiniImage, calls build() after the last one, and hands the bytes to a GuardedImage, which places
 * them against a guard page and fills a DexImage view. A ProtoRef pairs that view with a prototype
 * index and is where signatures and walks start. build() records where it put things, so a test
 * can overwrite chosen bytes before making the GuardedImage. Other checks follow ScratchText
 * between inline storage and heap.
 */
#include "core/method_signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "core/le_bytes.h"
#include "support/guard_page.h"

namespace {

// A minimal image holding only what prototypes need: string ids, type ids,
// proto ids, type lists and string data (last, so the final string ends at
// the image end). Nothing else is read by the code
// under test, so nothing else is laid out.
struct MiniImage {
    // addType() appends one string and one type per call, so a type's index equals its string's
    // index. UnresolvableLookupsGiveNull relies on this when it finds string data by a type index.
    std::vector<std::string> strings;
    std::vector<uint32_t> types;  // descriptor string index per type
    struct Proto {
        uint32_t returnType;
        // False writes parameter offset 0 and no list; true with empty params writes a list whose
        // size word is 0. Both must read as "no parameters".
        bool hasList;
        std::vector<uint16_t> params;
    };
    std::vector<Proto> protos;

    // Returns the new type's index, counting from 0. Descriptors are not deduplicated: adding "V"
    // twice gives two types with two strings.
    uint32_t addType(const std::string& descriptor) {
        strings.push_back(descriptor);
        types.push_back(static_cast<uint32_t>(strings.size() - 1));
        return static_cast<uint32_t>(types.size() - 1);
    }
    // Neither ret nor params is checked against the types added so far, so for a sound image they
    // must be indices that addType() returned.
    uint32_t addProto(uint32_t ret, std::vector<uint16_t> params, bool hasList = true) {
        protos.push_back({ret, hasList, std::move(params)});
        return static_cast<uint32_t>(protos.size() - 1);
    }

    // Offsets of interesting places, filled by build().
    std::vector<uint32_t> stringDataOffs;
    std::vector<uint32_t> listOffs;
    uint32_t stringIdsOff = 0, typeIdsOff = 0, protoIdsOff = 0;

    // The id tables get their final size before anything that follows them, because their offsets
    // go into the header and their entries are patched once the lists and strings have a place.
    // With a 112-byte header, one type and one proto, the tables start at 112, 116 and 120, and
    // the first list at 132.
    std::vector<uint8_t> build() {
        std::vector<uint8_t> b(kHeaderSize, 0);
        // Grows the buffer when the write ends past it, so the same helper patches earlier fields
        // and appends new words. It takes offsets, not pointers, because a resize may move the
        // bytes.
        auto put32 = [&b](size_t off, uint32_t v) {
            if (b.size() < off + 4) b.resize(off + 4, 0);
            writeU32LE(&b[off], v);
        };
        stringIdsOff = static_cast<uint32_t>(b.size());
        b.resize(b.size() + 4 * strings.size(), 0);
        typeIdsOff = static_cast<uint32_t>(b.size());
        b.resize(b.size() + 4 * types.size(), 0);
        protoIdsOff = static_cast<uint32_t>(b.size());
        b.resize(b.size() + 12 * protos.size(), 0);
        // Count and offset pairs of the string, type and proto tables. The rest of the header
        // stays zero, magic included, which is enough because GuardedImage calls decodeHeader()
        // without going through parseImage().
        put32(56, static_cast<uint32_t>(strings.size()));
        put32(60, stringIdsOff);
        put32(64, static_cast<uint32_t>(types.size()));
        put32(68, typeIdsOff);
        put32(72, static_cast<uint32_t>(protos.size()));
        put32(76, protoIdsOff);
        listOffs.clear();
        for (size_t i = 0; i < protos.size(); ++i) {
            const Proto& p = protos[i];
            uint32_t listOff = 0;
            if (p.hasList) {
                while (b.size() % 4 != 0) b.push_back(0);
                // Lists start on 4-byte boundaries: a list of three parameters takes 4 + 2 * 3 =
                // 10 bytes, so the next one begins 12 bytes after it did.
                listOff = static_cast<uint32_t>(b.size());
                put32(listOff, static_cast<uint32_t>(p.params.size()));
                // writeU16LE() does not grow the buffer as put32 does, so room for the entries
                // must exist before the loop below.
                b.resize(listOff + 4 + 2 * p.params.size(), 0);
                for (size_t k = 0; k < p.params.size(); ++k) writeU16LE(&b[listOff + 4 + 2 * k], p.params[k]);
            }
            // Pushed for a proto without a list too, as 0, so that listOffs can be indexed by
            // proto number.
            listOffs.push_back(listOff);
            // An entry has 12 bytes: the shorty index at 0, left zero, the return type at 4 and
            // the list offset at 8.
            put32(protoIdsOff + 12 * i + 4, p.returnType);
            put32(protoIdsOff + 12 * i + 8, listOff);
        }
        stringDataOffs.clear();
        for (size_t i = 0; i < strings.size(); ++i) {
            uint32_t off = static_cast<uint32_t>(b.size());
            stringDataOffs.push_back(off);
            put32(stringIdsOff + 4 * i, off);
            // Byte count serves as the UTF-16 length, which holds only while descriptors are
            // ASCII.
            uint32_t n = static_cast<uint32_t>(strings[i].size());
            // ULEB128, low seven bits first: 300 becomes 0xAC 0x02. The test comes after the push
            // so that a length of 0 still writes one byte.
            do {
                uint8_t byte = n & 0x7f;
                n >>= 7;
                if (n != 0) byte |= 0x80;
                b.push_back(byte);
            } while (n != 0);
            b.insert(b.end(), strings[i].begin(), strings[i].end());
            // For the last string this terminator is the last byte of the image, so reading one
            // byte further touches the guard page.
            b.push_back(0);
        }
        for (size_t i = 0; i < types.size(); ++i) put32(typeIdsOff + 4 * i, types[i]);
        return b;
    }
};

// An image view over bytes that end at a guard page.
struct GuardedImage {
    explicit GuardedImage(const std::vector<uint8_t>& bytes) : buf(bytes) {
        image = {};
        // Leaves the view all zero when the guarded memory could not be set up; tests assert
        // buf.ok() to stop there.
        if (!buf.ok()) return;
        image.pBase = buf.data();
        image.pHeader = buf.data();
        image.imageLength = buf.size32();
        image.header = decodeHeader(buf.data());
    }
    // The view holds raw pointers into this buffer, so refs and walkers made from it are valid
    // only while the GuardedImage lives.
    GuardedBuffer buf;
    DexImage image;
};

// Turns a null result into "<null>", which no signature can equal since signatures begin with "(".
// The text is copied first because the caller of copyMethodSignature() has to free it.
std::string signatureOf(const DexImage* image, uint32_t protoIdx) {
    ProtoRef ref = {image, protoIdx};
    char* text = copyMethodSignature(&ref);
    if (text == nullptr) return "<null>";
    std::string s(text);
    std::free(text);
    return s;
}

// The total includes "L" and ";", so 5 gives "Lxxx;". It must be at least 2, or the unsigned
// subtraction wraps.
std::string classOfLength(size_t total) { return "L" + std::string(total - 2, 'x') + ";"; }

TEST(MethodSignature, TextsAndWalks) {
    MiniImage m;
    uint32_t tV = m.addType("V"), tZ = m.addType("Z"), tI = m.addType("I"), tJ = m.addType("[J"),
             tAB = m.addType("La/B;");
    std::string longName = classOfLength(300);  // utf16_size takes two bytes
    uint32_t tLong = m.addType(longName);

    struct Case {
        uint32_t proto;
        std::string text;
        std::vector<uint32_t> walk;
    };
    // The addProto() calls run while this list is initialized, so the protos exist before build()
    // is called below.
    std::vector<Case> cases = {
        {m.addProto(tV, {}, false), "()V", {}},
        {m.addProto(tV, {}, true), "()V", {}},
        {m.addProto(tZ, {static_cast<uint16_t>(tI), static_cast<uint16_t>(tJ), static_cast<uint16_t>(tAB)}),
         "(I[JLa/B;)Z",
         {tI, tJ, tAB}},
        {m.addProto(tLong, {static_cast<uint16_t>(tLong), static_cast<uint16_t>(tI)}),
         "(" + longName + "I)" + longName,
         {tLong, tI}},
    };
    GuardedImage g(m.build());
    ASSERT_TRUE(g.buf.ok());
    // Indexed by type index, so the order must match the addType() calls above.
    const char* descriptors[] = {"V", "Z", "I", "[J", "La/B;", longName.c_str()};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(signatureOf(&g.image, c.proto), c.text);
        ProtoRef ref = {&g.image, c.proto};
        ParamWalker w;
        paramWalkerStart(&w, &ref);
        for (uint32_t t : c.walk) EXPECT_EQ(paramWalkerNextTypeIndex(&w), t);
        EXPECT_EQ(paramWalkerNextTypeIndex(&w), kNoIndex);
        EXPECT_EQ(paramWalkerNextTypeIndex(&w), kNoIndex);  // stays exhausted

        // Starting the same walker again rewinds it; this pass reads descriptors where the first
        // read indices.
        paramWalkerStart(&w, &ref);
        for (uint32_t t : c.walk) EXPECT_STREQ(paramWalkerNextDescriptor(&w), descriptors[t]);
        EXPECT_EQ(paramWalkerNextDescriptor(&w), nullptr);
        EXPECT_EQ(paramWalkerNextDescriptor(&w), nullptr);
    }
}

TEST(MethodSignature, TwoWalkersSideBySide) {
    MiniImage m;
    uint32_t tV = m.addType("V"), tI = m.addType("I"), tJ = m.addType("J");
    uint32_t p0 = m.addProto(tV, {static_cast<uint16_t>(tI), static_cast<uint16_t>(tJ)});
    uint32_t p1 = m.addProto(tV, {static_cast<uint16_t>(tJ)});
    GuardedImage g(m.build());
    ProtoRef r0 = {&g.image, p0}, r1 = {&g.image, p1};
    ParamWalker w0, w1;
    paramWalkerStart(&w0, &r0);
    paramWalkerStart(&w1, &r1);
    // The calls alternate on purpose: a position shared between walkers would make the third call
    // return something other than "J".
    EXPECT_STREQ(paramWalkerNextDescriptor(&w0), "I");
    EXPECT_STREQ(paramWalkerNextDescriptor(&w1), "J");
    EXPECT_STREQ(paramWalkerNextDescriptor(&w0), "J");
    EXPECT_EQ(paramWalkerNextDescriptor(&w1), nullptr);
    EXPECT_EQ(paramWalkerNextDescriptor(&w0), nullptr);
}

// A signature of 119 characters fills the inline storage exactly; one of 120
// takes a heap block of 121 bytes, which scratchTextDetach hands over.
TEST(MethodSignature, InlineAndHeapBoundary) {
    for (size_t chars : {119u, 120u}) {
        SCOPED_TRACE(chars);
        MiniImage m;
        uint32_t tV = m.addType("V");
        uint32_t tP = m.addType(classOfLength(chars - 3));  // "(" P ")V"
        uint32_t proto = m.addProto(tV, {static_cast<uint16_t>(tP)});
        GuardedImage g(m.build());
        std::string expected = "(" + classOfLength(chars - 3) + ")V";
        ASSERT_EQ(expected.size(), chars);

        ProtoRef ref = {&g.image, proto};
        ScratchText st;
        scratchTextInit(&st);
        const char* text = formatMethodSignature(&ref, &st);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), expected);
        // The terminator counts: 119 characters need 120 bytes and stay inline, while 120 need
        // 121, which is the exact heap capacity expected.
        if (chars == 119) {
            EXPECT_EQ(text, st.inlineStorage);
            EXPECT_EQ(st.heapCapacity, 0u);
        } else {
            EXPECT_NE(text, st.inlineStorage);
            EXPECT_EQ(st.heapCapacity, 121u);
        }
        // Read before detaching, since detaching points activeText back at the inline storage.
        const char* active = st.activeText;
        char* detached = scratchTextDetach(&st, text);
        ASSERT_NE(detached, nullptr);
        EXPECT_EQ(std::string(detached), expected);
        if (chars == 120) {
            EXPECT_EQ(detached, active);  // handed over uncopied
        } else {
            EXPECT_NE(detached, active);
        }
        EXPECT_EQ(st.activeText, st.inlineStorage);
        EXPECT_EQ(st.heapCapacity, 0u);
        // The detached text is a heap block in both cases, as inline text is copied out. The
        // ScratchText owns nothing any more, so it needs no release.
        std::free(detached);

        EXPECT_EQ(signatureOf(&g.image, proto), expected);
    }
}

TEST(ScratchText, ReserveKeepsLargerBlockAndFallsBackInline) {
    ScratchText st;
    scratchTextInit(&st);
    EXPECT_EQ(st.activeText, st.inlineStorage);
    EXPECT_EQ(st.activeText[0], '\0');
    ASSERT_TRUE(scratchTextReserve(&st, 500));
    char* block = st.activeText;
    EXPECT_EQ(st.heapCapacity, 500u);
    ASSERT_TRUE(scratchTextReserve(&st, 200));
    EXPECT_EQ(st.activeText, block);
    ASSERT_TRUE(scratchTextReserve(&st, 10));
    EXPECT_EQ(st.activeText, block);  // a heap block that is big enough is kept
    // One byte more than the block holds forces a new one. Only the capacity is checked, because
    // an allocator may return the old address.
    ASSERT_TRUE(scratchTextReserve(&st, 501));
    EXPECT_EQ(st.heapCapacity, 501u);
    scratchTextRelease(&st);
    EXPECT_EQ(st.activeText, st.inlineStorage);
    ASSERT_TRUE(scratchTextReserve(&st, 120));
    EXPECT_EQ(st.activeText, st.inlineStorage);
    EXPECT_EQ(st.heapCapacity, 0u);
}

// 2^20 parameters all naming one 4,200-character class: the text would be
// about 4.4e9 bytes, past what a u32 size can hold. Its pieces are found (a
// writer may print them one by one), but no whole text is built: the result
// is null and the ScratchText never takes a block; under ASan a wrapped size
// would show as a heap overflow.
TEST(MethodSignature, OverlongSignatureIsRefused) {
    MiniImage m;
    uint32_t tV = m.addType("V");
    uint32_t tLong = m.addType(classOfLength(4200));
    // The list takes 2 MiB but the long descriptor is stored once, so a small image describes a
    // huge text.
    std::vector<uint16_t> params(1u << 20, static_cast<uint16_t>(tLong));
    uint32_t proto = m.addProto(tV, params);
    GuardedImage g(m.build());
    ASSERT_TRUE(g.buf.ok());
    ProtoRef ref = {&g.image, proto};
    SignaturePieces pieces;
    ASSERT_TRUE(findSignaturePieces(&ref, &pieces));
    // Two parentheses, the parameters and "V" make 4,404,019,203. The product is taken in 64 bits;
    // in 32 bits the length would wrap to 109,051,907 and look acceptable.
    EXPECT_EQ(pieces.length, 2 + (uint64_t{1} << 20) * 4200 + 1);
    EXPECT_FALSE(signatureTextFits(pieces));
    EXPECT_FALSE(gatherSignaturePieces(&ref, &pieces));
    ScratchText st;
    scratchTextInit(&st);
    EXPECT_EQ(formatMethodSignature(&ref, &st), nullptr);
    EXPECT_EQ(formatSignaturePieces(&g.image, pieces, &st), nullptr);
    EXPECT_EQ(st.heapCapacity, 0u);
    EXPECT_EQ(st.activeText, st.inlineStorage);
    EXPECT_EQ(st.inlineStorage[0], '\0');  // nothing written
    EXPECT_EQ(copyMethodSignature(&ref), nullptr);
    EXPECT_EQ(copySignaturePieces(&g.image, pieces), nullptr);
}

// Lookups that cannot be resolved inside the image give null signatures and
// empty or shortened walks; the image ends at a guard page, so any read past
// it faults.
TEST(MethodSignature, UnresolvableLookupsGiveNull) {
    // The loop below counts from the first enumerator to the last, so the values must stay
    // consecutive and a new one belongs between them. SCOPED_TRACE prints the number, such as 7
    // for ListSizeTooLarge.
    enum Mutation {
        ParamTypeOutOfRange,
        ReturnTypeOutOfRange,
        StringIdxOutOfRange,
        StringDataPastImage,
        Utf16RunsToImageEnd,
        Utf16LongerThanFiveBytes,
        ListPastImage,
        ListSizeTooLarge,
        ProtoOutOfRange,
    };
    for (int mutation = ParamTypeOutOfRange; mutation <= ProtoOutOfRange; ++mutation) {
        SCOPED_TRACE(mutation);
        MiniImage m;
        uint32_t tV = m.addType("V");
        uint32_t tI = m.addType("I");
        // Added last so that its string data ends the image.
        uint32_t tLast = m.addType("LLast;");
        uint32_t proto = m.addProto(tV, {static_cast<uint16_t>(tI), static_cast<uint16_t>(tLast)});
        std::vector<uint8_t> b = m.build();
        uint32_t protoOff = m.protoIdsOff + 12 * proto;
        bool walkEmpty = false;  // the parameter list itself is unreadable
        bool secondParamBad = false;
        switch (mutation) {
            case ParamTypeOutOfRange:
                // The list has its size at 0 and entries at 4 and 6, so this replaces the second
                // parameter; only types 0 to 2 exist.
                writeU16LE(&b[m.listOffs[proto] + 6], 77);
                secondParamBad = true;
                break;
            // Type 3 is one past the last. The parameters stay intact, so the signature is null
            // while the walk still yields both.
            case ReturnTypeOutOfRange: writeU32LE(&b[protoOff + 4], 3); break;
            case StringIdxOutOfRange:
                writeU32LE(&b[m.typeIdsOff + 4 * tLast], 0x10000000);
                secondParamBad = true;
                break;
            case StringDataPastImage:
                // An offset equal to the image size names the first byte of the guard page.
                writeU32LE(&b[m.stringIdsOff + 4 * tLast], static_cast<uint32_t>(b.size()));
                secondParamBad = true;
                break;
            case Utf16RunsToImageEnd:
                // Two bytes before the end, both with bit 7 set.
                b[b.size() - 2] = 0xFF;
                b[b.size() - 1] = 0xFF;
                writeU32LE(&b[m.stringIdsOff + 4 * tLast], static_cast<uint32_t>(b.size() - 2));
                secondParamBad = true;
                break;
            // "LLast;" occupies 1 + 6 + 1 = 8 bytes, so here the length runs beyond five bytes
            // while still inside the image, unlike the case above.
            case Utf16LongerThanFiveBytes:
                // The last string's data, all 0xff up to the image end.
                for (size_t i = m.stringDataOffs[tLast]; i < b.size(); ++i) b[i] = 0xFF;
                secondParamBad = true;
                break;
            case ListPastImage:
                writeU32LE(&b[protoOff + 8], 0xFFFFFFF0);
                walkEmpty = true;
                break;
            case ListSizeTooLarge:
                // At two bytes an entry this is 2^32 bytes, which is 0 in 32-bit arithmetic, so a
                // size computed that way would seem to fit.
                writeU32LE(&b[m.listOffs[proto]], 0x80000000);
                walkEmpty = true;
                break;
            case ProtoOutOfRange:
                // Only proto 0 exists. The entry for 1 would lie over the list and strings, still
                // inside the image, so the guard page would not catch that read; the index has to
                // be compared with the count.
                proto = 1;
                walkEmpty = true;
                break;
        }
        GuardedImage g(b);
        ASSERT_TRUE(g.buf.ok());
        EXPECT_EQ(signatureOf(&g.image, proto), "<null>");
        ProtoRef ref = {&g.image, proto};
        ParamWalker w;
        paramWalkerStart(&w, &ref);
        if (walkEmpty) {
            EXPECT_EQ(paramWalkerNextDescriptor(&w), nullptr);
            continue;
        }
        // Damage to the second parameter must not affect the first one.
        EXPECT_STREQ(paramWalkerNextDescriptor(&w), "I");
        const char* second = paramWalkerNextDescriptor(&w);
        if (secondParamBad) {
            EXPECT_EQ(second, nullptr);
        } else {
            EXPECT_STREQ(second, "LLast;");
        }
        EXPECT_EQ(paramWalkerNextDescriptor(&w), nullptr);
    }
}

}  // namespace

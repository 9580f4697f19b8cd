/*
 * Builds three DEX images once and derives both seed lists from them. baseImages turns each spec
 * into bytes with the fixture builder and then makes a register-map pool, which needs the built
 * image to place the classes. inputSeeds wraps those images as optimized files and zip archives,
 * and mutationSeeds cuts off their headers. The tour image depends on hand-counted code addresses
 * shared by tourCode and tourSpec. The choice of hello and the index bytes of the mutated seeds
 * depend on the order of the sources in baseImages.
 */
#include "fuzz/seed_images.h"

#include <zlib.h>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/register_map_pool.h"
#include "fixtures/zip_writer.h"

namespace fuzzseed {

namespace {

using fixture::IndexResolver;

// The opcode takes the low byte and the operand the high one: unit(0x13, 1) is 0x0113.
uint16_t unit(uint8_t opcode, uint8_t high) { return static_cast<uint16_t>(opcode | (high << 8)); }
// Packs two 4-bit operands above the opcode: nibbles(0x12, 0, 7) is 0x7012. An a of 16 or more
// would spill into the bits of b.
uint16_t nibbles(uint8_t opcode, uint8_t a, uint8_t b) {
    return static_cast<uint16_t>(opcode | (a << 8) | (b << 12));
}
uint16_t low16(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
uint16_t high16(uint32_t v) { return static_cast<uint16_t>(v >> 16); }

const char* const kTour = "Lfuzz/Tour;";

// Every instruction format once, the three payload kinds, the optimized
// forms, then return-void. Addresses are in code units; the comments give
// each instruction's address.
std::vector<uint16_t> tourCode(const IndexResolver& r) {
    uint16_t str = low16(r.stringIndex("tour text"));
    uint16_t self = low16(r.typeIndex(kTour));
    uint16_t intArray = low16(r.typeIndex("[I"));
    uint16_t field = low16(r.fieldIndex(kTour, "count", "I"));
    uint16_t staticField = low16(r.fieldIndex(kTour, "total", "J"));
    uint16_t work = low16(r.methodIndex(kTour, "work", "(I)I"));
    // Counted by hand. Adding or widening an instruction moves everything after it, so these
    // constants, the address comments and the try range and handlers in tourSpec must move too.
    // The payloads follow each other without gaps, 98 + 8 = 106 and 106 + 8 = 114, and start at
    // even addresses, as the Dalvik format demands.
    const uint32_t fillAt = 41, packedAt = 44, sparseAt = 47, returnAt = 97;
    const uint32_t fillData = 98, packedData = 106, sparseData = 114;
    // Offsets count from the address of the instruction that refers to the target, not from the
    // payload: fill-array-data at 41 stores 98 - 41 = 57, and the packed-switch targets are 97 -
    // 44 = 53. The if and goto instructions lead to the instruction after them, for example if-eq
    // at 52 with offset 2 to 54.
    return {
        0x0000,               // 0 nop
        nibbles(0x01, 1, 2),  // 1 move
        unit(0x02, 4),
        5,  // 2 move/from16
        unit(0x03, 0),
        1,
        2,                    // 4 move/16
        nibbles(0x12, 0, 7),  // 7 const/4
        unit(0x13, 1),
        0x1234,  // 8 const/16
        unit(0x14, 2),
        0x5678,
        0x1234,  // 10 const
        unit(0x15, 3),
        0x4000,  // 13 const/high16
        unit(0x18, 4),
        1,
        2,
        3,
        4,  // 15 const-wide
        unit(0x19, 4),
        0x4000,  // 20 const-wide/high16
        unit(0x1a, 3),
        str,  // 22 const-string
        unit(0x1b, 3),
        str,
        0,  // 24 const-string/jumbo
        unit(0x1c, 3),
        self,  // 27 const-class
        unit(0x1f, 3),
        self,  // 29 check-cast
        nibbles(0x20, 1, 3),
        self,  // 31 instance-of
        nibbles(0x23, 1, 0),
        intArray,  // 33 new-array
        nibbles(0x24, 0, 2),
        intArray,
        0x0010,  // 35 filled-new-array
        unit(0x25, 2),
        intArray,
        0,  // 38 filled-new-array/range
        unit(0x26, 1),
        low16(fillData - fillAt),
        high16(fillData - fillAt),  // 41
        unit(0x2b, 0),
        low16(packedData - packedAt),
        high16(packedData - packedAt),  // 44
        unit(0x2c, 0),
        low16(sparseData - sparseAt),
        high16(sparseData - sparseAt),  // 47
        unit(0x2d, 0),
        0x0201,  // 50 cmpl-float
        nibbles(0x32, 0, 1),
        2,  // 52 if-eq
        unit(0x38, 0),
        2,  // 54 if-eqz
        unit(0x44, 0),
        0x0201,  // 56 aget
        nibbles(0x52, 0, 5),
        field,  // 58 iget
        unit(0x61, 4),
        staticField,  // 60 sget-wide
        nibbles(0x71, 0, 1),
        work,
        0x0000,  // 62 invoke-static
        unit(0x77, 1),
        work,
        0,              // 65 invoke-static/range
        unit(0x0a, 0),  // 68 move-result
        unit(0x90, 0),
        0x0201,  // 69 add-int
        nibbles(0xd0, 0, 1),
        100,  // 71 add-int/lit16
        unit(0xd8, 0),
        0x0501,  // 73 add-int/lit8
        unit(0xed, 1),
        self,  // 75 throw-verification-error
        nibbles(0xf2, 0, 5),
        8,  // 77 +iget-quick
        nibbles(0xf8, 0, 1),
        3,
        0x0005,  // 79 +invoke-virtual-quick
        unit(0xf9, 1),
        3,
        5,  // 82 .../range
        nibbles(0xee, 0, 1),
        1,
        0x0000,  // 85 +execute-inline
        unit(0xef, 1),
        1,
        0,              // 88 .../range
        unit(0x28, 1),  // 91 goto
        unit(0x29, 0),
        2,  // 92 goto/16
        unit(0x2a, 0),
        3,
        0,       // 94 goto/32
        0x000e,  // 97 return-void
        // 98 fill-array-data payload: width 4, two elements.
        0x0300,
        4,
        2,
        0,
        0x1111,
        0x1111,
        0x2222,
        0x2222,
        // 106 packed-switch payload: two targets from key 10.
        0x0100,
        2,
        10,
        0,
        low16(returnAt - packedAt),
        0,
        low16(returnAt - packedAt),
        0,
        // 114 sparse-switch payload: keys 1 and 1000.
        0x0200,
        2,
        1,
        0,
        1000,
        0,
        low16(returnAt - sparseAt),
        0,
        low16(returnAt - sparseAt),
        0,
    };
}

fixture::DexSpec tourSpec() {
    using namespace fixture;
    DexSpec spec;
    spec.addType("[I");
    // tourCode looks this string up by value, and nothing else in the spec brings it in.
    spec.addString("tour text");
    ClassSpec& c = spec.addClass(kTour, ACC_PUBLIC);
    c.sourceFile = "Tour.java";
    c.addStaticField("total", "J", ACC_STATIC | ACC_PRIVATE, EncodedValue::ofLong(-5));
    c.addInstanceField("count", "I", ACC_PUBLIC);

    MethodSpec& work = c.addDirectMethod("work", "(I)I", ACC_PUBLIC | ACC_STATIC);
    work.code = CodeSpec{};
    work.code->registersSize = 1;
    work.code->insSize = 1;
    work.code->insns = fixedInsns(insns({op::returnValue(0)}));

    MethodSpec& tour = c.addDirectMethod("tour", "()V", ACC_PUBLIC | ACC_STATIC);
    tour.code = CodeSpec{};
    CodeSpec& code = *tour.code;
    code.registersSize = 8;
    code.insSize = 0;
    code.outsSize = 2;
    code.insns = tourCode;
    // The range of four units from 58 covers the iget at 58 and the sget-wide at 60 whole; both
    // handler addresses are the return-void at 97.
    code.tries = {TrySpec{58, 4, {CatchSpec{"Ljava/lang/RuntimeException;", 97}}, 97u}};
    code.debug =
        DebugInfoSpec{7,
                      {},
                      {DebugOp::prologueEnd(), DebugOp::position(0, 0),
                       DebugOp::startLocal(0, std::string("i"), std::string("I")), DebugOp::position(7, 1),
                       DebugOp::startLocalExtended(3, std::string("s"), std::string("Ljava/lang/Object;"),
                                                   std::string("TT;")),
                       DebugOp::position(15, 2), DebugOp::endLocal(0), DebugOp::advancePc(40),
                       DebugOp::restartLocal(0), DebugOp::position(2, -1)}};

    MethodSpec& virt = c.addVirtualMethod("run", "(JLjava/lang/String;[I)V", ACC_PUBLIC);
    virt.code = CodeSpec{};
    // All five registers are arguments: this, two for the long, one for the string and one for the
    // array.
    virt.code->registersSize = 5;
    virt.code->insSize = 5;
    virt.code->insns = fixedInsns(insns({op::returnVoid()}));
    virt.code->debug =
        DebugInfoSpec{3, {std::string("when"), std::nullopt, std::string("all")}, {DebugOp::position(0, 0)}};
    return spec;
}

// One map per method, cycling through the encodings the register-map report
// knows (and one it does not).
Bytes poolFor(const fixture::DexSpec& spec, const fixture::BuiltDex& built) {
    fixture::RegisterMapPoolSpec pool;
    // Slots go by the class def index in the built image, so each class is looked up by descriptor
    // and not taken by its position in spec.classes.
    pool.classes.resize(spec.classes.size());
    int serial = 0;
    for (const fixture::ClassSpec& c : spec.classes) {
        std::optional<uint32_t> index = built.classDefIndex(c.descriptor);
        if (!index || *index >= pool.classes.size()) continue;
        fixture::RegisterMapClass& maps = pool.classes[*index];
        size_t methods = c.directMethods.size() + c.virtualMethods.size();
        // serial runs on across classes, so the cycle of encodings does not restart with each
        // class. The three methods of tour get cases 0, 1 and 2.
        for (size_t m = 0; m < methods; ++m, ++serial) {
            switch (serial % 4) {
                case 0: maps.maps.push_back(fixture::mapByteAddress(1, {{0, {0x01}}, {3, {0x05}}})); break;
                case 1: maps.maps.push_back(fixture::mapNone()); break;
                case 2:
                    maps.maps.push_back(fixture::mapWordAddress(2, {{0, {0x01, 0x00}}, {300, {0xff, 0x01}}}));
                    break;
                default: maps.maps.push_back(fixture::mapDifferential(1, 2, {0x01, 0x02, 0x03})); break;
            }
        }
        if (methods == 0) maps.hasMaps = false;
    }
    return fixture::buildRegisterMapPool(pool);
}

// Writes the low byte first, whatever the host order, over four bytes that must already exist;
// 0x41454E44 becomes 44 4E 45 41.
void putU32(Bytes& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The stored size is that of the data without padding. Padding rounds the whole buffer up to a
// multiple of 8, which aligns chunks within the file since the first starts at 40: 12 bytes of
// data take 8 + 12 = 20 bytes, then four zeros.
void appendChunk(Bytes& out, uint32_t type, const Bytes& data) {
    size_t at = out.size();
    out.resize(at + 8);
    putU32(out, at, type);
    putU32(out, at + 4, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 8 != 0) out.push_back(0);
}

constexpr uint32_t kAend = 0x41454E44, kClkp = 0x434C4B50, kRmap = 0x524D4150;

}  // namespace

Bytes wrapOptimized(const Bytes& dex, const std::vector<Chunk>& chunks) {
    const uint32_t depsOffset = 40;
    Bytes out(depsOffset, 0);
    const uint8_t magic[8] = {'d', 'e', 'y', '\n', '0', '3', '6', 0};
    for (int i = 0; i < 8; ++i) out[i] = magic[i];
    const uint32_t optOffset = static_cast<uint32_t>(out.size());
    for (const Chunk& chunk : chunks) appendChunk(out, chunk.type, chunk.data);
    appendChunk(out, kAend, {});
    const uint32_t optLength = static_cast<uint32_t>(out.size()) - optOffset;
    // The chunk area runs to the end of the file, whose length from the area's
    // start must be a multiple of 4: the padding goes before the image.
    while ((out.size() + dex.size() - optOffset) % 4 != 0) out.push_back(0);
    // With AEND alone the buffer has 48 bytes. A 1001-byte image gives 48 + 1001 - 40 = 1009, one
    // above a multiple of 4, so three zeros put the image at 51. An image whose size is a multiple
    // of 4 needs none.
    const uint32_t dexOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), dex.begin(), dex.end());
    // The header is filled in last, once the offsets are known. Bytes 32 to 35 keep the zeros they
    // were created with.
    putU32(out, 8, dexOffset);
    putU32(out, 12, static_cast<uint32_t>(dex.size()));
    putU32(out, 16, depsOffset);
    putU32(out, 20, 0);
    putU32(out, 24, optOffset);
    putU32(out, 28, optLength);
    // This call returns the starting value of Adler-32, which is 1. The sum covers the dependency
    // area and the chunks, not the header, the padding or the image; as the dependency area is
    // empty, the summed length equals optLength.
    uLong sum = adler32(0L, Z_NULL, 0);
    sum = adler32(sum, out.data() + depsOffset, optOffset + optLength - depsOffset);
    putU32(out, 36, static_cast<uint32_t>(sum));
    return out;
}

Bytes wrapOptimized(const Bytes& dex, const Bytes& registerMaps) {
    std::vector<Chunk> chunks;
    if (!registerMaps.empty()) chunks.push_back({kRmap, registerMaps});
    return wrapOptimized(dex, chunks);
}

const std::vector<BaseImage>& baseImages() {
    static const std::vector<BaseImage> images = [] {
        std::vector<BaseImage> out;
        struct Source {
            const char* name;
            fixture::DexSpec spec;
        };
        // The order matters: inputSeeds takes the first as hello, and mutationSeeds stores the
        // position as the index byte, so a reordering would pair existing body seeds with another
        // image.
        Source sources[] = {
            {"hello", fixture::helloSpec()}, {"rich", fixture::richSpec()}, {"tour", tourSpec()}};
        for (Source& source : sources) {
            fixture::BuiltDex built = fixture::buildDex(source.spec);
            out.push_back({source.name, built.bytes, poolFor(source.spec, built)});
        }
        return out;
    }();
    return images;
}

std::vector<NamedSeed> inputSeeds() {
    std::vector<NamedSeed> seeds;
    for (const BaseImage& base : baseImages()) {
        seeds.push_back({base.name + ".dex", base.dex});
        seeds.push_back({base.name + "-opt.dex", wrapOptimized(base.dex, base.registerMaps)});
        seeds.push_back({base.name + "-stored.zip", fixture::zipOf("classes.dex", base.dex, 0)});
        seeds.push_back({base.name + "-deflated.zip", fixture::zipOf("classes.dex", base.dex, 8)});
    }
    const BaseImage& hello = baseImages().front();

    // An optimized file whose chunk list holds a class-lookup chunk, an
    // unknown tag and two register-map chunks (the later one counts).
    seeds.push_back({"hello-chunks-opt.dex", wrapOptimized(hello.dex, {{kClkp, Bytes(12, 0x11)},
                                                                       {0x58595A57, Bytes(3, 0x22)},
                                                                       {kRmap, Bytes(4, 0)},
                                                                       {kRmap, hello.registerMaps}})});

    // An archive with several entries, classes.dex deflated and not first.
    fixture::ZipSpec several;
    several.entries.push_back({});
    several.entries.back().name = "META-INF/MANIFEST.MF";
    several.entries.back().content = Bytes{'M', 'a', 'n', 'i', 'f', 'e', 's', 't', '\n'};
    several.entries.push_back({});
    several.entries.back().name = "classes.dex";
    several.entries.back().content = hello.dex;
    several.entries.back().method = 8;
    // With a data descriptor the CRC and sizes follow the entry's compressed data; a reader that
    // wants them beforehand takes them from the central directory.
    several.entries.back().dataDescriptor = true;
    several.comment = Bytes{'c', 'o', 'm', 'm', 'e', 'n', 't'};
    seeds.push_back({"hello-several.zip", fixture::buildZip(several).bytes});

    // An archive without classes.dex.
    seeds.push_back({"no-classes.zip", fixture::zipOf("other.dex", hello.dex, 0)});
    return seeds;
}

std::vector<NamedSeed> mutationSeeds() {
    std::vector<NamedSeed> seeds;
    const std::vector<BaseImage>& bases = baseImages();
    for (size_t i = 0; i < bases.size(); ++i) {
        Bytes seed;
        seed.push_back(static_cast<uint8_t>(i));
        // The image must be at least kHeaderSize bytes long, or the start would lie past the end.
        seed.insert(seed.end(), bases[i].dex.begin() + kHeaderSize, bases[i].dex.end());
        seeds.push_back({bases[i].name + "-body", seed});
    }
    return seeds;
}

}  // namespace fuzzseed

// Writes large valid DEX images for timing the tool.
//
//   make_bench_image OUT.dex [classes] [methods-per-class] [optimized]
//   make_bench_image OUT.dex app [classes] [optimized]
//   make_bench_image OUT.dex wide-registers REGISTERS
//
// The first image (the format tour) has many classes, each with methods whose
// code covers every instruction format and every kind of reference (string,
// type, field, method), with switch and array payloads: every path of the
// disassembly, in proportions no real code has.
//
// "app" writes an image with the proportions of a real application
// (bench/app_image.h), by default of 6,932 classes, and prints what it holds.
//
// With "optimized" the image is wrapped in an optimized file whose RMAP chunk
// holds register maps for the methods of each class (the -m report).
//
// With "wide-registers" the image holds 16,000 instance methods that share
// one code item of REGISTERS registers (up to 65,535) and a three-byte debug
// stream: the work of the reports per method must not grow with the register
// count the code item declares.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app_image.h"
#include "fixtures/dex_builder.h"
#include "fixtures/register_map_pool.h"
#include "fixtures/seed_images.h"

namespace {

using Units = std::vector<uint16_t>;

uint16_t unit(uint8_t op, uint8_t high) { return static_cast<uint16_t>(op | (high << 8)); }
uint16_t nibbles(uint8_t op, uint8_t a, uint8_t b) {
    return static_cast<uint16_t>(op | (a << 8) | (b << 12));
}

// One pass over every format. Registers v0..v5 exist; `self` is the class.
Units formatTour(const fixture::IndexResolver& ids, const std::string& self, uint32_t serial) {
    uint16_t str = static_cast<uint16_t>(ids.stringIndex("bench string " + std::to_string(serial % 64)));
    uint16_t type = static_cast<uint16_t>(ids.typeIndex(self));
    uint16_t field = static_cast<uint16_t>(ids.fieldIndex(self, "counter", "I"));
    uint16_t staticField = static_cast<uint16_t>(ids.fieldIndex(self, "total", "J"));
    uint16_t method = static_cast<uint16_t>(ids.methodIndex(self, "work0", "(I)I"));
    uint16_t println =
        static_cast<uint16_t>(ids.methodIndex("Ljava/io/PrintStream;", "println", "(Ljava/lang/String;)V"));
    Units u = {
        unit(0x00, 0),                                   // 10x nop
        nibbles(0x01, 1, 2),                             // 12x move v1, v2
        nibbles(0x12, 0, 7),                             // 11n const/4 v0, #7
        unit(0x0a, 3),                                   // 11x move-result v3
        unit(0x28, 1),                                   // 10t goto +1
        unit(0x29, 0),       1,                          // 20t goto/16 +1
        unit(0x02, 4),       5,                          // 22x move/from16 v4, v5
        unit(0x38, 0),       2,                          // 21t if-eqz v0, +2
        unit(0x13, 1),       0x1234,                     // 21s const/16 v1
        unit(0x15, 2),       0x4000,                     // 21h const/high16 v2
        unit(0x1a, 3),       str,                        // 21c const-string v3, string
        unit(0x1c, 3),       type,                       // 21c const-class v3, type
        unit(0x62, 4),       staticField,                // 21c sget-object (field ref)
        unit(0x90, 0),       0x0201,                     // 23x add-int v0, v1, v2
        unit(0xd8, 1),       0x0502,                     // 22b add-int/lit8 v1, v2, #5
        nibbles(0x32, 0, 1), 2,                          // 22t if-eq v0, v1, +2
        nibbles(0xd0, 2, 3), 100,                        // 22s add-int/lit16
        nibbles(0x52, 0, 5), field,                      // 22c iget v0, v5, field
        nibbles(0x20, 1, 5), type,                       // 22c instance-of v1, v5, type
        nibbles(0xf2, 0, 5), 8,                          // 22cs +iget-quick
        unit(0x03, 0),       1,           2,             // 32x move/16
        unit(0x2a, 0),       2,           0,             // 30t goto/32 +2
        unit(0x14, 0),       0x5678,      0x1234,        // 31i const
        unit(0x1b, 3),       str,         0,             // 31c const-string/jumbo
        nibbles(0x6e, 0, 2), method,      0x0054,        // 35c invoke-virtual {v4, v5}
        nibbles(0x6e, 0, 2), println,     0x0034,        // 35c invoke-virtual {v4, v3}
        nibbles(0x24, 0, 1), type,        0x0001,        // 35c filled-new-array {v1}
        nibbles(0xf8, 0, 1), 3,           0x0005,        // 35ms +invoke-virtual-quick
        nibbles(0xee, 0, 2), 1,           0x0010,        // 35mi +execute-inline
        unit(0x74, 2),       method,      4,             // 3rc invoke-virtual/range {v4 .. v5}
        unit(0xf9, 2),       3,           4,             // 3rms +invoke-virtual-quick/range
        unit(0xef, 2),       1,           4,             // 3rmi +execute-inline/range
        unit(0xed, 1),       type,                       // 20bc ^throw-verification-error
        unit(0x18, 0),       1,           2,      3, 4,  // 51l const-wide v0
    };
    return u;
}

// A method body: the tour repeated, then switches with their payloads.
Units methodBody(const fixture::IndexResolver& ids, const std::string& self, uint32_t serial, int tours) {
    Units code;
    for (int i = 0; i < tours; ++i) {
        Units tour = formatTour(ids, self, serial + i);
        code.insert(code.end(), tour.begin(), tour.end());
    }
    // packed-switch, sparse-switch and fill-array-data point past the return.
    size_t switches = code.size();
    code.insert(code.end(), {unit(0x2b, 0), 0, 0, unit(0x2c, 0), 0, 0, unit(0x26, 1), 0, 0, unit(0x0f, 0)});
    if (code.size() % 2 != 0) code.push_back(0x0000);
    auto patch = [&](size_t at, size_t target) {
        uint32_t delta = static_cast<uint32_t>(target - at);
        code[at + 1] = static_cast<uint16_t>(delta);
        code[at + 2] = static_cast<uint16_t>(delta >> 16);
    };
    patch(switches, code.size());
    code.insert(code.end(), {0x0100, 3, 0, 0, 4, 0, 8, 0, 12, 0});  // packed: 3 targets from key 0
    patch(switches + 3, code.size());
    code.insert(code.end(), {0x0200, 2, 1, 0, 50, 0, 4, 0, 8, 0});  // sparse: keys 1, 50
    patch(switches + 6, code.size());
    code.insert(code.end(), {0x0300, 4, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0});  // 4 ints
    return code;
}

fixture::DexRecipe benchRecipe(int classes, int methodsPerClass, int tours) {
    fixture::DexRecipe recipe;
    recipe.addFieldRef("Ljava/lang/System;", "out", "Ljava/io/PrintStream;");
    recipe.addMethodRef("Ljava/io/PrintStream;", "println", "(Ljava/lang/String;)V");
    for (int i = 0; i < 64; ++i) recipe.addString("bench string " + std::to_string(i));
    for (int c = 0; c < classes; ++c) {
        char name[64];
        std::snprintf(name, sizeof name, "Lbench/p%02d/Class%05d;", c % 50, c);
        std::string self = name;
        fixture::ClassRecipe& cls = recipe.addClass(self, ACC_PUBLIC);
        cls.sourceFile = "Class" + std::to_string(c) + ".java";
        cls.addInstanceField("counter", "I", ACC_PRIVATE);
        cls.addStaticField("total", "J", ACC_STATIC | ACC_PUBLIC);
        for (int m = 0; m < methodsPerClass; ++m) {
            fixture::MethodRecipe& method =
                cls.addVirtualMethod("work" + std::to_string(m), "(I)I", ACC_PUBLIC);
            method.code = fixture::CodeRecipe{};
            method.code->registersSize = 8;
            method.code->insSize = 2;
            method.code->outsSize = 2;
            uint32_t serial = static_cast<uint32_t>(c * methodsPerClass + m);
            method.code->insns = [self, serial, tours](const fixture::IndexResolver& ids) {
                return methodBody(ids, self, serial, tours);
            };
            method.code->tries = {{0, 4, {{"Ljava/lang/Exception;", 2}}, 6}};
            fixture::DebugInfoRecipe debug;
            debug.lineStart = 10;
            debug.parameterNames = {std::string("value")};
            debug.ops = {
                fixture::DebugOp::prologueEnd(), fixture::DebugOp::position(2, 1),
                fixture::DebugOp::startLocal(3, std::string("text"), std::string("Ljava/lang/String;")),
                fixture::DebugOp::position(4, 2), fixture::DebugOp::endLocal(3)};
            method.code->debug = debug;
        }
    }
    return recipe;
}

// 16 classes of 1,000 methods "()V"; the first method of the first class owns
// the code item (return-void, "this" in the last register), the others share it.
fixture::DexRecipe wideRegisterRecipe(uint16_t registers) {
    constexpr int kClasses = 16, kMethodsPerClass = 1000;
    fixture::DexRecipe recipe;
    std::optional<fixture::IndexResolver::MemberRef> owner;
    for (int c = 0; c < kClasses; ++c) {
        char name[64];
        std::snprintf(name, sizeof name, "Lwide/Class%02d;", c);
        fixture::ClassRecipe& cls = recipe.addClass(name, ACC_PUBLIC);
        for (int m = 0; m < kMethodsPerClass; ++m) {
            char methodName[32];
            std::snprintf(methodName, sizeof methodName, "m%04d", m);
            fixture::MethodRecipe& method = cls.addVirtualMethod(methodName, "()V", ACC_PUBLIC);
            if (owner) {
                method.sharedCodeOf = owner;
                continue;
            }
            owner = fixture::IndexResolver::MemberRef{name, methodName, "()V"};
            method.code = fixture::CodeRecipe{};
            method.code->registersSize = registers;
            method.code->insSize = 1;
            method.code->insns = fixture::fixedInsns({0x000e});
            method.code->debug = fixture::DebugInfoRecipe{};  // line start 1, no parameter, end
        }
    }
    return recipe;
}

int writeImage(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

// One register map per method, cycling through the encodings, and every
// seventh class without maps.
std::vector<uint8_t> benchRegisterMaps(int classes, int methods) {
    fixture::RegisterMapPoolRecipe pool;
    for (int c = 0; c < classes; ++c) {
        fixture::RegisterMapClass cls;
        cls.hasMaps = c % 7 != 3;
        for (int m = 0; m < methods; ++m) {
            const uint8_t bits = static_cast<uint8_t>(c + m);
            switch ((c + m) % 4) {
                case 0: cls.maps.push_back(fixture::mapNone()); break;
                case 1:
                    cls.maps.push_back(fixture::mapByteAddress(2, {{0, {bits, 0x80}}, {3, {1, bits}}}));
                    break;
                case 2: cls.maps.push_back(fixture::mapWordAddress(3, {{0x111, {bits, 2, 0xff}}})); break;
                default:
                    cls.maps.push_back(fixture::mapDifferential(2, 10, std::vector<uint8_t>(17, 5)));
                    break;
            }
        }
        pool.classes.push_back(cls);
    }
    return fixture::buildRegisterMapPool(pool);
}

// The application-like image, plain or optimized.
int writeAppImage(const char* path, int classes, bool optimized) {
    bench::AppImage app;
    if (!bench::makeAppImage(classes, &app)) return 1;
    const std::vector<uint8_t> bytes = optimized ? seed::wrapOptimized(app.dex, app.registerMaps) : app.dex;
    if (writeImage(path, bytes) != 0) return 1;
    std::printf("%s: %zu bytes (the image %zu bytes)\n", path, bytes.size(), app.dex.size());
    bench::printAppImageStats(stdout, app.stats);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s OUT.dex [classes] [methods-per-class] [optimized]\n"
                     "       %s OUT.dex app [classes] [optimized]\n"
                     "       %s OUT.dex wide-registers REGISTERS\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    if (argc > 2 && std::string(argv[2]) == "app") {
        const int classes = argc > 3 ? std::atoi(argv[3]) : 6932;
        return writeAppImage(argv[1], classes, argc > 4 && std::string(argv[4]) == "optimized");
    }
    if (argc > 3 && std::string(argv[2]) == "wide-registers") {
        const long registers = std::atol(argv[3]);
        if (registers < 1 || registers > 0xffff) {
            std::fprintf(stderr, "%s: REGISTERS must be 1 to 65535\n", argv[0]);
            return 2;
        }
        fixture::BuiltDex dex = fixture::buildDex(wideRegisterRecipe(static_cast<uint16_t>(registers)));
        if (writeImage(argv[1], dex.bytes) != 0) return 1;
        std::printf("%s: %zu bytes, 16000 methods sharing one code item of %ld registers\n", argv[1],
                    dex.bytes.size(), registers);
        return 0;
    }
    int classes = argc > 2 ? std::atoi(argv[2]) : 5000;
    int methods = argc > 3 ? std::atoi(argv[3]) : 6;
    const int tours = 1;
    // The tour has 34 instructions; the switches, the array fill and the return add 4.
    const long instructionsPerMethod = 34L * tours + 4;
    const bool optimized = argc > 4 && std::string(argv[4]) == "optimized";
    fixture::BuiltDex dex = fixture::buildDex(benchRecipe(classes, methods, tours));
    const std::vector<uint8_t> bytes =
        optimized ? seed::wrapOptimized(dex.bytes, benchRegisterMaps(classes, methods)) : dex.bytes;
    if (writeImage(argv[1], bytes) != 0) return 1;
    std::printf("%s: %zu bytes, %d classes, %d methods, %ld instructions\n", argv[1], bytes.size(), classes,
                classes * methods, instructionsPerMethod * classes * methods);
    return 0;
}

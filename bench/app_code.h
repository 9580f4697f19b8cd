// Method bodies for the application-like benchmark image: instructions drawn
// with the mix of real application code, registers below the method's
// register count, branch and switch targets on instructions of the method,
// references drawn from pools of strings, types, fields and methods (the
// class's own members often, otherwise a Zipf-like choice over the whole
// image), tries with their handlers, and debug information (positions,
// parameter names and local lifetimes).
//
// A body is planned before the ids of the image are final: its references
// are pool entries, written as indexes when the builder asks for the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app_random.h"
#include "fixtures/dex_builder.h"

namespace bench {

using Units = std::vector<uint16_t>;

enum RefKind : uint8_t { RefString, RefType, RefField, RefMethod, kRefKinds };

enum InvokeKind : uint8_t {
    InvokeVirtual,
    InvokeSuper,
    InvokeDirect,
    InvokeStatic,
    InvokeInterface,
    kInvokeKinds
};

struct FieldRef {
    std::string cls, name, type;
    bool isStatic;
};

struct MethodRef {
    std::string cls, name, proto;
    char returnShorty;  // 'V', 'I', 'J', 'L', ...
    uint16_t argWords;  // registers of the arguments, `this` included
    InvokeKind kind;
};

// Everything a body may refer to, with the choice among each pool and the
// number of times each entry has been used.
struct RefPools {
    std::vector<std::string> strings;
    std::vector<std::string> types;  // descriptors
    std::vector<FieldRef> fields;
    std::vector<MethodRef> methods;

    std::vector<uint32_t> classTypes, arrayTypes;  // entries of `types`
    std::vector<uint32_t> staticFields, instanceFields;
    std::vector<uint32_t> invokable[kInvokeKinds];
    ZipfPick stringPick, classTypePick, arrayTypePick, staticFieldPick, instanceFieldPick;
    ZipfPick invokePick[kInvokeKinds];
    std::vector<std::string> exceptionTypes;  // most caught first
    uint32_t printStackTrace = 0;             // method entry: Throwable.printStackTrace()V

    std::vector<uint32_t> uses[kRefKinds];
};

// The class's own references, which its code uses more than any other.
struct ClassRefs {
    uint32_t selfType = 0;
    std::vector<uint32_t> staticFields, instanceFields, strings;
    std::vector<uint32_t> methods[kInvokeKinds];
};

// The method whose body is planned.
struct MethodShape {
    bool isStatic = false;
    std::vector<std::string> params;  // descriptors
    char returnShorty = 'V';
};

// Instruction categories, as the mix is counted.
enum Category : uint8_t {
    CatMove,     // moves, move-results, move-exception, returns
    CatInvoke,   // every invoke
    CatField,    // instance and static field gets and puts
    CatBranch,   // if-*, goto*, switches
    CatConst,    // constants but strings (const-class included)
    CatString,   // const-string
    CatOther,    // arithmetic, checks, allocations, arrays, monitors, throw
    CatPayload,  // switch and array payloads and their alignment nops
    kCategories
};

struct CodeStats {
    uint64_t byCategory[kCategories] = {};
    uint64_t floatLiterals = 0;  // const, const-wide/32, const-wide: the literals printed as floating point
    uint64_t positions = 0;
    uint64_t locals = 0;  // local lines of the listing: this, named parameters, locals of the body
    uint64_t methodsWithTries = 0;
    uint64_t codeUnits = 0;
    uint64_t instructions() const {
        uint64_t sum = 0;
        for (uint64_t n : byCategory) sum += n;
        return sum;
    }
};

// A 16-bit reference index to write once the ids are final.
struct RefFixup {
    uint32_t at;  // the code unit holding the index
    RefKind kind;
    uint32_t entry;
};

struct PlannedCode {
    Units units;
    std::vector<RefFixup> fixups;
    uint16_t registers = 1, ins = 0, outs = 0;
    std::vector<fixture::TryRecipe> tries;
    fixture::DebugInfoRecipe debug;
    std::vector<uint32_t> gcPoints;  // addresses of calls and allocations (the register maps' entries)
};

PlannedCode planCode(Random& random, RefPools& pools, const ClassRefs& own, const MethodShape& shape,
                     CodeStats& stats);

// The code units with every reference written; `indexOf[kind][entry]` is the
// entry's index in the image. False when an index does not fit its field.
[[nodiscard]] bool encodeCode(const PlannedCode& plan, const std::vector<uint32_t> (&indexOf)[kRefKinds],
                              Units* out);

// Registers an argument of this descriptor takes.
uint16_t argumentWords(const std::string& descriptor);

}  // namespace bench

/*
 * Builds random Dalvik method bodies for a benchmark image and later writes the final reference
 * indexes into them. planCode draws a length and hands it to a BodyPlanner, which draws
 * instructions one by one, adds the return and sometimes tries with handlers. Offsets depend on
 * final addresses, so they are first written as zero and recorded, then filled in once the
 * instructions are laid out; debug information comes last. References stay pool entries, listed as
 * fixups, until encodeCode replaces them. The draws come from one shared Random, so adding or
 * moving a draw changes what follows it.
 */
#include "app_code.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "app_names.h"

namespace bench {

namespace {

// Shares of the instructions a body draws (returns and move-results come
// with their own rules), tuned so that the generated mix is that of the
// application the image imitates.
constexpr double kMoveDraw = 0.148, kInvokeDraw = 0.276, kFieldDraw = 0.137, kBranchDraw = 0.127,
                 kConstDraw = 0.090, kStringDraw = 0.047, kOtherDraw = 0.176;
// Of the constants, the share printed as floating point (const,
// const-wide/32, const-wide): about 0.04 per method.
constexpr double kFloatShareOfConstants = 0.037;
// How often a result is moved after a call that returns one.
constexpr double kResultMoved = 0.8;
// How often code refers to its own class's members rather than any.
constexpr double kOwnMember = 0.3;
constexpr double kOwnField = 0.55;
constexpr double kOwnString = 0.3;
// Methods with tries, among those of six instructions and more.
constexpr double kTryShare = 0.11;
// Debug information: a position for about one instruction in four, a local
// starting at about one in eleven.
constexpr double kPositionShare = 0.27;
constexpr double kLocalShare = 0.10;
constexpr double kParameterNamed = 0.93;

// Packs the opcode into the low byte and an operand into the high byte. The operand must stay
// below 256, since the cast drops anything above 16 bits.
uint16_t unit(uint32_t op, uint32_t high) { return static_cast<uint16_t>(op | (high << 8)); }
// Puts `a` in bits 8 to 11 and `b` in bits 12 to 15, so nibbles(0x6e, 0, 1) is 0x106e. An `a`
// above 15 would spill into `b`.
uint16_t nibbles(uint32_t op, uint32_t a, uint32_t b) {
    return static_cast<uint16_t>(op | (a << 8) | (b << 12));
}

// The offset of a field access opcode from its family's first one (iget,
// iput, sget, sput), by the field type's first character.
uint32_t fieldVariant(char type) {
    // The result is added to the family's first opcode: a boolean iput is 0x59 + 3 = 0x5c. Int and
    // float share the plain form, hence the default of 0.
    switch (type) {
        case 'J':
        case 'D': return 1;
        case 'L':
        case '[': return 2;
        case 'Z': return 3;
        case 'B': return 4;
        case 'C': return 5;
        case 'S': return 6;
        default: return 0;
    }
}

const float kCommonFloats[] = {1.0f, 0.5f,       2.0f,    0.0f,  100.0f, 0.25f, 1.5f, 0.75f, 10.0f, 255.0f,
                               0.1f, 3.1415927f, 1000.0f, 0.01f, 360.0f, -1.0f, 0.8f, 0.3f,  60.0f, 1.2f};
const double kCommonDoubles[] = {1.0,    0.5,   1000.0, 0.0, 2.0,    100.0, 3.141592653589793,
                                 0.001,  1.0e9, 60.0,   0.1, 1024.0, -1.0,  2.718281828459045,
                                 1.0e-6, 0.95};

// The bits of a 32-bit literal loaded by `const`: floats, and the integers
// real code loads with it (resource-like ids, colours, large counts), which
// the listing prints as floating point too.
uint32_t constBits(Random& random) {
    // Copying the bytes keeps the exact bit pattern, so 1.0f becomes 0x3f800000; a cast would
    // convert the value to the integer 1.
    if (random.chance(0.55)) {
        const float value = kCommonFloats[random.below(static_cast<uint32_t>(std::size(kCommonFloats)))];
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    switch (random.weighted({5, 3, 2})) {
        case 0: return 0x7f000000u | random.below(16) << 16 | random.below(4096);
        case 1: return 0xff000000u | random.below(1u << 24);
        default: return 65536 + random.below(10000000);
    }
}

uint64_t constWideBits(Random& random) {
    if (random.chance(0.6)) {
        const double value = kCommonDoubles[random.below(static_cast<uint32_t>(std::size(kCommonDoubles)))];
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    switch (random.weighted({4, 2, 1, 1})) {
        case 0: return 1400000000000ull + random.next() % 300000000000ull;  // a time in milliseconds
        case 1: return 0xffffffffffffffffull;                               // -1L
        case 2: return 0x7fffffffffffffffull;
        // At least 2^32, so the value needs more than 32 bits.
        default: return 0x100000000ull + random.below(1u << 30);
    }
}

// Plans a single body: plan() moves the result out, so an instance serves once. It keeps
// references to its constructor arguments, which must outlive it. Instructions are identified by
// their number in starts_ while drawing, and turned into unit addresses only when offsets are
// written.
class BodyPlanner {
public:
    BodyPlanner(Random& random, RefPools& pools, const ClassRefs& own, const MethodShape& shape,
                CodeStats& stats)
        : random_(random), pools_(pools), own_(own), shape_(shape), stats_(stats) {}

    PlannedCode plan(uint32_t bodyCount);

private:
    // `from` and `target` are instruction numbers, while `at` is an index into the code units. A
    // forward target has no address yet when the branch is drawn, which is why it is stored by
    // number.
    struct Branch {
        uint32_t from, at;
        uint8_t width;  // 8: the high byte of unit `at`; 16; 32: units at, at + 1
        uint32_t target;
    };
    // `head` holds the units that go before the targets; for array data it is the whole payload
    // and `targets` stays empty.
    struct Payload {
        uint32_t from;  // the instruction that points at it
        Units head;
        std::vector<uint32_t> targets;  // switch targets (instructions)
    };

    // Grows whenever locals_ does and never shrinks, so a register number drawn earlier stays in
    // range. locals_ is at least 1, so the draws below never get an empty range.
    uint32_t registers() const { return locals_ + code_.ins; }
    // Below 16 to fit a 4-bit field, and below the current register count: with 6 registers it
    // gives 0 to 5.
    uint32_t reg4() { return random_.below(std::min(16u, registers())); }
    uint32_t reg8() { return random_.below(std::min(256u, registers())); }
    uint32_t reg16() { return random_.below(registers()); }
    // Instruction units whose draws are each sequenced, so that the image
    // does not depend on the order in which a compiler evaluates arguments:
    // "op vA, vB" (4-bit registers), "op vAA", "vBB, vCC" and "vBB, #+CC".
    uint16_t opRegs4(uint32_t op) {
        const uint32_t a = reg4();
        const uint32_t b = reg4();
        return nibbles(op, a, b);
    }
    uint16_t opReg8(uint32_t op) { return unit(op, reg8()); }
    uint16_t regs8() {
        const uint32_t b = reg8();
        const uint32_t c = reg8();
        return static_cast<uint16_t>(b | c << 8);
    }
    uint16_t regAndLiteral8() {
        const uint32_t b = reg8();
        return static_cast<uint16_t>(b | static_cast<uint32_t>(random_.between(1, 64)) << 8);
    }
    uint32_t here() const { return static_cast<uint32_t>(code_.units.size()); }
    // The number of instructions begun so far. After begin() the instruction being written is
    // current() - 1; before it, current() is the number the next one will get.
    uint32_t current() const { return static_cast<uint32_t>(starts_.size()); }
    // Slots left for the body's instructions before its return.
    uint32_t room() const { return bodyCount_ - 1 - current(); }

    // Must come before the instruction's first unit, because it records here() as its address. It
    // also keeps starts_ and isMoveResult_ the same length, as both are indexed by instruction
    // number.
    void begin(Category category) {
        starts_.push_back(here());
        isMoveResult_.push_back(false);
        ++stats_.byCategory[category];
    }
    void emit(std::initializer_list<uint16_t> units) {
        code_.units.insert(code_.units.end(), units.begin(), units.end());
    }
    // Writes a zero unit as a placeholder and notes its position for encodeCode. The fixup is
    // stored before the unit is pushed, so that here() is still the placeholder's index. The use
    // counts are indexed directly and must already be sized to the pools.
    void ref(RefKind kind, uint32_t entry) {
        code_.fixups.push_back({here(), kind, entry});
        code_.units.push_back(0);
        ++pools_.uses[kind][entry];
    }
    // The offset field of a branch to instruction `target`.
    void branchTo(uint8_t width, uint32_t target) {
        // Call this straight after emitting the opcode unit. An 8-bit offset lives in that unit's
        // high byte, hence here() - 1; wider offsets take the units that follow, filled with zeros
        // for now.
        const uint32_t at = width == 8 ? here() - 1 : here();
        branches_.push_back({current() - 1, at, width, target});
        if (width == 16) emit({0});
        if (width == 32) emit({0, 0});
    }
    // An instruction of the body within `reach` instructions of this one.
    uint32_t nearTarget(uint32_t reach, double backward) {
        // Instruction 0 can only go forward. Forward targets stop at the return: from instruction
        // 10 of a 12-instruction body, a draw of 5 gives min(15, 11) = 11. The target may turn out
        // to be a move-result, which resolveBranches() steps past.
        const uint32_t at = current() - 1;
        if (at > 0 && random_.chance(backward))
            return at - static_cast<uint32_t>(random_.between(1, static_cast<int32_t>(std::min(at, reach))));
        return std::min(at + static_cast<uint32_t>(random_.between(1, static_cast<int32_t>(reach))),
                        bodyCount_ - 1);
    }
    // Adds the shortfall to the locals, as the parameter count is fixed by the signature. With 1
    // local, 1 parameter word and a need of 4, locals_ becomes 3.
    void needRegisters(uint32_t count) {
        if (registers() < count) locals_ += count - registers();
    }
    uint32_t pick(const std::vector<uint32_t>& own, double ownShare, const std::vector<uint32_t>& all,
                  const ZipfPick& choice) {
        // A class without members of this sort always uses the whole pool, and then no chance is
        // drawn. `choice` yields a position in `all`, not a pool entry, so it has to be looked up
        // there.
        if (!own.empty() && random_.chance(ownShare))
            return own[random_.below(static_cast<uint32_t>(own.size()))];
        return all[choice.pick(random_)];
    }
    uint32_t classType() {
        if (random_.chance(0.25)) return own_.selfType;
        return pools_.classTypes[pools_.classTypePick.pick(random_)];
    }

    void drawInstruction();
    void move();
    void invoke();
    void field();
    void branch();
    void constant();
    void constString();
    void other();
    void returnValue();
    void tryBlocks();
    void resolveBranches();
    void appendPayloads();
    void debugInfo();

    Random& random_;
    RefPools& pools_;
    const ClassRefs& own_;
    const MethodShape& shape_;
    CodeStats& stats_;
    PlannedCode code_;
    uint32_t locals_ = 1;  // registers below the parameters
    // Instructions up to and including the return; handlers and payloads come after and are not
    // counted. The return is therefore instruction bodyCount_ - 1.
    uint32_t bodyCount_ = 0;
    std::vector<uint32_t> starts_;  // the address of each instruction
    // Parallel to starts_. A move-result must directly follow its call, so branches, switch cases
    // and tries consult this to avoid landing on one.
    std::vector<bool> isMoveResult_;
    std::vector<Branch> branches_;
    std::vector<Payload> payloads_;
};

void BodyPlanner::drawInstruction() {
    // The shares act as relative weights; they need not add up to exactly 1. Each callee starts
    // its own instruction, and invoke() may add two.
    switch (random_.weighted(
        {kMoveDraw, kInvokeDraw, kFieldDraw, kBranchDraw, kConstDraw, kStringDraw, kOtherDraw})) {
        case 0: move(); break;
        case 1: invoke(); break;
        case 2: field(); break;
        case 3: branch(); break;
        case 4: constant(); break;
        case 5: constString(); break;
        default: other(); break;
    }
}

void BodyPlanner::move() {
    begin(CatMove);
    switch (random_.weighted({22, 8, 35, 12, 8, 2})) {
        case 0: emit({opRegs4(0x01)}); break;
        // The elements of a braced list are evaluated left to right, so the two register draws
        // keep a fixed order here, unlike function call arguments.
        case 1: emit({opReg8(0x02), static_cast<uint16_t>(reg16())}); break;
        case 2: emit({opRegs4(0x07)}); break;
        case 3: emit({opReg8(0x08), static_cast<uint16_t>(reg16())}); break;
        case 4: emit({opRegs4(0x04)}); break;
        default: emit({unit(0x03, 0), static_cast<uint16_t>(reg16()), static_cast<uint16_t>(reg16())}); break;
    }
}

void BodyPlanner::invoke() {
    // The enumerators follow the order of the invoke opcodes, so the kind can be added to the
    // first opcode below. Reordering InvokeKind would produce the wrong instructions.
    auto kind = static_cast<InvokeKind>(random_.weighted({46, 2, 19, 23, 10}));
    // An image may lack, say, interface methods to call. Virtual methods are the fallback, so that
    // pool must not be empty.
    if (pools_.invokable[kind].empty()) kind = InvokeVirtual;
    const uint32_t callee =
        pick(own_.methods[kind], kOwnMember, pools_.invokable[kind], pools_.invokePick[kind]);
    const MethodRef& method = pools_.methods[callee];
    const uint32_t words = method.argWords;
    // Has to precede the register draws: the range form needs `words` consecutive registers, and
    // without enough of them the subtraction below would wrap.
    needRegisters(words);
    code_.outs = static_cast<uint16_t>(std::max<uint32_t>(code_.outs, words));
    begin(CatInvoke);
    code_.gcPoints.push_back(here());
    // The short form has room for five registers, so longer calls need the range form. A few short
    // calls use it too, to vary the mix.
    if (words > 5 || (words > 0 && random_.chance(0.02))) {
        emit({unit(0x74u + kind, words)});
        ref(RefMethod, callee);
        emit({static_cast<uint16_t>(random_.below(registers() - words + 1))});
    } else {
        // Unused slots stay zero, as all five are packed whatever the count.
        uint32_t regs[5] = {};
        for (uint32_t i = 0; i < words; ++i) regs[i] = reg4();
        // The fifth register sits beside the opcode and the count takes the top four bits; a
        // virtual call with two argument words starts with 0x206e when regs[4] is 0. The other
        // four registers go after the method index.
        emit({static_cast<uint16_t>((0x6eu + kind) | regs[4] << 8 | words << 12)});
        ref(RefMethod, callee);
        emit({static_cast<uint16_t>(regs[0] | regs[1] << 4 | regs[2] << 8 | regs[3] << 12)});
    }
    // With no room left the next slot belongs to the return, so the result is dropped instead of
    // pushing the body past its planned length.
    if (method.returnShorty == 'V' || room() == 0 || !random_.chance(kResultMoved)) return;
    begin(CatMove);
    isMoveResult_.back() = true;
    const char r = method.returnShorty;
    // Three forms by result: wide for long and double, object for references, plain for the rest.
    emit({opReg8(r == 'J' || r == 'D' ? 0x0b : r == 'L' ? 0x0c : 0x0a)});
}

void BodyPlanner::field() {
    const bool isStatic = random_.chance(0.27);
    const bool get = random_.chance(0.64);
    // The field is chosen before the opcode because its type selects the variant.
    const uint32_t entry =
        isStatic ? pick(own_.staticFields, kOwnField, pools_.staticFields, pools_.staticFieldPick)
                 : pick(own_.instanceFields, kOwnField, pools_.instanceFields, pools_.instanceFieldPick);
    const uint32_t variant = fieldVariant(pools_.fields[entry].type[0]);
    begin(CatField);
    if (isStatic) {
        emit({opReg8((get ? 0x60u : 0x67u) + variant)});
    } else {
        emit({opRegs4((get ? 0x52u : 0x59u) + variant)});
    }
    ref(RefField, entry);
}

void BodyPlanner::branch() {
    begin(CatBranch);
    switch (random_.weighted({530, 150, 50, 230, 20, 6, 4})) {
        case 0:
            emit({opReg8(random_.chance(0.5) ? 0x38 : 0x39)});
            branchTo(16, nearTarget(30, 0.15));
            break;
        case 1:
            // Six consecutive opcodes compare two registers; the four from 0x3a below compare one
            // register with zero.
            emit({opRegs4(0x32 + random_.below(6))});
            branchTo(16, nearTarget(30, 0.2));
            break;
        case 2:
            emit({opReg8(0x3a + random_.below(4))});
            branchTo(16, nearTarget(30, 0.2));
            break;
        case 3:
            // Within 12 instructions of at most 5 units: the 8-bit offset holds it.
            emit({unit(0x28, 0)});
            branchTo(8, nearTarget(12, 0.25));
            break;
        case 4:
            emit({unit(0x29, 0)});
            branchTo(16, nearTarget(60, 0.3));
            break;
        default: {
            const bool packed = random_.chance(0.6);
            // The two zero units hold the 32-bit distance to the payload, which appendPayloads()
            // fills in at the instruction's address + 1 and + 2.
            emit({opReg8(packed ? 0x2b : 0x2c), 0, 0});
            Payload payload{current() - 1, {}, {}};
            const uint32_t cases = static_cast<uint32_t>(random_.between(2, packed ? 9 : 6));
            if (packed) {
                const uint32_t first = random_.below(4);
                // Identifier, case count, then the first key as low and high halves. The key is
                // below 4, so its high half is 0.
                payload.head = {0x0100, static_cast<uint16_t>(cases), static_cast<uint16_t>(first), 0};
            } else {
                payload.head = {0x0200, static_cast<uint16_t>(cases)};
                // Each key grows by at least 1, which keeps the keys distinct and ascending, as a
                // sparse switch requires.
                uint32_t key = random_.below(100);
                for (uint32_t i = 0; i < cases; ++i) {
                    payload.head.push_back(static_cast<uint16_t>(key));
                    payload.head.push_back(static_cast<uint16_t>(key >> 16));
                    key += 1 + random_.below(1000);
                }
            }
            // No instruction starts in this loop, so each target is drawn relative to the switch
            // itself.
            for (uint32_t i = 0; i < cases; ++i) payload.targets.push_back(nearTarget(25, 0.05));
            payloads_.push_back(payload);
            break;
        }
    }
}

void BodyPlanner::constant() {
    begin(CatConst);
    if (random_.chance(kFloatShareOfConstants)) {
        ++stats_.floatLiterals;
        const size_t kind = random_.weighted({55, 10, 35});
        if (kind == 0) {
            const uint32_t bits = constBits(random_);
            // Wide literals are stored low half first: 0x3f800000 becomes the units 0x0000 and
            // 0x3f80.
            emit({opReg8(0x14), static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16)});
        } else if (kind == 1) {
            const uint32_t value = 1000 * random_.below(100000);  // const-wide/32 prints it as a float too
            emit({opReg8(0x17), static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)});
        } else {
            const uint64_t bits = constWideBits(random_);
            emit({opReg8(0x18), static_cast<uint16_t>(bits), static_cast<uint16_t>(bits >> 16),
                  static_cast<uint16_t>(bits >> 32), static_cast<uint16_t>(bits >> 48)});
        }
        return;
    }
    switch (random_.weighted({58, 18, 4, 5, 3, 7})) {
        case 0: {
            const uint32_t reg = reg4();
            // const/4 has a signed 4-bit literal, so -1 is masked to 0xf and would otherwise
            // overwrite the register field.
            emit({nibbles(0x12, reg, static_cast<uint32_t>(random_.between(-1, 5)) & 0xf)});
            break;
        }
        case 1: emit({opReg8(0x13), static_cast<uint16_t>(random_.between(-200, 5000))}); break;
        case 2:
            // The unit supplies the top 16 bits of the value: 0x3f80 stands for 0x3f800000, which
            // is 1.0f. These literals are not counted in floatLiterals.
            emit({opReg8(0x15),
                  static_cast<uint16_t>(random_.chance(0.5) ? 0x3f80 : 0x7f01 + random_.below(16))});
            break;
        case 3: emit({opReg8(0x16), static_cast<uint16_t>(random_.between(0, 1000))}); break;
        // Only the top 16 of 64 bits are stored: 0x3ff0 is the double 1.0 and 0x4059 is 100.0.
        case 4: emit({opReg8(0x19), static_cast<uint16_t>(random_.chance(0.5) ? 0x3ff0 : 0x4059)}); break;
        default:
            emit({opReg8(0x1c)});
            ref(RefType, classType());
            break;
    }
}

void BodyPlanner::constString() {
    begin(CatString);
    emit({opReg8(0x1a)});
    const bool ownString = !own_.strings.empty() && random_.chance(kOwnString);
    // Both choices are already entries of the string pool; unlike the picks of types and fields,
    // the global one needs no lookup in a list.
    ref(RefString, ownString ? own_.strings[random_.below(static_cast<uint32_t>(own_.strings.size()))]
                             : pools_.stringPick.pick(random_));
}

void BodyPlanner::other() {
    switch (random_.weighted({170, 100, 40, 120, 120, 30, 90, 50, 30, 80, 30, 40, 5, 6, 30, 30})) {
        case 0:
            begin(CatOther);
            code_.gcPoints.push_back(here());
            emit({opReg8(0x22)});
            ref(RefType, classType());
            break;
        case 1:
            begin(CatOther);
            emit({opReg8(0x1f)});
            ref(RefType, classType());
            break;
        case 2:
            begin(CatOther);
            emit({opRegs4(0x20)});
            ref(RefType, classType());
            break;
        case 3:
            begin(CatOther);
            // The 32 opcodes from 0x90 are the three-register arithmetic forms; the 32 from 0xb0
            // are the same operations writing back to their first operand.
            emit({opReg8(0x90 + random_.below(32)), regs8()});
            break;
        case 4:
            begin(CatOther);
            emit({opRegs4(0xb0 + random_.below(32))});
            break;
        case 5:
            begin(CatOther);
            emit({opRegs4(0xd0 + random_.below(8)), static_cast<uint16_t>(random_.between(1, 1000))});
            break;
        case 6:
            begin(CatOther);
            emit({opReg8(0xd8 + random_.below(11)), regAndLiteral8()});
            break;
        case 7:
            begin(CatOther);
            emit({opRegs4(0x7b + random_.below(21))});
            break;
        case 8:
            begin(CatOther);
            emit({opReg8(0x2d + random_.below(5)), regs8()});
            break;
        case 9:
            begin(CatOther);
            emit({opReg8(0x44 + random_.below(14)), regs8()});
            break;
        case 10:
            begin(CatOther);
            // Allocations are recorded at their own address, so this must run before the
            // instruction's units are emitted.
            code_.gcPoints.push_back(here());
            emit({opRegs4(0x23)});
            ref(RefType, pools_.arrayTypes[pools_.arrayTypePick.pick(random_)]);
            break;
        case 11:
            begin(CatOther);
            emit({opRegs4(0x21)});
            break;
        case 12: {
            const uint32_t count = static_cast<uint32_t>(random_.between(1, 3));
            begin(CatOther);
            code_.gcPoints.push_back(here());
            emit({nibbles(0x24, 0, count)});
            ref(RefType, pools_.arrayTypes[pools_.arrayTypePick.pick(random_)]);
            uint32_t regs = 0;
            // One register per four bits, the first lowest: registers 2 and 5 give 0x52. With at
            // most three, the top four bits stay zero.
            for (uint32_t i = 0; i < count; ++i) regs |= reg4() << (4 * i);
            emit({static_cast<uint16_t>(regs)});
            break;
        }
        case 13: {
            begin(CatOther);
            emit({opReg8(0x26), 0, 0});
            // An element size of 1, 2, 4 or 8 bytes.
            const uint32_t width = 1u << random_.below(4);
            const uint32_t count = static_cast<uint32_t>(random_.between(2, 16));
            Payload payload{
                current() - 1, {0x0300, static_cast<uint16_t>(width), static_cast<uint16_t>(count), 0}, {}};
            // Bytes rounded up to whole units: three 1-byte elements take (3 + 1) / 2 = 2 units.
            for (uint32_t i = 0; i < (width * count + 1) / 2; ++i)
                payload.head.push_back(static_cast<uint16_t>(random_.next()));
            payloads_.push_back(payload);
            break;
        }
        case 14:
            begin(CatOther);
            emit({opReg8(0x27)});
            break;
        default:
            begin(CatOther);
            emit({opReg8(random_.chance(0.5) ? 0x1d : 0x1e)});
            break;
    }
}

// Chooses the form from the planned method's own return type. It must run when exactly bodyCount_
// - 1 instructions exist, since the other steps find the return by that number.
void BodyPlanner::returnValue() {
    begin(CatMove);
    switch (shape_.returnShorty) {
        case 'V': emit({0x000e}); break;
        case 'J':
        case 'D': emit({opReg8(0x10)}); break;
        case 'L': emit({opReg8(0x11)}); break;
        default: emit({opReg8(0x0f)}); break;
    }
}

// One or two tries over the body, each with its handler after the return:
// move-exception, often a printStackTrace call, then a rethrow or a jump back
// to the end of the try.
void BodyPlanner::tryBlocks() {
    const uint32_t last = bodyCount_ - 1;  // the return
    const uint32_t count = last >= 12 && random_.chance(0.2) ? 2 : 1;
    // Counted up front because the first try always finds a place: in the shortest body allowed,
    // `last` is 5 and `first` is at most 2, or 3 after skipping a move-result.
    ++stats_.methodsWithTries;
    uint32_t previousEnd = 0;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t segment = last / count;
        // Each try starts in the first half of its segment, but may run into the next one. With
        // `last` 12 and two tries, the first can cover 3 to 7 while the second segment begins at
        // 6; taking previousEnd keeps tries in address order without overlap.
        uint32_t first = std::max(t * segment + random_.below(segment / 2 + 1), previousEnd);
        while (isMoveResult_[first]) ++first;  // a try starts on a statement
        if (first >= last) break;
        // Exclusive end, at least one instruction after `first` and at most the return, which is
        // never covered itself.
        const uint32_t end = std::min(first + 1 + random_.below(segment / 2 + 1), last);
        previousEnd = end;
        // Taken before begin(), so it is the number of the move-exception, which must be the first
        // instruction of a handler.
        const uint32_t handler = current();
        const uint32_t exception = reg4();
        begin(CatMove);
        emit({unit(0x0d, exception)});
        if (random_.chance(0.55)) {
            begin(CatInvoke);
            code_.gcPoints.push_back(here());
            emit({nibbles(0x6e, 0, 1)});
            ref(RefMethod, pools_.printStackTrace);
            emit({static_cast<uint16_t>(exception)});
        }
        const bool catchAll = random_.chance(0.25);
        // A catch-all handler always rethrows; a typed one does so in 40% of cases and otherwise
        // jumps to the end of its try.
        if (catchAll || random_.chance(0.4)) {
            begin(CatOther);
            emit({unit(0x27, exception)});
        } else {
            begin(CatBranch);
            emit({unit(0x29, 0)});
            branchTo(16, end);
        }
        fixture::TryRecipe recipe;
        recipe.startAddr = starts_[first];
        // Despite its name this is a length in code units, taken as a difference of addresses.
        recipe.insnCount = static_cast<uint16_t>(starts_[end] - starts_[first]);
        const uint32_t address = starts_[handler];
        if (catchAll) {
            recipe.catchAllAddr = address;
        } else {
            const uint32_t types = random_.chance(0.15) ? 2 : 1;
            // Starting low favours the types caught most, and the modulo keeps a long draw within
            // the list, which must not be empty. Both types share one handler. The loop's step
            // also draws after the last catch, so even a single catch uses that number.
            uint32_t kind = random_.geometric(1.5);
            for (uint32_t i = 0; i < types; ++i, kind += 1 + random_.below(3)) {
                recipe.catches.push_back(
                    {pools_.exceptionTypes[kind % pools_.exceptionTypes.size()], address});
            }
        }
        code_.tries.push_back(recipe);
    }
}

// Runs after tryBlocks(), so that jumps out of handlers are resolved too. The scan past
// move-results ends at the return at the latest.
void BodyPlanner::resolveBranches() {
    for (const Branch& b : branches_) {
        uint32_t target = b.target;
        while (isMoveResult_[target]) ++target;  // never onto the move-result of a call
        // Counted in code units from the start of the branch instruction, negative for a backward
        // jump.
        const int32_t offset = static_cast<int32_t>(starts_[target]) - static_cast<int32_t>(starts_[b.from]);
        if (b.width == 8) {
            // Keeps the opcode and replaces only the high byte: a goto by -3 becomes 0xfd28.
            code_.units[b.at] = unit(code_.units[b.at] & 0xff, static_cast<uint32_t>(offset) & 0xff);
        } else {
            code_.units[b.at] = static_cast<uint16_t>(offset);
            if (b.width == 32)
                code_.units[b.at + 1] = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
        }
    }
}

// Payloads follow the code, each on a four-byte boundary.
void BodyPlanner::appendPayloads() {
    for (const Payload& p : payloads_) {
        // Addresses count 16-bit units, so an odd one is off the four-byte boundary. The nop that
        // fills the gap is an instruction of its own.
        if (here() % 2 != 0) {
            begin(CatPayload);
            emit({0x0000});
        }
        const uint32_t from = starts_[p.from];
        const uint32_t address = here();
        begin(CatPayload);
        code_.units.insert(code_.units.end(), p.head.begin(), p.head.end());
        for (uint32_t target : p.targets) {
            while (isMoveResult_[target]) ++target;
            // Measured from the switch, not from the payload. A backward target wraps as intended:
            // 10 - 14 gives 0xfffffffc, which reads as -4 when signed.
            const uint32_t offset = starts_[target] - from;
            emit({static_cast<uint16_t>(offset), static_cast<uint16_t>(offset >> 16)});
        }
        const uint32_t offset = address - from;
        code_.units[from + 1] = static_cast<uint16_t>(offset);
        code_.units[from + 2] = static_cast<uint16_t>(offset >> 16);
    }
}

// Positions on about a quarter of the instructions (the first always),
// parameter names, and locals of the body that live to the end or end at a
// later instruction; all in address order.
void BodyPlanner::debugInfo() {
    struct Event {
        uint32_t address;
        int order;  // at one address: ends, then the position, then starts
        int32_t lineDelta;
        uint32_t reg;
        std::string name, type;
        std::optional<std::string> signature;
    };
    fixture::DebugInfoRecipe& debug = code_.debug;
    // Two statements, so that the two draws happen in a fixed order.
    debug.lineStart = static_cast<uint32_t>(random_.between(5, 40));
    debug.lineStart += random_.geometric(300);
    const std::vector<std::string>& names = localNames();
    // The geometric draw favours names early in the list, and long draws are clamped to the last
    // name.
    auto anyName = [&] { return names[std::min<size_t>(random_.geometric(12), names.size() - 1)]; };
    for (size_t i = 0; i < shape_.params.size(); ++i) {
        if (random_.chance(kParameterNamed)) {
            debug.parameterNames.push_back(anyName());
            ++stats_.locals;
        } else {
            debug.parameterNames.push_back(std::nullopt);
        }
    }
    // `this` has no event or name here, but the listing prints a line for it, so it is counted.
    if (!shape_.isStatic) ++stats_.locals;

    std::vector<Event> events;
    const uint32_t instructions = current();
    for (uint32_t i = 0; i < instructions; ++i) {
        if (isMoveResult_[i]) continue;
        if (i == 0 || random_.chance(kPositionShare)) {
            int32_t delta;
            switch (random_.weighted({45, 20, 15, 5, 10, 5})) {
                case 0: delta = 1; break;
                case 1: delta = 2; break;
                case 2: delta = random_.between(3, 6); break;
                case 3: delta = 0; break;
                case 4: delta = random_.between(-4, -1); break;
                default: delta = random_.between(11, 60); break;
            }
            events.push_back({starts_[i], 1, delta, 0, {}, {}, {}});
        }
        // A local starts at the instruction after the one drawn, and only within the body, not in
        // a handler or payload.
        if (i + 1 < bodyCount_ && random_.chance(kLocalShare)) {
            // Drawn below the parameter registers, so that a body local never takes over a
            // parameter's register.
            const uint32_t reg = random_.below(locals_);
            std::string type;
            switch (random_.weighted({50, 25, 12, 8, 5})) {
                case 0: type = pools_.types[classType()]; break;
                case 1: type = "I"; break;
                case 2: type = "Ljava/lang/String;"; break;
                case 3: type = "Z"; break;
                default: type = "J"; break;
            }
            std::optional<std::string> signature;
            if (type[0] == 'L' && random_.chance(0.05)) signature = "Ljava/util/List<" + type + ">;";
            const uint32_t start = starts_[i + 1];
            events.push_back({start, 2, 0, reg, anyName(), type, signature});
            ++stats_.locals;
            if (random_.chance(0.4)) {
                const uint32_t endAt =
                    std::min(i + 1 + static_cast<uint32_t>(random_.between(1, 12)), bodyCount_ - 1);
                events.push_back({starts_[endAt], 0, 0, reg, {}, {}, {}});
            }
        }
    }
    // Ends are queued ahead of later starts and positions, so the list is not in address order. A
    // stable sort keeps events with equal keys in the order drawn, which makes the output
    // repeatable.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.address != b.address ? a.address < b.address : a.order < b.order;
    });
    uint32_t address = 0;
    for (const Event& e : events) {
        // The debug program stores distances, not addresses, so each event is expressed relative
        // to the previous one.
        uint32_t step = e.address - address;
        address = e.address;
        if (e.order != 1) {
            if (step != 0) debug.ops.push_back(fixture::DebugOp::advancePc(step));
            if (e.order == 0) {
                debug.ops.push_back(fixture::DebugOp::endLocal(e.reg));
            } else if (e.signature) {
                debug.ops.push_back(fixture::DebugOp::startLocalExtended(e.reg, e.name, e.type, e.signature));
            } else {
                debug.ops.push_back(fixture::DebugOp::startLocal(e.reg, e.name, e.type));
            }
            continue;
        }
        int32_t lineDelta = e.lineDelta;
        // A position packs both steps into one opcode, which has room for address steps up to 15
        // and line steps from -4 to 10. A step of 20 becomes an explicit advance by 20 and then a
        // position with step 0.
        if (step > 15) {
            debug.ops.push_back(fixture::DebugOp::advancePc(step));
            step = 0;
        }
        // A line step of 30 is likewise written separately. No check is needed at the low end, as
        // the smallest delta drawn above is -4.
        if (lineDelta > 10) {
            debug.ops.push_back(fixture::DebugOp::advanceLine(lineDelta));
            lineDelta = 0;
        }
        debug.ops.push_back(fixture::DebugOp::position(step, lineDelta));
        ++stats_.positions;
    }
}

// The order of steps matters: the return closes the counted body, handlers follow it, payloads go
// after all code, and debug information needs the final addresses. `bodyCount` must be at least 1,
// or room() would wrap.
PlannedCode BodyPlanner::plan(uint32_t bodyCount) {
    bodyCount_ = bodyCount;
    code_.ins = 0;
    if (!shape_.isStatic) code_.ins = 1;
    for (const std::string& p : shape_.params)
        code_.ins = static_cast<uint16_t>(code_.ins + argumentWords(p));
    // A body of 9 instructions gets 1 to 5 locals. The cap of 40 applies only to this first draw;
    // a call with many arguments can still raise the number.
    locals_ = 1 + random_.below(2 + bodyCount / 3);
    if (locals_ > 40) locals_ = 40;
    while (room() > 0) drawInstruction();
    returnValue();
    if (bodyCount_ >= 6 && random_.chance(kTryShare)) tryBlocks();
    resolveBranches();
    appendPayloads();
    debugInfo();
    // Read only now, because needRegisters() may have added locals while the body was drawn.
    code_.registers = static_cast<uint16_t>(registers());
    stats_.codeUnits += code_.units.size();
    // A member is not moved implicitly on return, so without std::move the whole plan would be
    // copied.
    return std::move(code_);
}

}  // namespace

// Only a bare long or double takes two registers; an array such as "[J" is a reference and takes
// one.
uint16_t argumentWords(const std::string& descriptor) {
    return descriptor == "J" || descriptor == "D" ? 2 : 1;
}

// The cap of 3000 instructions, at most 5 units each, keeps the body within 15000 units, so 16-bit
// branch offsets and try lengths can hold its distances.
PlannedCode planCode(Random& random, RefPools& pools, const ClassRefs& own, const MethodShape& shape,
                     CodeStats& stats) {
    // Many short methods (accessors, constructors), the rest of a long-tailed size.
    const uint32_t body = random.chance(0.38) ? static_cast<uint32_t>(random.between(2, 4))
                                              : std::min<uint32_t>(3 + random.geometric(19.3), 3000);
    return BodyPlanner(random, pools, own, shape, stats).plan(body);
}

// Works on a copy of the units, so one plan can be encoded again with other indexes. On failure
// `out` is left partly written and should not be used. Each list in `indexOf` must cover the
// entries the plan refers to.
bool encodeCode(const PlannedCode& plan, const std::vector<uint32_t> (&indexOf)[kRefKinds], Units* out) {
    *out = plan.units;
    for (const RefFixup& f : plan.fixups) {
        const uint32_t index = indexOf[f.kind][f.entry];
        // An index of 65535 still fits the 16-bit field; 65536 would be cut to 0 and silently name
        // another entry.
        if (index > 0xffff) return false;
        (*out)[f.at] = static_cast<uint16_t>(index);
    }
    return true;
}

}  // namespace bench

#include "core/debug_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "support/capture_log.h"
#include "support/guard_page.h"

namespace {

// What one walk delivered.
struct Position {
    // Absolute values as the callback receives them, not the deltas held in the stream.
    uint32_t address, line;
    bool operator==(const Position& o) const { return address == o.address && line == o.line; }
};
struct Local {
    uint16_t reg;
    // The range is half open: a local started at address 2 and replaced at address 5 is 2..5, and
    // its successor begins at 5.
    uint32_t begin, end;
    std::string name, type, signature;  // "<null>" for an absent text
    bool operator==(const Local& o) const {
        return reg == o.reg && begin == o.begin && end == o.end && name == o.name && type == o.type &&
               signature == o.signature;
    }
};
// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of Local.
// Without it a failed comparison would print the object as raw bytes.
void PrintTo(const Local& l, std::ostream* os) {
    *os << "{r" << l.reg << " " << l.begin << ".." << l.end << " " << l.name << " " << l.type << " '"
        << l.signature << "'}";
}
void PrintTo(const Position& p, std::ostream* os) { *os << "{" << p.address << ", " << p.line << "}"; }

struct Recorder {
    std::vector<Position> positions;
    std::vector<Local> locals;
    // The count is tested after a position has been stored, so 0 stops after the first one just as
    // 1 does.
    int stopAfterPositions = -1;  // -1: never stop
};

// A nonzero result asks the walk to deliver no more positions. The one that triggers the stop is
// already recorded by then.
int recordPosition(void* context, uint32_t address, uint32_t line) {
    Recorder* r = static_cast<Recorder*>(context);
    r->positions.push_back({address, line});
    return r->stopAfterPositions >= 0 && static_cast<int>(r->positions.size()) >= r->stopAfterPositions;
}

// Copies the texts, because the image they may point into is gone once walk() returns and the
// tests compare only afterwards. Turning null into a visible marker keeps an absent type apart
// from the empty signature that a plain kStartLocal delivers.
void recordLocal(void* context, uint16_t reg, uint32_t begin, uint32_t end, const char* name,
                 const char* descriptor, const char* signature) {
    Recorder* r = static_cast<Recorder*>(context);
    auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string("<null>"); };
    r->locals.push_back({reg, begin, end, text(name), text(descriptor), text(signature)});
}

// Stream encoders.
void uleb(std::vector<uint8_t>& out, uint32_t v) { fixture::appendUleb128(out, v); }
void sleb(std::vector<uint8_t>& out, int32_t v) { fixture::appendSleb128(out, v); }

// Operands follow the opcode directly. kAdvancePc takes an unsigned and kAdvanceLine a signed
// number; both local starts take register, name and type, the extended one also a signature;
// kEndLocal and kRestartLocal take a register. Bytes from 0x0a up are specials that move address
// and line together and emit a position.
constexpr uint8_t kEnd = 0x00, kAdvancePc = 0x01, kAdvanceLine = 0x02, kStartLocal = 0x03,
                  kStartLocalExtended = 0x04, kEndLocal = 0x05, kRestartLocal = 0x06, kSetFile = 0x09;

// A valid image with class LFoo; (methods of the prototypes used below) and
// the strings the streams name; each walk appends its stream at the end of the
// image, so that the stream's last byte sits just before a guard page.
class DebugWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::DexRecipe recipe;
        fixture::ClassRecipe& c = recipe.addClass("LFoo;", ACC_PUBLIC);
        c.addVirtualMethod("m", "(I)V", ACC_PUBLIC);
        c.addDirectMethod("s", "(JI)V", ACC_PUBLIC | ACC_STATIC);
        c.addVirtualMethod("n", "()V", ACC_PUBLIC);
        for (const char* s : {"a", "v", "w", "sig"}) recipe.addString(s);
        dex_ = fixture::buildDex(recipe);
    }

    // Streams store name and type indexes plus one, which frees 0 to mean "absent". The string at
    // index 4 is therefore written as 5.
    uint32_t str(const std::string& text) const { return dex_.ids.stringIndex(text) + 1; }
    uint32_t type(const std::string& descriptor) const { return dex_.ids.typeIndex(descriptor) + 1; }
    // walkDebugInfo takes the plain prototype index, so nothing is added here.
    uint32_t proto(const std::string& text) const { return dex_.ids.protoIndex(text); }
    uint32_t stringCount() const { return static_cast<uint32_t>(dex_.ids.strings.size()); }
    uint32_t imageSize() const { return static_cast<uint32_t>(dex_.bytes.size()); }

    struct Walk {
        // Arguments occupy the last `ins` registers, so the first one is registers - ins = 3 - 2 =
        // 1. "this" then sits in v1, the int in v2, and v0 is left for locals.
        uint16_t registers = 3, ins = 2;
        // Locals still live when the walk ends are reported with this as their end address, hence
        // the many 10s in the expected values.
        uint32_t insns = 10;
        uint32_t flags = ACC_PUBLIC;
        std::string proto = "(I)V";
        // When set, the prototype index passed instead of that of `proto`.
        bool rawProto = false;
        uint32_t protoIdx = 0;
        // May be null, which stands for a class that could not be resolved.
        const char* classDescriptor = "LFoo;";
        // When set, debugInfoOff is this value and no stream is appended.
        bool fixedOffset = false;
        uint32_t offset = 0;
        // Copied into the Recorder, with the same meaning as there.
        int stopAfterPositions = -1;
        bool withPositions = true, withLocals = true;
    };
    // A static ()V method whose code item declares 65,535 registers.
    static Walk wideStaticWalk() {
        Walk w;
        w.flags = ACC_STATIC;
        w.proto = "()V";
        w.registers = 0xffff;
        w.ins = 0;
        return w;
    }

    // Runs one walk over `stream`; records into rec_ and the log into log_.
    void walk(const std::vector<uint8_t>& stream, const Walk& w) {
        // Work on a copy: dex_ has to keep its original length, since both imageSize() and the
        // offset of the next stream are taken from it.
        std::vector<uint8_t> bytes = dex_.bytes;
        uint32_t streamOff = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        GuardedBuffer buffer(bytes);
        // A failed ASSERT leaves only this helper, not the calling test, which would then go on to
        // compare the results of the previous walk.
        ASSERT_TRUE(buffer.ok());
        DexImage image{};
        image.imageLength = buffer.size32();
        bindImageSections(&image, buffer.data());

        CodeItemView code{};
        code.header.registersSize = w.registers;
        code.header.insSize = w.ins;
        code.header.insnsSize = w.insns;
        // Tests that set a fixed offset pass an empty stream, so the image then ends exactly at
        // imageSize().
        code.header.debugInfoOff = w.fixedOffset ? w.offset : streamOff;
        rec_ = Recorder{};
        rec_.stopAfterPositions = w.stopAfterPositions;
        log_.clear();
        // A null callback switches off that kind of report. The same Recorder serves as context
        // for both callbacks.
        walkDebugInfo(&image, &code, w.classDescriptor, w.rawProto ? w.protoIdx : proto(w.proto), w.flags,
                      w.withPositions ? recordPosition : nullptr, w.withLocals ? recordLocal : nullptr,
                      &rec_);
    }

    // The stream head: line start, the parameter names (0: unnamed).
    std::vector<uint8_t> head(uint32_t lineStart, std::vector<uint32_t> names) const {
        // Names are expected in stream form, as str() returns them. Their count is written as
        // given, even when it does not match the prototype, and no kEnd is added: the caller
        // appends the opcodes.
        std::vector<uint8_t> out;
        uleb(out, lineStart);
        uleb(out, static_cast<uint32_t>(names.size()));
        for (uint32_t n : names) uleb(out, n);
        return out;
    }

    // Compares the whole log, so it also fails when the message appears twice or anything else was
    // logged. The first of the two semicolons in the text belongs to the descriptor LFoo; itself.
    bool invalidLogged(const std::string& proto = "(I)V") const {
        std::vector<LogLine> expected = {
            {LogError, "brisolvm", "Invalid debug info stream. class LFoo;; proto " + proto}};
        return log_.lines() == expected;
    }

    fixture::BuiltDex dex_;
    Recorder rec_;
    CapturedLog log_;
};

// Offset 0 means the method has no debug info. Even "this", which needs no entry in a stream, is
// then not reported, and the case is no error.
TEST_F(DebugWalkTest, NoDebugInfoGivesNoCallbackEvenForInstanceMethod) {
    Walk w;
    w.fixedOffset = true;
    w.offset = 0;
    walk({}, w);
    EXPECT_TRUE(rec_.positions.empty());
    EXPECT_TRUE(rec_.locals.empty());
    EXPECT_TRUE(log_.lines().empty());
}

// The stream holds no local opcodes, so both entries come from the method's arguments. They are
// live from address 0 until the end of the code.
TEST_F(DebugWalkTest, ThisAndNamedParameterAreReportedAtTheEndInRegisterOrder) {
    std::vector<uint8_t> s = head(1, {str("a")});
    s.push_back(kEnd);
    walk(s, Walk{});
    std::vector<Local> expected = {{1, 0, 10, "this", "LFoo;", ""}, {2, 0, 10, "a", "I", ""}};
    EXPECT_EQ(rec_.locals, expected);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(DebugWalkTest, WideParametersTakeTwoRegistersNamedOrNot) {
    Walk w;
    w.flags = ACC_STATIC;
    w.proto = "(JI)V";
    // All three registers are arguments, so the first parameter starts at 3 - 3 = 0.
    w.ins = 3;
    // Unnamed: nothing at all.
    std::vector<uint8_t> s = head(1, {0, 0});
    s.push_back(kEnd);
    walk(s, w);
    EXPECT_TRUE(rec_.locals.empty());
    EXPECT_TRUE(log_.lines().empty());
    // Named: the long in v0 (and v1), the int in v2.
    s = head(1, {str("a"), str("v")});
    s.push_back(kEnd);
    walk(s, w);
    std::vector<Local> expected = {{0, 0, 10, "a", "J", ""}, {2, 0, 10, "v", "I", ""}};
    EXPECT_EQ(rec_.locals, expected);
}

// The stream of the locals-order example: restarts, extended locals, a
// position, and the order in which lifetimes are reported.
TEST_F(DebugWalkTest, LocalsAreReportedOncePerLifetimeInStreamThenRegisterOrder) {
    std::vector<uint8_t> s = head(1, {str("a")});
    // The address runs 2, 5, 7, 8, 9 through the advances below. Register 0 holds "v" from 2 and
    // "w" from 5, ends at 7, and is live again from 8.
    s.push_back(kAdvancePc), uleb(s, 2);
    s.push_back(kStartLocal), uleb(s, 0), uleb(s, str("v")), uleb(s, type("I"));
    s.push_back(kAdvancePc), uleb(s, 3);
    // No kEndLocal precedes this start: taking over a live register closes the old local at the
    // current address, which gives "v" its 2..5.
    s.push_back(kStartLocalExtended), uleb(s, 0), uleb(s, str("w")), uleb(s, type("I")), uleb(s, str("sig"));
    s.push_back(kAdvancePc), uleb(s, 2);
    s.push_back(kEndLocal), uleb(s, 0);
    s.push_back(kEndLocal), uleb(s, 0);  // nothing live any more: reports nothing
    s.push_back(kAdvancePc), uleb(s, 1);
    // A restart names only the register. Name, type and signature come from what the slot last
    // held, so "w" returns with "sig".
    s.push_back(kRestartLocal), uleb(s, 0);
    s.push_back(kAdvancePc), uleb(s, 1);
    s.push_back(kRestartLocal), uleb(s, 0);  // already live: no change
    s.push_back(0x0e);
    s.push_back(kEnd);
    walk(s, Walk{});
    // The first two entries are reported when their lifetimes close within the stream. The other
    // three are still live at the end and follow in register order.
    std::vector<Local> expected = {
        {0, 2, 5, "v", "I", ""},         {0, 5, 7, "w", "I", "sig"}, {0, 8, 10, "w", "I", "sig"},
        {1, 0, 10, "this", "LFoo;", ""}, {2, 0, 10, "a", "I", ""},
    };
    EXPECT_EQ(rec_.locals, expected);
    EXPECT_EQ(rec_.positions, (std::vector<Position>{{9, 1}}));
    EXPECT_TRUE(log_.lines().empty());
}

// A special splits n = opcode - 0x0a into an address step n / 15 and a line step n % 15 - 4. For
// 0xff, n is 245, so the address moves by 16 and the line by 5 - 4 = 1.
TEST_F(DebugWalkTest, SpecialOpcodesMoveAddressAndLineAtTheirBoundaries) {
    std::vector<uint8_t> s = head(10, {0});
    s.push_back(0x0a);                        // +0, -4
    s.push_back(0x1d);                        // +1, +0
    s.push_back(0xff);                        // +16, +1
    s.push_back(kAdvanceLine), sleb(s, -3);   // silent
    s.push_back(kAdvancePc), uleb(s, 0x100);  // silent
    s.push_back(0x0a + 14);                   // +0, +10
    s.push_back(kEnd);
    walk(s, Walk{});
    // After {17, 7} the silent opcodes lower the line to 4 and raise the address to 17 + 0x100 =
    // 0x111. The last special then adds 10 lines, giving 14.
    std::vector<Position> expected = {{0, 6}, {1, 6}, {17, 7}, {0x111, 14}};
    EXPECT_EQ(rec_.positions, expected);
}

// Stream numbers are decoded as the unchecked readers decode them: five
// bytes at most and no test of the fifth, so these are ADVANCE_LINE -1 and
// ADVANCE_PC 0, not an invalid stream.
TEST_F(DebugWalkTest, FiveByteNumbersTakeTheirFifthByteUntested) {
    std::vector<uint8_t> s = head(1, {});
    for (uint8_t b : std::vector<uint8_t>{0x02, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x0a, 0x01, 0x80, 0x80, 0x80,
                                          0x80, 0x10, 0x0a, 0x00}) {
        s.push_back(b);
    }
    Walk w;
    w.flags = ACC_STATIC;
    w.proto = "()V";
    walk(s, w);
    EXPECT_EQ(rec_.positions,
              (std::vector<Position>{{0, static_cast<uint32_t>(-4)}, {0, static_cast<uint32_t>(-8)}}));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(DebugWalkTest, LineWrapsIn32Bits) {
    std::vector<uint8_t> s = head(0, {0});
    s.push_back(0x0a);  // line 0 - 4
    s.push_back(kEnd);
    walk(s, Walk{});
    EXPECT_EQ(rec_.positions, (std::vector<Position>{{0, 0xfffffffcu}}));
}

// Stopping ends the walk at the first 0x1d. The kEndLocal further on is never reached, so "v" runs
// to the end of the code at 10 instead of closing at address 2.
TEST_F(DebugWalkTest, StoppingPositionCallbackStillReportsLiveLocals) {
    std::vector<uint8_t> s = head(5, {str("a")});
    s.push_back(kStartLocal), uleb(s, 0), uleb(s, str("v")), uleb(s, type("I"));
    s.push_back(0x1d);
    s.push_back(0x1d);
    s.push_back(kEndLocal), uleb(s, 0);
    s.push_back(kEnd);
    Walk w;
    w.stopAfterPositions = 1;
    walk(s, w);
    EXPECT_EQ(rec_.positions, (std::vector<Position>{{1, 5}}));
    std::vector<Local> expected = {
        {0, 0, 10, "v", "I", ""}, {1, 0, 10, "this", "LFoo;", ""}, {2, 0, 10, "a", "I", ""}};
    EXPECT_EQ(rec_.locals, expected);
}

// 0x10001 is cut to 1 before the range check, so it names a valid register of the three.
TEST_F(DebugWalkTest, RegisterOperandsAreCutTo16BitsAndMustBeInRange) {
    std::vector<uint8_t> s = head(1, {0});
    s.push_back(kStartLocal), uleb(s, 0x10001), uleb(s, str("v")), uleb(s, type("I"));
    s.push_back(kEnd);
    walk(s, Walk{});
    std::vector<Local> expected = {{1, 0, 10, "this", "LFoo;", ""}, {1, 0, 10, "v", "I", ""}};
    // The new start on register 1 ends "this" first (at address 0).
    expected[0].end = 0;
    // The closed "this" has an empty range, 0..0, and is still reported.
    EXPECT_EQ(rec_.locals, expected);

    for (uint8_t opcode : {kStartLocal, kEndLocal, kRestartLocal}) {
        s = head(1, {0});
        // Registers run from 0 to 2 here, so 3 is the first one out of range.
        s.push_back(opcode), uleb(s, 3);  // == registersSize
        // Only the start opcode has further operands. The other two would otherwise be followed by
        // stray bytes.
        if (opcode == kStartLocal) uleb(s, str("v")), uleb(s, type("I"));
        s.push_back(kEnd);
        walk(s, Walk{});
        EXPECT_TRUE(invalidLogged()) << "opcode " << int(opcode);
        // Not even "this" is reported: an invalid stream skips the final report of live locals.
        EXPECT_TRUE(rec_.locals.empty()) << "opcode " << int(opcode);
    }
}

TEST_F(DebugWalkTest, BeginAddressIsDeliveredAsLow16BitsEndInFull) {
    // The parameter is unnamed and the method static, so "v" is the only local that can be
    // reported.
    std::vector<uint8_t> s = head(1, {0});
    s.push_back(kAdvancePc), uleb(s, 0x10005);
    // The type operand 0 means no type, which arrives as a null descriptor.
    s.push_back(kStartLocal), uleb(s, 0), uleb(s, str("v")), uleb(s, 0);
    s.push_back(kAdvancePc), uleb(s, 2);
    s.push_back(kEndLocal), uleb(s, 0);
    s.push_back(kEnd);
    Walk w;
    w.flags = ACC_STATIC;
    walk(s, w);
    // The local starts at 0x10005, delivered as 5. Its end, 0x10005 + 2, keeps the high bits and
    // also lies past the 10 code units, so an explicit end is not limited to the code size.
    std::vector<Local> expected = {{0, 5, 0x10007, "v", "<null>", ""}};
    EXPECT_EQ(rec_.locals, expected);
}

TEST_F(DebugWalkTest, SetFileOperandIsSkippedUnresolved) {
    std::vector<uint8_t> s = head(1, {0});
    // The operand names string 0x88a - 1, far outside the table; read as
    // opcodes its bytes would be two specials.
    s.push_back(kSetFile), s.push_back(0x8a), s.push_back(0x11);
    s.push_back(0x07), s.push_back(0x08);
    s.push_back(0x1d);
    s.push_back(kEnd);
    walk(s, Walk{});
    EXPECT_EQ(rec_.positions, (std::vector<Position>{{1, 1}}));
    EXPECT_TRUE(log_.lines().empty());
}

// Every way a stream is refused: the exact log line, and nothing reported
// past the fault (positions before it stand).
TEST_F(DebugWalkTest, InvalidStreamsLogOnceAndStop) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        // Positions are delivered while the stream is read, so those ahead of the fault have
        // already reached the callback. Locals get there early only when their lifetime closes
        // before the fault.
        size_t positionsBefore;
        size_t localsBefore = 0;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> s = head(1, {str("a"), str("v")});  // two names, one parameter
        s.push_back(0x1d), s.push_back(kEnd);
        cases.push_back({"more parameters than the prototype", s, 0});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        s.push_back(0x1d);
        // Address and line are valid at this point. The slot itself is empty, so there is nothing
        // to bring back.
        s.push_back(kRestartLocal), uleb(s, 0);
        s.push_back(kEnd);
        cases.push_back({"restart of a register that never held a local", s, 1});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        s.push_back(kStartLocal), uleb(s, 0), uleb(s, 0), uleb(s, type("I"));
        // This end reports the unnamed local, which accounts for the one local expected before the
        // fault.
        s.push_back(kEndLocal), uleb(s, 0);
        s.push_back(kRestartLocal), uleb(s, 0);  // no name
        s.push_back(kEnd);
        cases.push_back({"restart of a local without a name", s, 0, 1});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        // Stored as index plus one, this names index stringCount(), the first one past the table.
        s.push_back(kStartLocal), uleb(s, 0), uleb(s, stringCount() + 1), uleb(s, type("I"));
        s.push_back(kEnd);
        cases.push_back({"name index past the string table", s, 0});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        s.push_back(kStartLocal), uleb(s, 0), uleb(s, str("v")), uleb(s, 0xffffffff);
        s.push_back(kEnd);
        cases.push_back({"type index past the type table", s, 0});
    }
    {
        std::vector<uint8_t> s = head(1, {0xfffffffe});
        s.push_back(kEnd);
        cases.push_back({"parameter name past the string table", s, 0});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        // There is no kEnd, so the next opcode would be read from the guard page. The image limit
        // has to stop the walk first.
        s.push_back(0x1d), s.push_back(0x1d), s.push_back(0x1d);
        cases.push_back({"specials up to the image end", s, 3});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        s.push_back(0x1d), s.push_back(kAdvancePc), s.push_back(0x80), s.push_back(0x80);
        cases.push_back({"operand running onto the image end", s, 1});
    }
    {
        std::vector<uint8_t> s = head(1, {0});
        s.push_back(kStartLocalExtended), uleb(s, 0), uleb(s, str("v")), uleb(s, type("I"));
        s.push_back(0x81);
        cases.push_back({"signature running onto the image end", s, 0});
    }
    { cases.push_back({"stream head running onto the image end", {0x81}, 0}); }
    for (const Case& c : cases) {
        walk(c.stream, Walk{});
        EXPECT_TRUE(invalidLogged()) << c.what;
        EXPECT_EQ(rec_.positions.size(), c.positionsBefore) << c.what;
        EXPECT_EQ(rec_.locals.size(), c.localsBefore) << c.what;
    }
}

TEST_F(DebugWalkTest, DebugInfoOffsetAtOrPastTheImageEndIsInvalid) {
    // An extra of 0 puts the offset exactly at the end, where not even one byte can be read.
    for (uint32_t extra : {0u, 100u, 0x7fffffffu}) {
        Walk w;
        w.fixedOffset = true;
        w.offset = imageSize() + extra;
        walk({}, w);
        EXPECT_TRUE(invalidLogged()) << extra;
        EXPECT_TRUE(rec_.positions.empty());
    }
    Walk w;
    w.fixedOffset = true;
    w.offset = 0xffffff00u;
    walk({}, w);
    EXPECT_TRUE(invalidLogged());
}

// "this" in a register outside the slot table is an invalid stream, never a
// write outside the table.
TEST_F(DebugWalkTest, ThisRegisterOutsideTheTableIsInvalid) {
    struct Case {
        // The argument base is registers - ins. It equals the table size when ins is 0, and is
        // negative for {1, 3}.
        uint16_t registers, ins;
    } cases[] = {{1, 0}, {0, 0}, {1, 3}, {0xffff, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> s = head(3, {});
        s.push_back(0x0e), s.push_back(kEnd);
        Walk w;
        w.registers = c.registers;
        w.ins = c.ins;
        w.proto = "()V";
        walk(s, w);
        EXPECT_TRUE(invalidLogged("()V")) << c.registers << "/" << c.ins;
        EXPECT_TRUE(rec_.positions.empty());
        EXPECT_TRUE(rec_.locals.empty());
    }
}

// The log line of a method whose class or prototype cannot be resolved
// shows "???" in their place; "this" then has no type.
TEST_F(DebugWalkTest, UnresolvableClassAndPrototypeInTheLogLine) {
    // An unresolved prototype offers no parameters, so one name in the head is already one too
    // many. That is what makes this walk fail and produce the log line.
    std::vector<uint8_t> s = head(1, {str("a")});
    s.push_back(kEnd);
    Walk w;
    w.rawProto = true;
    w.protoIdx = 0xffffffffu;
    w.classDescriptor = nullptr;
    walk(s, w);
    EXPECT_EQ(
        log_.lines(),
        (std::vector<LogLine>{{LogError, "brisolvm", "Invalid debug info stream. class ???; proto ???"}}));
    EXPECT_TRUE(rec_.locals.empty());

    // Without parameters the walk succeeds, and "this" is reported untyped.
    s = head(1, {});
    s.push_back(kEnd);
    walk(s, w);
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_EQ(rec_.locals, (std::vector<Local>{{1, 0, 10, "this", "<null>", ""}}));
}

TEST_F(DebugWalkTest, ParameterRegisterOutsideTheTableIsInvalid) {
    // A static (J, I) method whose int would need v3 of three registers.
    std::vector<uint8_t> s = head(1, {0, str("a")});
    s.push_back(kEnd);
    Walk w;
    w.flags = ACC_STATIC;
    w.proto = "(JI)V";
    w.registers = 3;
    w.ins = 2;
    walk(s, w);
    EXPECT_TRUE(invalidLogged("(JI)V"));
    EXPECT_TRUE(rec_.locals.empty());
}

// The argument register is not cut to 16 bits: past 0xffff it never wraps
// back into the table.
TEST_F(DebugWalkTest, ArgumentRegisterPast0xffffDoesNotWrap) {
    // With ins = 1 the base is 0xfffe. Cut to 16 bits, the int's 0x10000 would become v0 and pass
    // the range check. With ins = 3 the base is 0xfffc, so the int lands in 0xfffe, the last
    // register of the table. The unnamed row shows that the range check does not depend on a name.
    struct Case {
        const char* what;
        uint16_t registers, ins;
        std::vector<uint32_t> names;
        bool invalid;
        std::vector<Local> locals;
    };
    const std::vector<Case> cases = {
        // The long takes v0xfffe and v0xffff; the int would need v0x10000.
        {"int after a long at the top", 0xffff, 1, {str("a"), str("v")}, true, {}},
        {"unnamed int after a long at the top", 0xffff, 1, {0, 0}, true, {}},
        // One register more: the int fits in v0xffff.
        {"both fit",
         0xffff,
         3,
         {str("a"), str("v")},
         false,
         {{0xfffc, 0, 10, "a", "J", ""}, {0xfffe, 0, 10, "v", "I", ""}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = head(1, c.names);
        s.push_back(kEnd);
        Walk w;
        w.flags = ACC_STATIC;
        w.proto = "(JI)V";
        w.registers = c.registers;
        w.ins = c.ins;
        walk(s, w);
        if (c.invalid) {
            EXPECT_TRUE(invalidLogged("(JI)V")) << c.what;
        } else {
            EXPECT_TRUE(log_.lines().empty()) << c.what;
        }
        EXPECT_EQ(rec_.locals, c.locals) << c.what;
    }
}

TEST_F(DebugWalkTest, LargeRegisterTablesWork) {
    std::vector<uint8_t> s = head(1, {0});
    // Register 299 is also the slot of the int parameter. That is unnamed, so starting "v" there
    // closes nothing that would be reported.
    s.push_back(kStartLocal), uleb(s, 299), uleb(s, str("v")), uleb(s, type("I"));
    s.push_back(kEnd);
    Walk w;
    w.registers = 300;
    w.ins = 2;
    walk(s, w);
    std::vector<Local> expected = {{298, 0, 10, "this", "LFoo;", ""}, {299, 0, 10, "v", "I", ""}};
    EXPECT_EQ(rec_.locals, expected);
}

// Registers far apart in a file of 65,535, started top first and left live,
// come out in register order at the end.
TEST_F(DebugWalkTest, WideFileReportsLiveLocalsInRegisterOrder) {
    std::vector<uint8_t> s = head(1, {});
    s.push_back(kStartLocal), uleb(s, 65534), uleb(s, str("a")), uleb(s, type("I"));
    s.push_back(kAdvancePc), uleb(s, 1);
    s.push_back(kStartLocalExtended), uleb(s, 40000), uleb(s, str("v")), uleb(s, type("I")),
        uleb(s, str("sig"));
    s.push_back(kAdvancePc), uleb(s, 1);
    s.push_back(kStartLocal), uleb(s, 0), uleb(s, str("w")), uleb(s, type("I"));
    s.push_back(kEnd);
    Walk w = wideStaticWalk();
    walk(s, w);
    std::vector<Local> expected = {
        {0, 2, 10, "w", "I", ""}, {40000, 1, 10, "v", "I", "sig"}, {65534, 0, 10, "a", "I", ""}};
    EXPECT_EQ(rec_.locals, expected);
    EXPECT_TRUE(log_.lines().empty());
}

// One register of a wide file through a second start, an end, an end of a
// register never touched and a restart; a restart of a register never touched
// is an invalid stream.
TEST_F(DebugWalkTest, WideFileLifetimesOfOneRegister) {
    std::vector<uint8_t> s = head(1, {});
    s.push_back(kStartLocal), uleb(s, 40000), uleb(s, str("v")), uleb(s, type("I"));
    s.push_back(kAdvancePc), uleb(s, 2);
    s.push_back(kStartLocal), uleb(s, 40000), uleb(s, str("w")), uleb(s, type("I"));  // ends "v"
    s.push_back(kAdvancePc), uleb(s, 1);
    s.push_back(kEndLocal), uleb(s, 40000);
    s.push_back(kEndLocal), uleb(s, 12345);  // never touched: reports nothing
    s.push_back(kAdvancePc), uleb(s, 1);
    s.push_back(kRestartLocal), uleb(s, 40000);
    s.push_back(kEnd);
    Walk w = wideStaticWalk();
    walk(s, w);
    std::vector<Local> expected = {
        {40000, 0, 2, "v", "I", ""}, {40000, 2, 3, "w", "I", ""}, {40000, 4, 10, "w", "I", ""}};
    EXPECT_EQ(rec_.locals, expected);
    EXPECT_TRUE(log_.lines().empty());

    s = head(1, {});
    s.push_back(kStartLocal), uleb(s, 40000), uleb(s, str("v")), uleb(s, type("I"));
    s.push_back(kRestartLocal), uleb(s, 12345);
    s.push_back(kEnd);
    walk(s, w);
    EXPECT_TRUE(invalidLogged("()V"));
    EXPECT_TRUE(rec_.locals.empty());
}

// 300 registers, more than the walk keeps inline, started in a scrambled
// order with every third ended again: the ended ones come in stream order,
// the rest in register order, whatever the width of the file.
TEST_F(DebugWalkTest, ManyRegistersGiveTheSameCallbacksInAnyWidth) {
    constexpr uint32_t kCount = 300;
    struct Case {
        const char* what;
        uint32_t spacing;  // register of the i-th = i * spacing
    } cases[] = {{"neighbours", 1}, {"spread over the file", 217}};
    for (const Case& c : cases) {
        std::vector<uint8_t> s = head(1, {});
        std::vector<Local> ended, live;
        for (uint32_t k = 0; k < kCount; k++) {
            const uint32_t reg = (k * 7 % kCount) * c.spacing;  // 7 is prime to 300: each i once
            s.push_back(kStartLocal), uleb(s, reg), uleb(s, str("v")), uleb(s, type("I"));
            if (k % 3 == 0) {
                s.push_back(kEndLocal), uleb(s, reg);
                ended.push_back({static_cast<uint16_t>(reg), k, k, "v", "I", ""});
            } else {
                live.push_back({static_cast<uint16_t>(reg), k, 10, "v", "I", ""});
            }
            s.push_back(kAdvancePc), uleb(s, 1);
        }
        s.push_back(kEnd);
        std::sort(live.begin(), live.end(), [](const Local& a, const Local& b) { return a.reg < b.reg; });
        std::vector<Local> expected = ended;
        expected.insert(expected.end(), live.begin(), live.end());

        const uint16_t narrowest = static_cast<uint16_t>((kCount - 1) * c.spacing + 1);
        for (uint16_t registers : {narrowest, uint16_t{0xffff}}) {
            Walk w;
            w.flags = ACC_STATIC;
            w.proto = "()V";
            w.registers = registers;
            w.ins = 0;
            walk(s, w);
            EXPECT_EQ(rec_.locals, expected) << c.what << ", " << registers << " registers";
            EXPECT_TRUE(log_.lines().empty()) << c.what << ", " << registers << " registers";
        }
    }
}

// Register counts on both sides of each width the slot table steps at: "this"
// in the last register, locals in the first and the middle one, and an
// operand naming the register just past the file.
TEST_F(DebugWalkTest, RegisterCountsAroundTheTableWidths) {
    for (uint16_t registers : std::vector<uint16_t>{3, 16, 17, 64, 65, 256, 257, 4096, 4097, 0xffff}) {
        const uint32_t middle = registers / 2u;
        std::vector<uint8_t> s = head(1, {});
        s.push_back(kStartLocal), uleb(s, middle), uleb(s, str("w")), uleb(s, type("I"));
        s.push_back(kAdvancePc), uleb(s, 1);
        s.push_back(kStartLocal), uleb(s, 0), uleb(s, str("v")), uleb(s, type("I"));
        s.push_back(kEnd);
        Walk w;
        w.proto = "()V";
        w.registers = registers;
        w.ins = 1;
        walk(s, w);
        std::vector<Local> expected = {{0, 1, 10, "v", "I", ""},
                                       {static_cast<uint16_t>(middle), 0, 10, "w", "I", ""},
                                       {static_cast<uint16_t>(registers - 1), 0, 10, "this", "LFoo;", ""}};
        EXPECT_EQ(rec_.locals, expected) << registers;
        EXPECT_TRUE(log_.lines().empty()) << registers;

        s = head(1, {});
        s.push_back(kStartLocal), uleb(s, registers), uleb(s, str("v")), uleb(s, type("I"));
        s.push_back(kEnd);
        walk(s, w);
        EXPECT_TRUE(invalidLogged("()V")) << registers;
        EXPECT_TRUE(rec_.locals.empty()) << registers;
    }
}

// Leaving out one callback must not end the walk or alter what the other one receives.
TEST_F(DebugWalkTest, EachCallbackAloneSeesTheSameWalk) {
    std::vector<uint8_t> s = head(1, {str("a")});
    s.push_back(0x1d), s.push_back(kEnd);
    Walk w;
    w.withLocals = false;
    walk(s, w);
    EXPECT_EQ(rec_.positions.size(), 1u);
    EXPECT_TRUE(rec_.locals.empty());
    w.withLocals = true;
    w.withPositions = false;
    walk(s, w);
    EXPECT_TRUE(rec_.positions.empty());
    EXPECT_EQ(rec_.locals.size(), 2u);
}

}  // namespace

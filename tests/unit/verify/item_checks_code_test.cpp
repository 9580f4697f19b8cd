// Item checks of code items and debug information, run directly on small
// byte arrays that end just before a guard page.
#include <gtest/gtest.h>

#include "unit/verify/item_checks_test_support.h"
#include "verify/item_checks_code.h"

using namespace itemtest;

namespace {

// Builds small code items and debug streams byte by byte and compares what the two item checks
// return and log with what each row expects. build() turns a Code description into bytes, the
// local lambdas called with() vary one part of it, and the rows pass to runRow or runRows with an
// end offset, where -1 stands for refusal, and the log lines. Many rows hold a single fault, so
// that the logged line tells which test refused the item; a few hold two, to pin the order of the
// tests. Offsets in the range lines count from the image start, where the item lies.
struct Try {
    uint32_t start;
    uint16_t count;
    uint16_t handlerOff;
};

// The defaults give a valid item without tries: a 16-byte head and 4 code units of 2 bytes, 24
// bytes in all. The tests change just the fields they are about, so a new default here shifts the
// end offsets written as plain numbers below.
struct Code {
    uint16_t regs = 2, ins = 1, outs = 1;
    uint32_t insnsSize = 4;
    std::vector<Try> tries;
    // Written when insnsSize is odd and there are tries; otherwise build() leaves it out.
    uint16_t padding = 0;
    std::vector<uint8_t> handlers;   // the encoded_catch_handler_list bytes
    // Lets the head promise tries that are not there. As 0 means no override, it cannot hide a
    // filled list behind a count of 0.
    uint16_t triesSizeOverride = 0;  // when not 0, written instead of tries.size()
};

// Lays the parts out in file order: head, code units, padding, tries, handler list. Nothing is
// tested here, so bad values reach the check just as the test gave them.
std::vector<uint8_t> build(const Code& c) {
    uint16_t triesSize =
        c.triesSizeOverride != 0 ? c.triesSizeOverride : static_cast<uint16_t>(c.tries.size());
    // The zero u32 is the debug info offset at bytes 8 to 11; insnsSize follows at bytes 12 to 15,
    // where the negative size row patches it by position.
    std::vector<uint8_t> out =
        cat({u16(c.regs), u16(c.ins), u16(c.outs), u16(triesSize), u32(0), u32(c.insnsSize)});
    for (uint32_t i = 0; i < c.insnsSize; i++) out = cat({out, u16(0x000E)});
    // Without tries the item ends with its code units, even if padding or handlers are set. Three
    // units give 16 + 3 * 2 = 22 bytes, not 24.
    if (triesSize == 0) return out;
    // Tries start on a multiple of 4. Three units end at 22, so the padding word moves the tries
    // to 24; four units end at 24 already.
    if (c.insnsSize % 2 != 0) out = cat({out, u16(c.padding)});
    // A try takes 8 bytes, so the handler list starts 8 * triesSize after the first one.
    // handlerOff counts from the first byte of that list, which is handlers_size, so offset 0
    // cannot name a handler.
    for (const Try& t : c.tries) out = cat({out, u32(t.start), u16(t.count), u16(t.handlerOff)});
    return cat({out, c.handlers});
}

// Signed, because the expected end shares its column with the -1 of a refusal.
int64_t len(const std::vector<uint8_t>& v) { return static_cast<int64_t>(v.size()); }

// One handler list: handlers_size 1, a typed pair (type 3, addr 1) and a
// catch-all at 2 (size -1); the handler sits at offset 1.
const std::vector<uint8_t> kOneHandler = {0x01, 0x7F, 0x03, 0x01, 0x02};

// Covers what is tested before any try. The head test asks for 20 bytes (0x14), though a head
// without instructions has 16: such an item is refused at the very end of the image and passes
// with four more bytes behind it, still ending at 16.
TEST(ItemCheckCode, HeadAndInstructions) {
    Code plain;
    Code noInsns;
    noInsns.insnsSize = 0;
    Code equalIns;
    equalIns.regs = 3;
    equalIns.ins = 3;
    Code ins2;
    ins2.regs = 1;
    ins2.ins = 2;
    Code outs6regs5;
    outs6regs5.regs = 5;
    // No ins, so that the ins test cannot refuse the item first. The three outs items show the
    // rule: 5 outs pass even with 1 register, while 6 outs need at least 6 registers.
    outs6regs5.ins = 0;
    outs6regs5.outs = 6;
    Code outs5regs1 = outs6regs5;
    outs5regs1.regs = 1;
    outs5regs1.outs = 5;
    Code outs6regs6 = outs6regs5;
    outs6regs6.regs = 6;
    // Bytes 12 to 15 become 00 00 00 80, an insnsSize of 0x80000000, which is negative as a signed
    // value. The eight zeros bring the image to 24 bytes, past the 20 the head test needs, so the
    // refusal comes from the size itself.
    std::vector<uint8_t> negativeBytes = cat({build(noInsns), zeros(8)});
    negativeBytes[12] = 0x00;
    negativeBytes[15] = 0x80;
    Code cutInsns;
    // Ten units would end at 16 + 20 = 36 (0x24); the image is cut at 30, inside them.
    cutInsns.insnsSize = 10;
    std::vector<uint8_t> cutBytes = build(cutInsns);
    cutBytes.resize(30);

    runRows(
        itemCheckCode,
        {
            {"no tries: ends after insns", build(plain), 24, {}},
            {"no tries, odd count: not rounded",
             cat({build([] {
                      Code c;
                      c.insnsSize = 3;
                      return c;
                  }()),
                  zeros(2)}),
             22,
             {}},
            {"16-byte item in the last 16 bytes",
             build(noInsns),
             -1,
             {warn("Bad offset range for item..item + 1: 0x0..0x14\n")}},
            {"16-byte item with 20 bytes of image", cat({build(noInsns), zeros(4)}), 16, {}},
            {"insSize equal to registersSize", build(equalIns), 24, {}},
            {"insSize above registersSize", build(ins2), -1, {error("insSize (2) > registersSize (1)\n")}},
            {"regs 5, outs 6", build(outs6regs5), -1, {error("outsSize (6) > registersSize (5)\n")}},
            {"regs 1, outs 5", build(outs5regs1), 24, {}},
            {"regs 6, outs 6", build(outs6regs6), 24, {}},
            {"negative insnsSize: no line of its own", negativeBytes, -1, {}},
            {"instructions cut", cutBytes, -1, {warn("Bad offset range for insns: 0x10..0x24\n")}},
        });
}

// The list must hold 1 to 65535 handlers: both neighbours of that range are refused here, and the
// upper end is accepted in LargestHandlerCount.
TEST(ItemCheckCode, PaddingAndHandlersSize) {
    Code odd;
    odd.insnsSize = 3;
    // One try over all three units, with the handler at offset 1. The variants below are copies of
    // a valid item with one field changed, so the refusal can come from that field alone.
    odd.tries = {{0, 3, 1}};
    odd.handlers = kOneHandler;
    Code badPad = odd;
    badPad.padding = 0x1234;
    Code even;
    even.tries = {{0, 4, 1}};
    even.handlers = kOneHandler;
    Code zero = even;
    zero.handlers = {0x00};
    Code big = even;
    big.handlers = {0x80, 0x80, 0x04};  // 65536
    Code truncated = even;
    // The set top bit promises another ULEB128 byte, and the image ends there.
    truncated.handlers = {0x80};
    std::vector<uint8_t> oddBytes = build(odd);
    std::vector<uint8_t> evenBytes = build(even);
    runRows(itemCheckCode,
            {
                {"odd insns with zero padding", oddBytes, len(oddBytes), {}},
                {"odd insns with a padding word", build(badPad), -1, {error("Non-zero padding: 0x1234\n")}},
                {"even insns: tries follow directly", evenBytes, len(evenBytes), {}},
                {"handlers_size 0", build(zero), -1, {error("Invalid handlers_size: 0\n")}},
                {"handlers_size 65536", build(big), -1, {error("Invalid handlers_size: 65536\n")}},
                {"handlers_size runs off the image", build(truncated), -1, {error("Bogus handlers_size\n")}},
            });

    // The image ends right after the odd instructions: the padding word is
    // outside and must not be read.
    std::vector<uint8_t> cut = build(odd);
    // 16 + 3 * 2 = 22 (0x16) is where the padding word would start.
    cut.resize(22);
    runRow(
        itemCheckCode,
        {"padding word past the image end", cut, -1, {warn("Bad offset range for padding: 0x16..0x18\n")}});

    // 256 tries promised, none present: the handler list would start far
    // past the image end; that is a failed read, and nothing past is touched.
    Code many;
    // The list would start at 24 + 256 * 8 = 2072, while the image has 28 bytes.
    many.triesSizeOverride = 0x100;
    runRow(itemCheckCode, {"handler list past the image end",
                           cat({build(many), zeros(4)}),
                           -1,
                           {error("Bogus handlers_size\n")}});
}

// Tries must be in rising order without overlap, start inside the instructions, name the first
// byte of a handler and end no later than insnsSize. Gaps, empty tries and shared handlers are
// allowed.
TEST(ItemCheckCode, Tries) {
    // insns is 10 by default, so that the handler addresses 5 and 3 in the list below are valid
    // and the tries alone decide the result.
    auto with = [](std::vector<Try> tries, std::vector<uint8_t> handlers, uint32_t insns = 10) {
        Code c;
        c.insnsSize = insns;
        c.tries = std::move(tries);
        c.handlers = std::move(handlers);
        return build(c);
    };
    // Two handlers: at 1 (catch-all only, size 0) and at 3 (one typed pair).
    const std::vector<uint8_t> two = {0x02, 0x00, 0x05, 0x01, 0x02, 0x03};
    // The tries end at 4, 9 and 10: each starts exactly where the one before ends, and the last
    // end equals insnsSize, which is still allowed.
    std::vector<uint8_t> adjacent = with({{0, 4, 1}, {4, 5, 3}, {9, 1, 1}}, two);
    std::vector<uint8_t> shared = with({{0, 2, 3}, {5, 0, 3}}, two);
    // In the overlap row the first try ends at 5 and the second starts at 4. In the count row 2 +
    // 9 = 11 (0xb) goes past the 10 units.
    runRows(itemCheckCode,
            {
                {"adjacent tries, end at insnsSize", adjacent, len(adjacent), {}},
                {"shared handler, gap, zero count", shared, len(shared), {}},
                {"overlapping tries", with({{0, 5, 1}, {4, 5, 1}}, two), -1, {error("Out-of-order try\n")}},
                {"start at insnsSize", with({{10, 0, 1}}, two), -1, {error("Invalid start_addr: 0xa\n")}},
                {"handler offset 0 is handlers_size",
                 with({{0, 1, 0}}, two),
                 -1,
                 {error("Bogus handler offset: 0x0\n")}},
                {"handler offset inside a handler",
                 with({{0, 1, 2}}, two),
                 -1,
                 {error("Bogus handler offset: 0x2\n")}},
                {"count past insnsSize",
                 with({{2, 9, 1}}, two),
                 -1,
                 {error("Invalid insn_count: 0x9 (end addr 0xb)\n")}},
                // Per try: order, then start, then handler, then count.
                {"start tested before the handler offset",
                 with({{10, 0, 0}}, two),
                 -1,
                 {error("Invalid start_addr: 0xa\n")}},
                {"handler offset tested before the count",
                 with({{2, 9, 0}}, two),
                 -1,
                 {error("Bogus handler offset: 0x0\n")}},
                {"order tested before the start",
                 with({{4, 2, 1}, {5, 0, 0}}, two),
                 -1,
                 {error("Out-of-order try\n")}},
            });
}

// Each handler is a signed size, then that many pairs of type index and address; a size of zero or
// below adds a catch-all address. One valid try uses offset 1, so the handler bytes alone decide.
// The sizes from -65536 to 65536 pass the size test.
TEST(ItemCheckCode, Handlers) {
    auto with = [](std::vector<uint8_t> handlers) {
        Code c;
        c.insnsSize = 4;
        c.tries = {{0, 1, 1}};
        c.handlers = std::move(handlers);
        return build(c);
    };
    // As SLEB128 the last byte 0x7C counts as -4, and -4 * 16384 = -65536. With 0x7B as last byte
    // and FF FF before it, -5 * 16384 + 16383 = -65537, one below the range.
    std::vector<uint8_t> minSize = with({0x01, 0x80, 0x80, 0x7C});
    runRows(itemCheckCode,
            {
                {"type index equal to the count",
                 with({0x01, 0x01, 0x0A, 0x00}),
                 -1,
                 {warn("Bad index: typeIdx(10) > state->pHeader->typeIdsSize(10)\n")}},
                {"addr equal to insnsSize", with({0x01, 0x01, 0x00, 0x04}), -1, {error("Invalid addr: 0x4")}},
                {"catch-all addr equal to insnsSize",
                 with({0x01, 0x00, 0x04}),
                 -1,
                 {error("Invalid catch_all_addr: 0x4")}},
                {"size 65537", with({0x01, 0x81, 0x80, 0x04}), -1, {error("Invalid size: 65537\n")}},
                {"size -65537", with({0x01, 0xFF, 0xFF, 0x7B}), -1, {error("Invalid size: -65537\n")}},
                {"size cut by the image end", with({0x01, 0x81}), -1, {error("Bogus size\n")}},
                {"type cut", with({0x01, 0x01}), -1, {error("Bogus type_idx")}},
                {"addr cut", with({0x01, 0x01, 0x00}), -1, {error("Bogus addr")}},
                {"catch-all cut", with({0x01, 0x00}), -1, {error("Bogus catch_all_addr")}},
                // -65536 promises 65536 pairs; the first runs off the image.
                {"size -65536 passes the size test", minSize, -1, {error("Bogus type_idx")}},
                {"size 65536 passes the size test",
                 with({0x01, 0x80, 0x80, 0x04}),
                 -1,
                 {error("Bogus type_idx")}},
                {"type index tested before the addr is read",
                 with({0x01, 0x01, 0x0A}),
                 -1,
                 {warn("Bad index: typeIdx(10) > state->pHeader->typeIdsSize(10)\n")}},
            });
}

TEST(ItemCheckCode, HandlerTableOnTheHeap) {
    // 200 handlers, each a catch-all at 0; the last try uses the last one.
    std::vector<uint8_t> handlers = {0xC8, 0x01};
    // Size 0 and catch-all address 0, two bytes per handler. The count C8 01 is 72 + 128 = 200 and
    // takes two bytes itself, so handler i sits at offset 2 + 2 * i.
    for (int i = 0; i < 200; i++) handlers.insert(handlers.end(), {0x00, 0x00});
    Code c;
    c.tries = {{0, 1, 2}, {1, 1, static_cast<uint16_t>(2 + 2 * 199)}};
    c.handlers = handlers;
    std::vector<uint8_t> bytes = build(c);
    runRow(itemCheckCode, {"200 handlers", bytes, len(bytes), {}});
    // 2 + 2 * 200 = 402 (0x192) is one step past the last handler at 400, and also the end of the
    // list.
    c.tries[1].handlerOff = 2 + 2 * 200;
    runRow(itemCheckCode,
           {"offset just past the last handler", build(c), -1, {error("Bogus handler offset: 0x192\n")}});
}

TEST(ItemCheckCode, LargestHandlerCount) {
    // 65535 handlers (the ULEB128 FF FF 03), each a catch-all at 0; the try
    // uses the first, at offset 3.
    std::vector<uint8_t> handlers = {0xFF, 0xFF, 0x03};
    // After the three count bytes the list has 65535 * 2 bytes, so the end offset also proves that
    // every handler was walked, although the try names just the first.
    for (int i = 0; i < 0xFFFF; i++) handlers.insert(handlers.end(), {0x00, 0x00});
    Code c;
    c.tries = {{0, 1, 3}};
    c.handlers = handlers;
    std::vector<uint8_t> bytes = build(c);
    runRow(itemCheckCode, {"65535 handlers", bytes, len(bytes), {}});
    // A last handler cut short fails on its own catch-all address.
    bytes.pop_back();
    runRow(itemCheckCode, {"65535 handlers, the last cut", bytes, -1, {error("Bogus catch_all_addr")}});
}

TEST(ItemCheckCode, CutTriesFailOnTheHandlerList) {
    // The handler list is read before the tries are range-tested; when the
    // tries are cut, the list (which follows them) is gone too.
    Code c;
    // The tries fill bytes 24 to 39 and the list would start at 40; the cut at 30 falls inside the
    // first try.
    c.tries = {{0, 1, 1}, {1, 1, 1}};
    c.handlers = kOneHandler;
    std::vector<uint8_t> bytes = build(c);
    bytes.resize(30);
    runRow(itemCheckCode, {"tries cut", bytes, -1, {error("Bogus handlers_size\n")}});
}

// Name, type and signature operands are stored plus one, with 0 for none. With 5 strings and 4
// types the highest valid operands are 5 and 4, and the index in a refusal line is the operand
// minus one.
TEST(ItemCheckDebugInfo, Streams) {
    Counts counts;
    counts.strings = 5;
    counts.types = 4;
    // Gives each row the small counts above; without this line the rows would run with the default
    // counts of Row.
    auto row = [&](std::string name, std::vector<uint8_t> bytes, int64_t end, std::vector<LogLine> lines) {
        Row r{std::move(name), std::move(bytes), end, std::move(lines)};
        r.counts = counts;
        return r;
    };
    // Each operand is at its limit or 0 where one exists: register 0xFFFF, name 4, type 3,
    // signature 4. 0x0A and 0xFF are the lowest and highest special opcodes, which take no
    // operand, and the final 0x00 ends the stream.
    std::vector<uint8_t> everyOp = {0x01, 0x02, 0x00, 0x05,              // line 1, two names (none, 4)
                                    0x01, 0x03,                          // advance pc
                                    0x02, 0x7F,                          // advance line -1
                                    0x03, 0xFF, 0xFF, 0x03, 0x00, 0x04,  // reg 0xFFFF
                                    0x04, 0x01, 0x01, 0x04, 0x05, 0x05, 0x01, 0x06, 0x01,
                                    0x07, 0x08, 0x09, 0x00, 0x09, 0x05, 0x0A, 0xFF, 0x00};
    // The 0x77 behind the first stream must stay unread, as the expected end is the length without
    // it. 65536 parameters pass the count test and then fail for want of a first name byte.
    runRows(
        itemCheckDebugInfo,
        {
            row("every opcode", cat({everyOp, {0x77}}), len(everyOp), {}),
            row("65536 parameters pass the count test", {0x00, 0x80, 0x80, 0x04}, -1,
                {error("Bogus parameter_name\n")}),
            row("parameters_size 0x10001", {0x00, 0x81, 0x80, 0x04, 0x00}, -1,
                {error("Invalid parameters_size: 0x10001\n")}),
            row("parameter name equal to the count", {0x00, 0x01, 0x06, 0x00}, -1,
                {warn("Bad index: parameterName(5) > state->pHeader->stringIdsSize(5)\n")}),
            row("line_start cut", {0x80}, -1, {error("Bogus line_start\n")}),
            row("parameters_size cut", {0x01, 0x80}, -1, {error("Bogus parameters_size\n")}),
            row("register 0x10000", {0x00, 0x00, 0x03, 0x80, 0x80, 0x04, 0x00, 0x00, 0x00}, -1,
                {error("Bogus syntax for opcode 03\n")}),
            row("end-local register 0x10000", {0x00, 0x00, 0x05, 0x80, 0x80, 0x04, 0x00}, -1,
                {error("Bogus syntax for opcode 05\n")}),
            row("type operand equal to the count + 1", {0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x00}, -1,
                {warn("Bad index: idx(4) > state->pHeader->typeIdsSize(4)\n")}),
            row("signature operand out of range", {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x06, 0x00}, -1,
                {warn("Bad index: idx(5) > state->pHeader->stringIdsSize(5)\n")}),
            row("set-file operand cut", {0x00, 0x00, 0x09, 0x80}, -1,
                {error("Bogus syntax for opcode 09\n")}),
            row("advance-line operand cut", {0x00, 0x00, 0x02}, -1, {error("Bogus syntax for opcode 02\n")}),
            row("specials run to the image end", {0x00, 0x00, 0x0A, 0x0B, 0x0C}, -1,
                {warn("Bad offset range for debug opcode: 0x5..0x6\n")}),
        });
}

}  // namespace

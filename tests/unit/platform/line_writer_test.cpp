#include "platform/line_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/capture_output.h"

namespace {

// What `body` writes, with the output layer in each of its modes: in blocks
// and line by line to a file (where the buffer fills up and the writer's
// reservations meet its end), and directly to standard output.
std::string inEveryMode(const std::function<void()>& body) {
    std::string direct = captureOutput(body).out;
    for (bool lineMode : {false, true}) {
        char name[] = "/tmp/quorlex-lines-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            ADD_FAILURE() << "no temporary file";
            return direct;
        }
        unlink(name);
        out::begin(fd, lineMode);
        body();
        EXPECT_EQ(out::finish(), 0);
        std::string written;
        char chunk[65536];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd, chunk, sizeof chunk, at);
            if (n <= 0) break;
            written.append(chunk, static_cast<size_t>(n));
            at += n;
        }
        close(fd);
        EXPECT_TRUE(written == direct) << (lineMode ? "line mode" : "block mode");
    }
    return direct;
}

std::string printed(const char* format, int64_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The numbers as printf writes them, across the short forms and the general one.
TEST(LineWriter, NumbersAsPrintfWritesThem) {
    const int64_t decimals[] = {0, 9, 10, 99, 100, 12345, -1, -10, INT32_MIN, INT32_MAX, 4294967295LL};
    const uint32_t hexes[] = {0, 0xa, 0xfff, 0xffff, 0x10000, 0x12345678, 0xffffffff};
    std::string expected;
    for (int64_t v : decimals) expected += printed("%" PRId64 ";", v);
    for (uint32_t v : hexes) expected += printed("%04" PRIx64 ";", v) + printed("%08" PRIx64 ";", v);
    std::string out = inEveryMode([&] {
        LineWriter w;
        for (int64_t v : decimals) {
            w.dec(v);
            w.put(';');
        }
        for (uint32_t v : hexes) {
            w.hex(v, 4);
            w.put(';');
            w.hex(v, 8);
            w.put(';');
        }
    });
    EXPECT_EQ(out, expected);
}

// Texts of every size between literals, up to one longer than the whole
// output buffer: each comes out once, in its place.
TEST(LineWriter, TextsOfAnySizeKeepTheirPlace) {
    const size_t lengths[] = {0, 1, 1000, 1024, 1025, 5000, out::kCapacity - 1, out::kCapacity + 7};
    std::string expected;
    std::string texts[sizeof lengths / sizeof lengths[0]];
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
        texts[i] = std::string(lengths[i], static_cast<char>('a' + i));
        expected += "<" + texts[i] + ">" + std::to_string(i) + "\n";
    }
    std::string out = inEveryMode([&] {
        LineWriter w;
        for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
            w.put('<');
            w.text(texts[i].data(), texts[i].size());
            w.put('>');
            w.dec(static_cast<int64_t>(i));
            w.put('\n');
        }
    });
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

// One writer for more lines than a reservation holds, most of them without a
// text: the writer takes fresh room as it needs it, so nothing is lost or
// written out of order.
TEST(LineWriter, ManyLinesThroughOneWriter) {
    const std::string filler(40, 'x');
    std::string expected;
    for (int i = 0; i < 40000; ++i) {
        expected += "line " + std::to_string(i);
        if (i % 7 == 0) expected += " '" + filler.substr(0, static_cast<size_t>(i % 40)) + "'";
        expected += "\n";
    }
    std::string out = inEveryMode([&] {
        LineWriter w;
        for (int i = 0; i < 40000; ++i) {
            w.lit("line ");
            w.dec(i);
            if (i % 7 == 0) {
                w.lit(" '");
                w.text(filler.data(), static_cast<size_t>(i % 40));
                w.put('\'');
            }
            w.put('\n');
        }
    });
    EXPECT_TRUE(out == expected);
}

#ifndef NDEBUG
// The writers' rules, which the checked builds assert. These tests run in the
// sanitizer build (Debug), which CI runs on every change; a Release build has
// no checks to test, so there they are not compiled at all. The tests above,
// whose writer takes fresh room and hands long texts on to the output layer
// while it is open, show that its own use does not trip the checks.

struct BrokenRule {
    const char* what;
    void (*body)();
};

// A writer open while anything else writes: that writer's bytes would land
// inside the open line.
const BrokenRule kWritesWhileAWriterIsOpen[] = {
    {"out::lit",
     [] {
         LineWriter w;
         out::lit("x");
     }},
    {"out::text",
     [] {
         LineWriter w;
         out::text("x", 1);
     }},
    {"out::ch",
     [] {
         LineWriter w;
         out::ch('x');
     }},
    {"out::newline",
     [] {
         LineWriter w;
         out::newline();
     }},
    {"out::hex",
     [] {
         LineWriter w;
         out::hex(1, 1);
     }},
    {"out::dec",
     [] {
         LineWriter w;
         out::dec(1);
     }},
    {"out::printf",
     [] {
         LineWriter w;
         out::printf("%d", 1);
     }},
    {"out::reserve",
     [] {
         LineWriter w;
         (void)out::reserve(1);
     }},
    {"out::commit",
     [] {
         LineWriter w;
         out::commit(w.room(0));
     }},
    {"a second LineWriter",
     [] {
         LineWriter first;
         LineWriter second;
     }},
};

TEST(LineWriterDeathTest, NothingElseWritesWhileAWriterIsOpen) {
    for (const BrokenRule& rule : kWritesWhileAWriterIsOpen) {
        EXPECT_DEATH(rule.body(), "nothing writes while a LineWriter is open") << rule.what;
    }
}

// A piece handed to advance() that does not end inside the room it was
// given: past its end, or before the writer's position.
const BrokenRule kPiecesOutsideTheirRoom[] = {
    {"past the room",
     [] {
         LineWriter w;
         char* p = w.room(4);
         w.advance(p + 5);
     }},
    {"before the position",
     [] {
         LineWriter w;
         w.lit("ab");
         char* p = w.room(4);
         w.advance(p - 1);
     }},
    {"a room a literal has already passed",
     [] {
         LineWriter w;
         char* p = w.room(4);
         w.lit("abcdef");
         w.advance(p + 4);
     }},
};

TEST(LineWriterDeathTest, APieceEndsInsideItsRoom) {
    for (const BrokenRule& rule : kPiecesOutsideTheirRoom) {
        EXPECT_DEATH(rule.body(), "a piece ends inside the room it was given") << rule.what;
    }
}
#endif

}  // namespace

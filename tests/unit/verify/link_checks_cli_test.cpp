// The command line on images that a link rule refuses: every such file
// fails with status 1, the verifier's lines on standard error through the
// platform log, and the opener's refusal line.
#include <gtest/gtest.h>

#include <functional>

#include "support/run_process.h"
#include "unit/verify/link_checks_test_support.h"

using namespace linktest;

namespace {

// The default log sink's form of captured lines.
std::string asStderr(const std::vector<LogLine>& lines) {
    std::string out;
    for (const LogLine& line : lines) {
        // A priority other than LogWarn is written as "E/".
        out += (line.priority == LogWarn ? "W/" : "E/") + line.tag + ": " + line.text;
        // Captured text usually brings its own newline, so one is added only where it is lacking;
        // doubling it would put blank lines in the expected output.
        if (out.back() != '\n') out += '\n';
    }
    return out;
}

TEST(LinkChecksCommandLine, RefusedImagesFailWithStatusOne) {
    struct Variant {
        const char* name;
        std::function<void(BuiltDex&)> mutate;
    };
    const std::vector<Variant> variants = {
        {"unsorted strings",
         [](BuiltDex& d) {
             // Swapping the two stored offsets leaves both strings intact and reachable; just the
             // order of the table is broken.
             const uint32_t x = stringIdOff(d, d.ids.stringIndex("x"));
             const uint32_t y = stringIdOff(d, d.ids.stringIndex("y"));
             const uint32_t t = fixture::peekU32(d.bytes, x);
             fixture::pokeU32(d.bytes, x, fixture::peekU32(d.bytes, y));
             fixture::pokeU32(d.bytes, y, t);
         }},
        {"duplicate class",
         [](BuiltDex& d) { fixture::pokeU32(d.bytes, d.classDefOff("LB;"), d.ids.typeIndex("LA;")); }},
        {"class data of another class",
         [](BuiltDex& d) {
             fixture::pokeU32(d.bytes, d.classDefOff("LA;") + cdef::kClassDataOff, d.classDataOff("LB;"));
         }},
        {"type ids first, descriptor data offset near 4 GiB",
         [](BuiltDex& d) {
             // The rearrangement comes first so that the string record's offset is looked up in
             // the final layout.
             putTypeIdsFirst(d);
             // This is 256 bytes below 4 GiB, so adding 256 or more to it wraps in 32 bits.
             fixture::pokeU32(d.bytes, stringIdOff(d, d.ids.stringIndex("I")), 0xffffff00);
         }},
    };
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        BuiltDex dex = linkImage();
        v.mutate(dex);
        // Must follow the mutation: a stale checksum could get the file refused before the link
        // rule is reached.
        fixture::refixChecksum(dex.bytes);
        // The in-process run on the same bytes supplies the expected log, so the variants need not
        // list their lines.
        const Outcome inProcess = verifyGuarded(dex.bytes);
        ASSERT_EQ(inProcess.result, 1);
        const std::string path = dir.writeFile("refused.dex", dex.bytes);
        const ProcessResult run = runQuorlex({path});
        // An exit code means something only if the process ended by itself.
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 1);
        // Standard error is split into platform log lines and the rest, and both parts are
        // compared in full, so an extra line in either fails.
        EXPECT_EQ(platformLogOnly(run.err), asStderr(inProcess.lines));
        EXPECT_EQ(stripPlatformLog(run.err), "ERROR: Failed structural verification of '" + path + "'\n");
    }
}

// Counterpart of the last refused variant: the same rearrangement without the bad offset gives
// status 0 and an empty standard error, so the table order alone is no ground for refusal.
TEST(LinkChecksCommandLine, ValidImageWithTypeIdsFirstIsListed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    BuiltDex dex = linkImage();
    putTypeIdsFirst(dex);
    fixture::refixChecksum(dex.bytes);
    const std::string path = dir.writeFile("types-first.dex", dex.bytes);
    const ProcessResult run = runQuorlex({"-c", path});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace

// The structural verifier seen from the command line: a refused image fails
// its file with the opener's line after the verifier's log lines, a valid one
// logs nothing, and a zip input names the temporary file it was verified as.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/example_images.h"
#include "fixtures/zip_writer.h"
#include "support/run_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds valid and deliberately damaged images to the tool and compares its output, log lines and
// exit status exactly. Most damaged images are a valid one with a single field overwritten and the
// checksum then recomputed, so that the run gets past the checksum to the check under test. Values
// that depend on the image's layout are read back from the bytes or formatted here, not written as
// constants. The later tests show that a refusal is confined to its own file and, for an archive,
// is reported under the extracted file's name.
std::string hex8(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", v);
    return buffer;
}

class VerifyCommandLine : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test writes into a directory
    // that was not created.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_F(VerifyCommandLine, ValidImagesPassWithoutALogLine) {
    for (const Bytes& bytes : {fixture::helloImage().bytes, fixture::richImage().bytes}) {
        std::string path = dir.writeFile("good.dex", bytes);
        ProcessResult result = runQuorlex({"-c", path});
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.out, "Processing '" + path + "'...\nChecksum verified\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST_F(VerifyCommandLine, RefusedImagesFailTheirFile) {
    const Bytes hello = fixture::helloImage().bytes;
    struct Row {
        const char* name;
        Bytes bytes;
        std::string log;  // the platform-log lines on standard error
    };
    std::vector<Row> rows;
    {
        Bytes b = hello;
        // The checksum covers the signature, so flipping one bit makes the stored value stale. It
        // is deliberately not recomputed: the message gives the computed sum first, then the
        // stored one as expected.
        b[fixture::hdr::kSignature] ^= 0x80;
        rows.push_back({"bad checksum", b,
                        "E/brisolvm: ERROR: bad checksum (" + hex8(fixture::computeAdler(b)) + ", expected " +
                            hex8(fixture::peekU32(b, fixture::hdr::kChecksum)) +
                            ")\nE/brisolvm: ERROR: Byte swap + verify failed\n"});
    }
    {
        // The line without a line feed gets one from the log sink.
        Bytes b = hello;
        fixture::pokeU32(b, fixture::hdr::kMapOff, 0);
        // Without this the run would end at the bad checksum line and never reach the map check.
        // The same holds for the rows below that recompute it.
        fixture::refixChecksum(b);
        rows.push_back({"no map", b,
                        "E/brisolvm: ERROR: No map found; impossible to byte-swap and verify\n"
                        "E/brisolvm: ERROR: Byte swap + verify failed\n"});
    }
    {
        Bytes b = hello;
        // 0x78 is 120, 8 bytes more than the 112-byte struct. The size alone draws only a warning;
        // the refusal comes from the header section now ending at 0x78, past the start of the
        // string ids.
        fixture::pokeU32(b, fixture::hdr::kHeaderSizeField, 0x78);
        fixture::refixChecksum(b);
        char overlap[96];
        std::snprintf(overlap, sizeof overlap, "Section overlap or out-of-order map: 78, %x\n",
                      fixture::peekU32(b, fixture::hdr::kStringIdsOff));
        rows.push_back({"header over the string ids", b,
                        std::string("W/brisolvm: WARNING: Large header size 120, struct 112\n") +
                            "E/brisolvm: " + overlap + "E/brisolvm: ERROR: Byte swap + verify failed\n"});
    }
    {
        // The map pre-check: only a section's start is compared with fileSize.
        const fixture::BuiltDex dex = fixture::helloImage();
        Bytes b = dex.bytes;
        const uint32_t fileSize = static_cast<uint32_t>(b.size());
        // A map item holds a 16-bit type, 16 unused bits, a 32-bit count and a 32-bit offset, so
        // +8 is the offset. A start equal to the file size is already refused, hence the same
        // number twice in the message.
        fixture::pokeU32(b, dex.mapItemOff(fixture::kMapMapList) + 8, fileSize);
        fixture::refixChecksum(b);
        char line[96];
        std::snprintf(line, sizeof line, "Map item after end of file: %x, size 0x%x\n", fileSize, fileSize);
        rows.push_back(
            {"map item at fileSize", b,
             std::string("E/brisolvm: ") + line + "E/brisolvm: ERROR: Byte swap + verify failed\n"});
    }
    {
        // The item pass: the header handler's line, then the section line.
        const fixture::BuiltDex dex = fixture::helloImage();
        Bytes b = dex.bytes;
        // +4 is the item's count. Two headers pass the earlier map check and fail only when the
        // section's items are walked; 0000 in the second line is the header's type code.
        fixture::pokeU32(b, dex.mapItemOff(fixture::kMapHeader) + 4, 2);
        fixture::refixChecksum(b);
        rows.push_back({"two header items", b,
                        "E/brisolvm: Multiple header items\n"
                        "E/brisolvm: Swap of section type 0000 failed\n"
                        "E/brisolvm: ERROR: Byte swap + verify failed\n"});
    }
    rows.push_back({"short image", Bytes(hello.begin(), hello.begin() + 30),
                    "E/brisolvm: ERROR: Image too short for a DEX header (30 bytes)\n"
                    "E/brisolvm: ERROR: Byte swap + verify failed\n"});
    {
        // Long enough for the file size, too short for the header.
        Bytes b(hello.begin(), hello.begin() + 100);
        // The size field must agree with the cut length for the run to get as far as the header
        // range check, which fails because the header needs 0x70 (112) bytes and only 100 exist.
        fixture::pokeU32(b, fixture::hdr::kFileSize, 100);
        fixture::refixAdler(b);
        rows.push_back({"100-byte image", b,
                        "W/brisolvm: Bad offset range for pHeader..pHeader + 1: 0x0..0x70\n"
                        "E/brisolvm: ERROR: Byte swap + verify failed\n"});
    }
    {
        Bytes b = hello;
        // 'D' is 0x44, the first byte in the message. The checksum does not cover the magic, so
        // nothing needs recomputing. This is the one row without the closing "Byte swap + verify
        // failed" line.
        b[0] = 'D';
        rows.push_back({"bad magic", b, "E/brisolvm: ERROR: Bad magic number (0x44 65 78 0a)\n"});
    }
    for (const Row& row : rows) {
        std::string path = dir.writeFile("bad.dex", row.bytes);
        // Both options must give identical output: the refusal comes before either the checksum
        // message or any dump is printed.
        for (const char* option : {"-c", "-d"}) {
            ProcessResult result = runQuorlex({option, path});
            ASSERT_TRUE(result.exited) << row.name;
            EXPECT_EQ(result.out, "Processing '" + path + "'...\n") << row.name;
            // The whole of standard error is compared, so an extra, missing or reordered log line
            // fails the row.
            EXPECT_EQ(result.err, row.log + "ERROR: Failed structural verification of '" + path + "'\n")
                << row.name;
            EXPECT_EQ(result.exitCode, 1) << row.name;
        }
    }
}

TEST_F(VerifyCommandLine, AFailedFileDoesNotStopTheNext) {
    Bytes bad = fixture::helloImage().bytes;
    // This is the standard tag 0x12345678 with its bytes reversed, the mark of an image in the
    // other byte order, which is refused here.
    fixture::pokeU32(bad, fixture::hdr::kEndianTag, 0x78563412);
    fixture::refixChecksum(bad);
    std::string badPath = dir.writeFile("bad.dex", bad);
    std::string goodPath = dir.writeFile("good.dex", fixture::helloImage().bytes);
    ProcessResult result = runQuorlex({"-c", badPath, goodPath});
    EXPECT_EQ(result.out,
              "Processing '" + badPath + "'...\nProcessing '" + goodPath + "'...\nChecksum verified\n");
    EXPECT_EQ(result.err,
              "E/brisolvm: Unexpected endian_tag: 0x78563412\n"
              "E/brisolvm: ERROR: Byte swap + verify failed\n"
              "ERROR: Failed structural verification of '" +
                  badPath + "'\n");
    // One refused file is enough for status 1, even though the file after it verified.
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(VerifyCommandLine, ZipInputIsVerifiedAsItsTemporaryFile) {
    Bytes bad = fixture::helloImage().bytes;
    fixture::pokeU32(bad, fixture::hdr::kMapOff, 0);
    fixture::refixChecksum(bad);
    std::string zip = dir.writeFile("app.zip", fixture::zipOf("classes.dex", bad, 8));
    std::string temp = dir.file("extracted.tmp");
    ProcessResult result = runQuorlex({"-c", "-t", temp, zip});
    EXPECT_EQ(result.out, "Processing '" + zip + "'...\n");
    // The Processing line names the archive, but the failure names the extracted file, since that
    // is what was opened and verified.
    EXPECT_EQ(result.err,
              "E/brisolvm: ERROR: No map found; impossible to byte-swap and verify\n"
              "E/brisolvm: ERROR: Byte swap + verify failed\n"
              "ERROR: Failed structural verification of '" +
                  temp + "'\n");
    EXPECT_EQ(result.exitCode, 1);
    // The temporary file is gone after the failed open.
    std::vector<uint8_t> ignored;
    EXPECT_FALSE(readFileBytes(temp, ignored));
}

}  // namespace

// Whole-input fuzz target: the bytes are one input file's contents.
//   - The tool runs on them as a user would, through quorlexMain: as a DEX
//     file named x.dex (an optimized file with -i) with -f -h -d, and as a zip
//     archive named x.zip, extracted through the -t temporary file, with
//     -f -h -d, the XML listing and -m (or, when it cannot be an archive,
//     retried as a DEX file with -c).
//   - The same bytes then take the library road with their last byte just
//     before an inaccessible page: verified (a plain image), parsed, and given
//     -f -h -d, the XML listing and -m. When they are not an optimized file
//     already, they are also wrapped as the image of one, so that unverified
//     image bytes reach every report.
// Any status but 0 or 1, a sanitizer report, a leak, a hang, or anything left
// open, mapped or on disk after a run ends the fuzzer with the input kept.
//
// The mutator re-fixes the Adler-32 checksums of a mutated DEX image or
// optimized file three times in four, so that header and table mutations get
// past the checksum tests into the verifier and the reports; the fourth keeps
// the checksum failures covered.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "fixtures/seed_images.h"
#include "fuzz/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

uint32_t loadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void storeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t adlerOf(const uint8_t* data, uint64_t length) {
    uLong sum = adler32(0L, Z_NULL, 0);
    return static_cast<uint32_t>(adler32(sum, data, static_cast<uInt>(length)));
}

// The checksum of the image at `image` (length bytes available) over bytes 12
// up to its file size, or up to the available end when the size does not fit.
void fixImageChecksum(uint8_t* image, uint64_t length) {
    if (length < 112 || std::memcmp(image, "dex\n", 4) != 0) return;
    uint64_t end = loadU32(image + 32);
    if (end < 12 || end > length) end = length;
    storeU32(image + 8, adlerOf(image + 12, end - 12));
}

void fixChecksums(uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "dex\n", 4) == 0) {
        fixImageChecksum(data, size);
        return;
    }
    if (size < 40 || std::memcmp(data, "dey\n", 4) != 0) return;
    uint64_t dexOffset = loadU32(data + 8), dexLength = loadU32(data + 12);
    if (dexOffset <= size && dexLength <= size - dexOffset) fixImageChecksum(data + dexOffset, dexLength);
    uint64_t depsOffset = loadU32(data + 16);
    uint64_t optEnd = static_cast<uint64_t>(loadU32(data + 24)) + loadU32(data + 28);
    if (depsOffset <= optEnd && optEnd <= size)
        storeU32(data + 36, adlerOf(data + depsOffset, optEnd - depsOffset));
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size_t mutated = LLVMFuzzerMutate(data, size, maxSize);
    if ((seed & 3) != 0) fixChecksums(data, mutated);
    return mutated;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzrun::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dexPath = fuzzrun::workPath("x.dex");
    static const std::string zipPath = fuzzrun::workPath("x.zip");

    bool optimized = size >= 4 && std::memcmp(data, "dey\n", 4) == 0;
    fuzzrun::writeInput(dexPath, data, size);
    if (optimized) {
        fuzzrun::runTool({"-i", "-f", "-h", "-d", dexPath});
    } else {
        fuzzrun::runTool({"-f", "-h", "-d", dexPath});
    }

    fuzzrun::writeInput(zipPath, data, size);
    const std::string& temp = fuzzrun::tempPath();
    if (fuzzrun::mayBeZip(data, size)) {
        fuzzrun::runTool({"-t", temp, "-f", "-h", "-d", zipPath});
        fuzzrun::runTool({"-t", temp, "-l", "xml", zipPath});
        fuzzrun::runTool({"-t", temp, "-m", zipPath});
    } else {
        // Without an end record the archive is refused before any entry is
        // read and the name is retried as a DEX file, whose reports the runs
        // above and below already make: the retry is checked up to the parse.
        fuzzrun::runTool({"-t", temp, "-c", zipPath});
    }
    fuzzrun::checkNothingMapped();

    fuzzrun::takeLibraryRoad("x.dex", data, size, optimized);
    if (!optimized) {
        seed::Bytes image(data, data + size);
        fuzzrun::takeLibraryRoad("w.dex", seed::wrapOptimized(image, seed::Bytes{}), true);
    }
    return 0;
}

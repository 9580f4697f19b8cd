// Mutated-image fuzz target. The first byte picks one of the valid base
// images; the rest replaces everything after that image's 112-byte header.
// The header's file size, SHA-1 signature and Adler-32 checksum are then made
// to match, so the mutations get past the checksum into the verifier and,
// through an optimized wrapper (never verified) carrying the base image's
// register-map pool, straight into every report. Both take the library road
// with the last byte before an inaccessible page; the plain image also goes
// once through the command line (-c: open, verify in the file mapping, parse).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/dex_format.h"
#include "fixtures/dex_builder.h"
#include "fixtures/seed_images.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzrun::prepare();
    seed::baseImages();  // built before the first input, not during it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string plainPath = fuzzrun::workPath("m.dex");
    if (size < 1) return 0;
    const std::vector<seed::BaseImage>& bases = seed::baseImages();
    const seed::BaseImage& base = bases[data[0] % bases.size()];

    seed::Bytes image(base.dex.begin(), base.dex.begin() + kHeaderSize);
    image.insert(image.end(), data + 1, data + size);
    fixture::pokeU32(image, fixture::hdr::kFileSize, static_cast<uint32_t>(image.size()));
    fixture::refixChecksum(image);

    fuzzrun::writeInput(plainPath, image);
    fuzzrun::runTool({"-c", plainPath});
    fuzzrun::checkNothingMapped();
    fuzzrun::takeLibraryRoad("m.dex", image, false);
    fuzzrun::takeLibraryRoad("o.dex", seed::wrapOptimized(image, base.registerMaps), false);
    return 0;
}

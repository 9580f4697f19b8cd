// Whole-input fuzz target: the bytes are one input file's contents.
//   - The tool runs on them as a user would, through quorlexMain: as a DEX
//     file named x.dex (an optimized file with -i) with -f -h -d, and as a zip
//     archive named x.zip, extracted through the -t temporary file (or, when it
//     is not an archive, retried as a DEX file), with -f -h -d, the XML
//     listing and -m.
//   - The same bytes then take the library road with their last byte just
//     before an inaccessible page: verified (a plain image), parsed, and given
//     -f -h -d, the XML listing and -m. When they are not an optimized file
//     already, they are also wrapped as the image of one, so that unverified
//     image bytes reach every report.
// Any status but 0 or 1, a sanitizer report, a leak, a hang, or anything left
// open, mapped or on disk after a run ends the fuzzer with the input kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/seed_images.h"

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
        fuzzrun::runTool({"-i", "-f", "-h", "-d", dexPath.c_str()});
    } else {
        fuzzrun::runTool({"-f", "-h", "-d", dexPath.c_str()});
    }

    fuzzrun::writeInput(zipPath, data, size);
    const char* temp = fuzzrun::tempPath().c_str();
    fuzzrun::runTool({"-t", temp, "-f", "-h", "-d", zipPath.c_str()});
    // Without an end record the archive is refused before any entry is read,
    // and the other two runs would only repeat the DEX retry.
    if (fuzzrun::mayBeZip(data, size)) {
        fuzzrun::runTool({"-t", temp, "-l", "xml", zipPath.c_str()});
        fuzzrun::runTool({"-t", temp, "-m", zipPath.c_str()});
    }
    fuzzrun::checkNothingMapped();

    fuzzrun::runLibraryRoad("x.dex", data, size, optimized);
    if (!optimized) {
        fuzzseed::Bytes image(data, data + size);
        fuzzrun::runLibraryRoad("w.dex", fuzzseed::wrapOptimized(image, fuzzseed::Bytes{}), true);
    }
    return 0;
}

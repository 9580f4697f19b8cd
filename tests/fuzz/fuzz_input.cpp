// Whole-input fuzz target: the bytes are one input file's contents, and the
// tool runs on them the way a user would run it, through quorlexMain:
//   - as a DEX file named x.dex (a plain image goes through the verifier; an
//     optimized file, taken with -i, goes straight to the reports);
//   - wrapped as the image of an optimized file w.dex (when the bytes are not
//     one already), so that unverified image bytes reach every report;
//   - as a zip archive named x.zip, extracted through the -t temporary file
//     (or, when it is not an archive, retried as a DEX file).
// Each file gets -f -h -d, the XML listing and -m. Any status but 0 or 1, a
// sanitizer report, a leak, a hang, or anything left open, mapped or on disk
// after a run ends the fuzzer with the input kept.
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
    static const std::string wrappedPath = fuzzrun::workPath("w.dex");
    static const std::string zipPath = fuzzrun::workPath("x.zip");

    bool optimized = size >= 4 && std::memcmp(data, "dey\n", 4) == 0;
    fuzzrun::writeInput(dexPath, data, size);
    fuzzrun::runEveryReport(dexPath, optimized);

    if (!optimized) {
        fuzzseed::Bytes image(data, data + size);
        fuzzrun::writeInput(wrappedPath, fuzzseed::wrapOptimized(image, {}));
        fuzzrun::runEveryReport(wrappedPath, true);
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
    return 0;
}

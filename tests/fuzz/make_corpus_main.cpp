// Writes the seed corpora of the two fuzz targets:
//   make_fuzz_corpus DIR   ->  DIR/input/*  and  DIR/mutated/*
// The committed tests/fuzz/corpus is this program's output.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_images.h"

namespace {

// EEXIST counts as success, so a rerun over an existing corpus works. mkdir makes only the last
// path component; the parent must be there already.
bool makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::perror(path.c_str());
    return false;
}

bool writeSeeds(const std::string& dir, const std::vector<fuzzseed::NamedSeed>& seeds) {
    if (!makeDirectory(dir)) return false;
    for (const fuzzseed::NamedSeed& seed : seeds) {
        std::string path = dir + "/" + seed.name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return false;
        }
        size_t written = std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f);
        // fclose comes first in the test so that the file is closed even after a short write. It
        // also flushes buffered bytes, so a full disk may show up only here.
        if (std::fclose(f) != 0 || written != seed.bytes.size()) {
            std::perror(path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    // DIR must exist before its input and mutated subdirectories can be made.
    if (!makeDirectory(dir)) return 1;
    if (!writeSeeds(dir + "/input", fuzzseed::inputSeeds())) return 1;
    if (!writeSeeds(dir + "/mutated", fuzzseed::mutationSeeds())) return 1;
    return 0;
}

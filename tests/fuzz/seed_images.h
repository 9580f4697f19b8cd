// The valid inputs the fuzz targets start from: DEX images made by the fixture
// builder, optimized wrappers with a register-map pool, and zip archives
// holding an image as classes.dex. The corpus generator writes them out; the
// mutated-image target mutates the bodies of the plain images in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzseed {

using Bytes = std::vector<uint8_t>;

// One valid plain image and the register-map pool that fits its classes.
struct BaseImage {
    std::string name;  // short, used in seed file names
    Bytes dex;
    Bytes registerMaps;
};

// hello, rich and tour (an image whose code walks every instruction format,
// with switch and array payloads, optimized opcodes, tries and locals).
// Built once; the same bytes on every call.
const std::vector<BaseImage>& baseImages();

// One chunk of an optimized file's chunk list.
struct Chunk {
    uint32_t type;
    Bytes data;
};

// Wraps a DEX image (taken as is, valid or not) in an optimized file: the
// 40-byte header, an empty dependency area, the chunk list (these chunks,
// then AEND) and, last, the image, so that the image ends where the file
// does and a read past the image's end is a read past the file. The
// optimized checksum is set; the image's own checksum is left as it is.
Bytes wrapOptimized(const Bytes& dex, const std::vector<Chunk>& chunks);
// The same with one RMAP chunk holding the pool (none when it is empty).
Bytes wrapOptimized(const Bytes& dex, const Bytes& registerMaps);

struct NamedSeed {
    std::string name;
    Bytes bytes;
};

// Seeds of the whole-input target: each base image plain, optimized (with its
// pool), stored and deflated in a zip archive, plus a few small near-valid
// inputs (an optimized file whose chunk list holds every tag, an archive
// without classes.dex).
std::vector<NamedSeed> inputSeeds();

// Seeds of the mutated-image target: one per base image, its index byte then
// the image bytes after the 112-byte header.
std::vector<NamedSeed> mutationSeeds();

}  // namespace fuzzseed

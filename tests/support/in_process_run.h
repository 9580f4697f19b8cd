// The tool run inside the test process, as the fuzz targets and the mutation
// test take it: the whole command line through quorlexMain, and the library
// road, which skips the opener and holds the bytes just before a guard page.
// Links the tool library; the fixture builder and the other support code do
// not need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Points descriptor `fd` (standard output or standard error) at `path`,
// created or truncated; false when that fails.
[[nodiscard]] bool redirectStream(int fd, const char* path);

// Runs quorlexMain with argv[0] "quorlex" and these arguments, and returns
// its status. getopt is reset first, so every call parses its own arguments.
int runQuorlexInProcess(const std::vector<std::string>& args);

enum class LibraryRoad {
    Reported,     // verified (or optimized), parsed and reported
    Refused,      // the verifier or the parser refused the bytes
    SetupFailed,  // the guard page or the instruction tables could not be set up
};

// The library road over `data`: the bytes are placed so that their last byte
// sits just before a page with no access rights (a file mapping ends on a
// page boundary, so a read a little past a file's end would go unseen there),
// verified while writable as the opener does, made read-only, parsed (taking
// the verification's checksum finding as the driver does, and with
// ParseKeepGoing when `tolerateChecksums`), and given each report set through
// reportDexImage with the options the command line would set: -f -h -d, the
// XML listing, and -m. A read past the end faults at once. Empty inputs and
// inputs of 2 GiB or more, which the opener refuses before mapping, are
// Refused.
LibraryRoad runLibraryRoad(const char* name, const uint8_t* data, size_t size, bool tolerateChecksums);
LibraryRoad runLibraryRoad(const char* name, const std::vector<uint8_t>& bytes, bool tolerateChecksums);

// What the fuzz targets share: a private work directory for the input files,
// standard output sent to /dev/null through a sink that takes a few MiB per
// run and then fails like a full disk (so that a report that grows with the
// product of two counts ends in time), a log sink that formats every line and
// drops it, and the in-process runs of the tool with checks that nothing
// outlives a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzrun {

// Called once from LLVMFuzzerInitialize. Aborts when the work directory
// cannot be made.
void prepare();

// A file name inside the work directory.
std::string workPath(const std::string& name);

// Writes the bytes as the whole content of the file (created or truncated).
// Aborts when it cannot, since every later run would then test nothing.
void writeInput(const std::string& path, const uint8_t* data, size_t size);
void writeInput(const std::string& path, const std::vector<uint8_t>& bytes);

// The temporary-file name handed to the tool with -t for zip inputs.
const std::string& tempPath();

// Runs the tool's command line in process (support/in_process_run.h).
// Aborts, so that libFuzzer keeps the input, when the status is not 0 or 1,
// or when the run left a descriptor open or the temporary file on disk.
int runTool(const std::vector<std::string>& args);

// Aborts when any file of the work directory is still mapped; called once
// after all the runs of one input (reading the process's map list is slow).
void checkNothingMapped();

// The library road (support/in_process_run.h); aborts when it cannot be set
// up, since the input would then test nothing.
void takeLibraryRoad(const char* name, const uint8_t* data, size_t size, bool tolerateChecksums);
void takeLibraryRoad(const char* name, const std::vector<uint8_t>& bytes, bool tolerateChecksums);

// True when the bytes hold a zip end-record signature, without which the
// zip reader refuses the file before reading any entry.
bool mayBeZip(const uint8_t* data, size_t size);

}  // namespace fuzzrun

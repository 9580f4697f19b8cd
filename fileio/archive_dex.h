// Extracts the "classes.dex" entry of a zip archive into a new temporary file.
#pragma once

#include "fileio/open_result.h"

// The entry that holds an archive's DEX image.
extern const char* const zipDexEntryName;

// Extracts the "classes.dex" entry of zipName into a new file outName.
// Returns OpenOk (then *outFd is an O_RDWR descriptor of the new file, rewound
// to 0, and the caller maps it, closes it and unlinks outName), OpenNotZip,
// OpenNoClassesDex, OpenCannotCreateTemp or OpenExtractFailed. On any other
// result than OpenOk, nothing is left open and outName is removed if it was
// created by us.
[[nodiscard]] OpenResult extractArchiveDex(const char* zipName, const char* outName, int* outFd);

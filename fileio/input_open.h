// Opens one input name as a verified, read-only mapping of DEX bytes: directly
// for a name ending in "dex", else through the "classes.dex" entry of a zip
// archive extracted to a temporary file. Diagnostics go to standard error.
#pragma once

#include "fileio/mapping.h"
#include "fileio/open_result.h"

// On OpenOk the region holds the mapping, released by the caller with
// releaseMapping; on any other result nothing is left open, mapped or created.
// When `checksumVerified` is given it receives the verification's finding
// for the mapped bytes (see verifyOpenedImage): true only for a plain image
// that was accepted, so that its parse need not sum it again.
[[nodiscard]] OpenResult openInputImage(const char* fileName, const char* tempName, MappedRegion* region,
                                        bool* checksumVerified = nullptr);

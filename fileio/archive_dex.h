// Extracts the "classes.dex" entry of a zip archive into a new temporary file.
#pragma once

// Extracts the "classes.dex" entry of zipName into a new file outName.
// Returns 0 (then *outFd is an O_RDWR descriptor of the new file, rewound to
// 0, and the caller maps it, closes it and unlinks outName), 3 (not a zip
// archive), 4 (no classes.dex), 5 (cannot create the output), 6 (extraction
// failed). On non-zero, nothing is left open and outName is removed if it was
// created by us.
int extractArchiveDex(const char* zipName, const char* outName, int* outFd);

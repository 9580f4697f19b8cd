// The per-file driver: open, parse, answer -c or report, release.
#pragma once

// 0 when the file was opened and parsed, -1 otherwise.
[[nodiscard]] int processInputFile(const char* fileName);

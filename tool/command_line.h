// Option parsing, usage text and the program's entry.
#pragma once

void printUsage();
// Fills dumpSettings from the options; returns false on a usage error (after
// writing the post-check messages). *firstFile is the index of the first file.
[[nodiscard]] bool parseCommandLine(int argc, char** argv, int* firstFile);
[[nodiscard]] int quorlexMain(int argc, char** argv);

#include "tool/dump_settings.h"

DumpSettings dumpSettings;
int8_t* instrWidthTable = nullptr;
uint8_t* instrFormatTable = nullptr;
const char* const programName = "quorlex";

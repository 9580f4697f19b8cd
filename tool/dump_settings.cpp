/*
 * Defines the option record, zeroed before main runs, and the program name.
 */
#include "tool/dump_settings.h"

DumpSettings dumpSettings;
const char* const programName = "quorlex";

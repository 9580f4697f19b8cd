// The process-wide option record.
#pragma once

#include <cstdint>

enum ReportLayout : uint32_t {
    LayoutPlain = 0,
    LayoutXml = 1,
};

struct DumpSettings {
    bool verifyOnly;           // -c
    bool wantDisassembly;      // -d
    bool wantFileSummary;      // -f
    bool wantClassHeaders;     // -h
    bool tolerateBadChecksum;  // -i
    bool registerMapsOnly;     // -m
    ReportLayout layout;       // -l
    const char* tempPath;      // -t, the argument itself
    bool publicApiOnly;        // set by -l xml
    bool announceFiles;        // cleared by -l xml
};

extern DumpSettings dumpSettings;

extern const char* const programName;

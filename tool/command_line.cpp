/*
 * Runs the tool from arguments to exit status. quorlexMain starts the output, resets dumpSettings,
 * parses the options into it, builds the instruction tables, processes the files in order, then
 * frees the tables and finishes the output. The settings and both tables are globals, so they must
 * be in place before the first file is processed. The status is 2 for a usage error, 1 for missing
 * tables, a failed file or a failed write, and 0 otherwise.
 */
#include "tool/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disasm/opcode_tables.h"
#include "platform/report_output.h"
#include "tool/dump_settings.h"
#include "tool/file_driver.h"

namespace {

bool applyLayoutOption(const char* value) {
    if (std::strcmp(value, "plain") == 0) {
        dumpSettings.layout = LayoutPlain;
        return true;
    }
    if (std::strcmp(value, "xml") == 0) {
        dumpSettings.layout = LayoutXml;
        // The XML layout is an API listing, so choosing it also turns on the exports filter and
        // turns off the file announcements. The match is exact, so "XML" is refused.
        dumpSettings.publicApiOnly = true;
        dumpSettings.announceFiles = false;
        return true;
    }
    return false;
}

// Ends the run's output: a failed write anywhere in the run makes it fail.
bool finishStandardOutput() {
    const int error = out::finish();
    if (error == 0) return true;
    std::fprintf(stderr, "ERROR: unable to write standard output: %s\n", std::strerror(error));
    return false;
}

void freeInstructionTables() {
    std::free(instrWidthTable);
    std::free(instrFormatTable);
    // Clearing the pointers keeps a later use or a second call from touching freed memory. Either
    // table may be null on entry, since free accepts null.
    instrWidthTable = nullptr;
    instrFormatTable = nullptr;
}

}  // namespace

// Goes to standard error, so standard output carries only report text.
void printUsage() {
    std::fprintf(stderr, "%s: [-c] [-d] [-f] [-h] [-i] [-l layout] [-m] [-t tempfile] dexfile...\n",
                 programName);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, " -c : verify checksum and exit\n");
    std::fprintf(stderr, " -d : disassemble code sections\n");
    std::fprintf(stderr, " -f : display summary information from file header\n");
    std::fprintf(stderr, " -h : display file header details\n");
    std::fprintf(stderr, " -i : ignore checksum failures\n");
    std::fprintf(stderr, " -l : output layout, either 'plain' or 'xml'\n");
    std::fprintf(stderr, " -m : dump register maps (and nothing else)\n");
    std::fprintf(stderr, " -t : temp file name (defaults to /sdcard/dex-temp-*)\n");
}

bool parseCommandLine(int argc, char** argv, int* firstFile) {
    bool usageError = false;
    int option;
    // The colons mark -l and -t as taking a value. An unknown option or a missing value comes back
    // as '?' and lands in the default case; parsing goes on, so one run can report several
    // mistakes.
    while ((option = getopt(argc, argv, "cdfhil:mt:")) != -1) {
        switch (option) {
            case 'c': dumpSettings.verifyOnly = true; break;
            case 'd': dumpSettings.wantDisassembly = true; break;
            case 'f': dumpSettings.wantFileSummary = true; break;
            case 'h': dumpSettings.wantClassHeaders = true; break;
            case 'i': dumpSettings.tolerateBadChecksum = true; break;
            // Accumulates with |=, so a valid -l after an invalid one does not cancel the error.
            case 'l': usageError |= !applyLayoutOption(optarg); break;
            case 'm': dumpSettings.registerMapsOnly = true; break;
            case 't': dumpSettings.tempPath = optarg; break;
            default: usageError = true; break;
        }
    }
    // After the loop optind is the index of the first argument that is not an option; when it
    // equals argc, no file was named.
    if (optind == argc) {
        std::fprintf(stderr, "%s: no file specified\n", programName);
        usageError = true;
    }
    if (dumpSettings.verifyOnly && dumpSettings.tolerateBadChecksum) {
        std::fprintf(stderr, "Can't specify both -c and -i\n");
        usageError = true;
    }
    *firstFile = optind;
    return !usageError;
}

int quorlexMain(int argc, char** argv) {
    // Pipes and files get large blocks; a terminal gets each line as it
    // ends, so each diagnostic on standard error shows up next to the report
    // lines it belongs to.
    out::begin(STDOUT_FILENO, isatty(STDOUT_FILENO) != 0);
    // Must come before parsing: announceFiles is switched on here as the default, and -l xml
    // switches it off again.
    dumpSettings = DumpSettings{};
    dumpSettings.announceFiles = true;
    int firstFile = 0;
    bool usable = parseCommandLine(argc, argv, &firstFile);
    // The tables are built on every run, also before a usage exit.
    instrWidthTable = makeWidthTable();
    instrFormatTable = makeFormatTable();
    if (!usable) {
        printUsage();
        freeInstructionTables();
        // Nothing was written to standard output; a usage error stays 2.
        (void)out::finish();
        return 2;
    }
    // The disassembler must never run without its tables.
    if (instrWidthTable == nullptr || instrFormatTable == nullptr) {
        std::fprintf(stderr, "ERROR: unable to allocate instruction tables\n");
        freeInstructionTables();
        (void)out::finish();
        return 1;
    }
    int failures = 0;
    // A failing file does not stop the run. Its nonzero result stays in failures while the
    // remaining files are still processed.
    for (int i = firstFile; i < argc; ++i) failures |= processInputFile(argv[i]);
    freeInstructionTables();
    // Runs even when a file failed, so the buffered report still goes out, and a failed write
    // alone is enough to make the status 1.
    bool written = finishStandardOutput();
    return (failures != 0 || !written) ? 1 : 0;
}

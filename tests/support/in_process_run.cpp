#include "support/in_process_run.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cstdlib>

#include "core/dex_image.h"
#include "disasm/opcode_tables.h"
#include "platform/report_output.h"
#include "support/guard_page.h"
#include "tool/command_line.h"
#include "tool/dump_settings.h"
#include "tool/report_dispatch.h"
#include "verify/verify_entry.h"

bool redirectStream(int fd, const char* path) {
    int target = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0) return false;
    bool done = dup2(target, fd) >= 0;
    close(target);
    return done;
}

int runQuorlexInProcess(const std::vector<std::string>& args) {
    static char program[] = "quorlex";
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(program);
    for (std::string& arg : copies) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // glibc's getopt keeps a pointer into the previous run's argument vector;
    // optind 0 makes it start afresh (1 would resume from that pointer).
    // quorlexMain clears the option record itself.
    optind = 0;
    return quorlexMain(static_cast<int>(argv.size() - 1), argv.data());
}

namespace {

enum ReportSet { FullListing, XmlListing, RegisterMaps };

// The option record quorlexMain builds for one report set.
DumpSettings settingsFor(ReportSet set, bool tolerateChecksums) {
    DumpSettings settings{};
    settings.announceFiles = true;
    settings.tolerateBadChecksum = tolerateChecksums;
    switch (set) {
        case FullListing:
            settings.wantFileSummary = true;
            settings.wantClassHeaders = true;
            settings.wantDisassembly = true;
            break;
        case XmlListing:
            settings.layout = LayoutXml;
            settings.publicApiOnly = true;
            settings.announceFiles = false;
            break;
        case RegisterMaps: settings.registerMapsOnly = true; break;
    }
    return settings;
}

// Every report set over a parsed image, with the instruction tables the
// disassembler reads built for the time of the reports.
LibraryRoad reportEverySet(const char* name, DexImage* image, bool tolerateChecksums) {
    instrWidthTable = makeWidthTable();
    instrFormatTable = makeFormatTable();
    LibraryRoad end = LibraryRoad::SetupFailed;
    if (instrWidthTable != nullptr && instrFormatTable != nullptr) {
        // Each set is one run of the output layer on standard output, as
        // the command line makes it; a failed write ends that set's report.
        for (ReportSet set : {FullListing, XmlListing, RegisterMaps}) {
            dumpSettings = settingsFor(set, tolerateChecksums);
            out::begin(STDOUT_FILENO, false);
            reportDexImage(name, image);
            (void)out::finish();
        }
        end = LibraryRoad::Reported;
    }
    std::free(instrWidthTable);
    std::free(instrFormatTable);
    instrWidthTable = nullptr;
    instrFormatTable = nullptr;
    return end;
}

}  // namespace

LibraryRoad runLibraryRoad(const char* name, const uint8_t* data, size_t size, bool tolerateChecksums) {
    if (size == 0 || size > 0x7FFFFFFF) return LibraryRoad::Refused;
    GuardedBuffer buffer(data, size);
    if (!buffer.ok()) return LibraryRoad::SetupFailed;
    bool checksumVerified = false;
    const int verdict = verifyOpenedImage(buffer.data(), buffer.size32(), &checksumVerified);
    if (verdict != 0) return LibraryRoad::Refused;
    if (!buffer.setReadOnly(true)) return LibraryRoad::SetupFailed;
    uint32_t flags = ParseVerifyChecksums | (tolerateChecksums ? ParseKeepGoing : 0u) |
                     (checksumVerified ? ParseImageChecksumVerified : 0u);
    DexImage* image = parseImage(buffer.data(), buffer.size32(), flags);
    if (image == nullptr) return LibraryRoad::Refused;
    LibraryRoad end = reportEverySet(name, image, tolerateChecksums);
    releaseImage(image);
    return end;
}

LibraryRoad runLibraryRoad(const char* name, const std::vector<uint8_t>& bytes, bool tolerateChecksums) {
    return runLibraryRoad(name, bytes.data(), bytes.size(), tolerateChecksums);
}

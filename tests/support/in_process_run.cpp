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
    // dup2 leaves close-on-exec off on fd, so the redirection outlasts a later exec.
    bool done = dup2(target, fd) >= 0;
    close(target);
    return done;
}

int runQuorlexInProcess(const std::vector<std::string>& args) {
    static char program[] = "quorlex";
    // argv needs writable strings, so the const arguments are copied. The pointers stay valid
    // because copies does not change once they are taken.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(program);
    for (std::string& arg : copies) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // glibc's getopt keeps a pointer into the previous run's argument vector;
    // optind 0 makes it start afresh (1 would resume from that pointer).
    // quorlexMain clears the option record itself.
    optind = 0;
    // The closing null is not counted: two arguments give four entries and an argc of 3.
    return quorlexMain(static_cast<int>(argv.size() - 1), argv.data());
}

namespace {

// The report sets the library road gives an image: the options of each.
const std::vector<std::vector<std::string>> kReportSets = {{"-f", "-h", "-d"}, {"-l", "xml"}, {"-m"}};

// Sets the option record as quorlexMain does for these options and file
// name: cleared, announcements on, then the command-line parser.
bool setOptionsFor(const std::vector<std::string>& options, const char* name, bool tolerateChecksums) {
    std::vector<std::string> args = {"quorlex"};
    if (tolerateChecksums) args.push_back("-i");
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(name);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    dumpSettings = DumpSettings{};
    dumpSettings.announceFiles = true;
    optind = 0;
    int firstFile = 0;
    return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), &firstFile);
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
        end = LibraryRoad::Reported;
        for (const std::vector<std::string>& options : kReportSets) {
            if (!setOptionsFor(options, name, tolerateChecksums)) {
                end = LibraryRoad::SetupFailed;
                break;
            }
            out::begin(STDOUT_FILENO, false);
            reportDexImage(name, image);
            (void)out::finish();
        }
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

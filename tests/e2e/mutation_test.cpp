// Mutations of valid inputs through the command line. For each valid fixture
// (a plain image, an optimized file with a register-map pool, a zip archive)
// a fixed-seed set of byte edits, truncations and insertions, with and
// without the checksums re-fixed, is run with -f -h -d, with -l xml and with
// -m, and (for the DEX files) through the library road with the bytes ending
// just before an inaccessible page. Every run must end with status 0 or 1,
// by exit and not by a signal, without a sanitizer report, within a time
// bound, and leave no temporary file behind. The fuzz seed corpus, with the
// inputs the fuzzers once failed on, is run through the built binary the
// same way.
//
// The runs of one input are quorlexMain calls in a forked child: the child
// starts from this process's clean state, and a crash, a sanitizer report or
// a hang is seen in the parent as what it is.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/dex_builder.h"
#include "fixtures/opt_builder.h"
#include "fixtures/seed_images.h"
#include "fixtures/split_mix.h"
#include "fixtures/zip_writer.h"
#include "support/in_process_run.h"
#include "support/run_process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QUORLEX_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORLEX_UNDER_SANITIZER 1
#endif
#ifdef QUORLEX_UNDER_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// A run that takes longer than this is a hang (a normal one takes
// milliseconds, also under the sanitizers).
constexpr unsigned kRunTimeLimitSeconds = 20;
// The exit status of a child whose AddressSanitizer reported an error.
constexpr int kSanitizerStatus = 86;
// The exit status of a child whose run left the temporary file behind.
constexpr int kTempLeftBehind = 87;
// The exit status of a child that could not set up its streams or the
// library road.
constexpr int kSetupFailed = 88;
// Mutations per (fixture, mutation kind, checksum handling).
constexpr int kMutationsPerCase = 400;
// Failures reported per test before it stops.
constexpr int kMaxReportedFailures = 3;

class Random : public fixture::SplitMix64 {
public:
    using SplitMix64::SplitMix64;
    // Uniform in [0, n); n > 0.
    uint32_t below(uint64_t n) { return static_cast<uint32_t>(next() % n); }
};

// ---------------------------------------------------------------------------
// Running one command line.

struct RunEnd {
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string sanitizerReport;  // the report's first line, when there was one
};

std::string describe(const RunEnd& end) {
    if (!end.sanitizerReport.empty()) return "a sanitizer report: " + end.sanitizerReport;
    if (end.exited && end.status == kSanitizerStatus) return "a sanitizer report";
    if (end.exited && end.status == kTempLeftBehind) return "the temporary file left behind";
    if (end.exited && end.status == kSetupFailed) return "a child that could not be set up";
    if (end.exited) return "exit status " + std::to_string(end.status);
    if (end.signal == SIGALRM) return "no end within " + std::to_string(kRunTimeLimitSeconds) + " s";
    return "signal " + std::to_string(end.signal);
}

#ifdef QUORLEX_UNDER_SANITIZER
void sanitizerDied() { _exit(kSanitizerStatus); }
#endif

// The first line of a sanitizer report in a standard-error text, or "".
// (An UndefinedBehaviorSanitizer built as its own library exits with status
// 1 without calling the death callback, and AddressSanitizer's own exit
// status is 1 as well, so the report is looked for in the text.)
std::string sanitizerReportLine(const std::string& err) {
    for (const char* mark : {"runtime error:", "Sanitizer:"}) {
        size_t at = err.find(mark);
        if (at == std::string::npos) continue;
        size_t begin = err.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        return err.substr(begin, err.find('\n', at) - begin);
    }
    return "";
}

// The same for a child's standard error, kept in a file.
std::string sanitizerReportIn(const std::string& errorPath) {
    Bytes text;
    if (!readFileBytes(errorPath, text)) return "";
    return sanitizerReportLine(std::string(text.begin(), text.end()));
}

// What one forked child does: these command lines one after another, then
// the library road over `libraryRoadBytes` when it is set.
struct ChildJob {
    std::vector<std::vector<std::string>> commandLines;
    const Bytes* libraryRoadBytes = nullptr;
};

// Runs a job in one forked child (a fork is the costly part under the
// sanitizers). The child stops at the first command line that does not end
// with 0 or 1, exiting with that run's status, or that leaves `temp` behind,
// exiting with kTempLeftBehind; else it exits with 0.
RunEnd runInChild(const ChildJob& job, const std::string& temp, const std::string& errorPath) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return RunEnd{};
    if (pid == 0) {
        alarm(kRunTimeLimitSeconds);
#ifdef QUORLEX_UNDER_SANITIZER
        __sanitizer_set_death_callback(sanitizerDied);
#endif
        // Standard output goes to /dev/null; standard error (the tool's
        // diagnostics and any sanitizer report) to a file the parent reads.
        if (!redirectStream(STDOUT_FILENO, "/dev/null") || !redirectStream(STDERR_FILENO, errorPath.c_str()))
            _exit(kSetupFailed);
        for (const std::vector<std::string>& commandLine : job.commandLines) {
            int status = runQuorlexInProcess(commandLine);
            if (status != 0 && status != 1) _exit(status);
            if (access(temp.c_str(), F_OK) == 0) _exit(kTempLeftBehind);
        }
        if (job.libraryRoadBytes != nullptr &&
            runLibraryRoad("guarded.dex", *job.libraryRoadBytes, true) == LibraryRoad::SetupFailed)
            _exit(kSetupFailed);
        _exit(0);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return RunEnd{};
    }
    RunEnd end;
    end.exited = WIFEXITED(wstatus);
    if (end.exited) end.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) end.signal = WTERMSIG(wstatus);
    end.sanitizerReport = sanitizerReportIn(errorPath);
    return end;
}

bool cleanEnd(const RunEnd& end) { return end.exited && end.status == 0 && end.sanitizerReport.empty(); }

// The three report sets, on a file written under `dir` (with -i on each when
// `tolerate`), then, for a file that is not an archive, the library road. An
// empty result means every run ended cleanly; otherwise it names what went
// wrong.
std::string runEveryReport(const TempDir& dir, const std::string& fileName, const Bytes& bytes,
                           bool tolerate) {
    std::string path = dir.writeFile(fileName, bytes);
    if (path.empty()) return "cannot write " + fileName;
    std::string temp = dir.file("extracted.tmp");
    std::string errorPath = dir.file("stderr.txt");
    std::vector<std::vector<std::string>> sets = {
        {"-t", temp, "-f", "-h", "-d", path},
        {"-t", temp, "-i", "-l", "xml", path},
        {"-t", temp, "-m", path},
    };
    if (tolerate) {
        sets[0].insert(sets[0].begin() + 2, "-i");
        sets[2].insert(sets[2].begin() + 2, "-i");
    }
    const bool archive = fileName.size() >= 4 && fileName.compare(fileName.size() - 4, 4, ".zip") == 0;
    ChildJob all{sets, archive ? nullptr : &bytes};
    RunEnd end = runInChild(all, temp, errorPath);
    if (cleanEnd(end)) return "";
    // Find the part that failed, each in its own child.
    for (const std::vector<std::string>& args : sets) {
        unlink(temp.c_str());
        RunEnd alone = runInChild(ChildJob{{args}, nullptr}, temp, errorPath);
        if (cleanEnd(alone)) continue;
        std::string command;
        for (const std::string& arg : args) command += " " + arg;
        unlink(temp.c_str());
        return describe(alone) + " from quorlex" + command;
    }
    unlink(temp.c_str());
    if (!archive) {
        RunEnd alone = runInChild(ChildJob{{}, &bytes}, temp, errorPath);
        if (!cleanEnd(alone)) return describe(alone) + " from the library road (image before a guard page)";
    }
    return describe(end) + " from the runs in one process only";
}

// Keeps a failing input next to the test binary's working directory.
std::string keepFailure(const std::string& name, const Bytes& bytes) {
    std::string path = "mutation-failure-" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return "(not kept)";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// ---------------------------------------------------------------------------
// The fixtures and how their checksums are re-fixed.

enum class FixtureKind { Plain, Optimized, Zip };
enum class MutationKind { ByteEdits, Truncation, Insertion };

const char* name(FixtureKind kind) {
    switch (kind) {
        case FixtureKind::Plain: return "plain";
        case FixtureKind::Optimized: return "optimized";
        case FixtureKind::Zip: return "zip";
    }
    return "?";
}

const char* name(MutationKind kind) {
    switch (kind) {
        case MutationKind::ByteEdits: return "edits";
        case MutationKind::Truncation: return "truncation";
        case MutationKind::Insertion: return "insertion";
    }
    return "?";
}

// The valid inputs the mutations start from, shared with the fuzz targets.
const seed::BaseImage& baseImage(const std::string& name) {
    for (const seed::BaseImage& base : seed::baseImages()) {
        if (base.name == name) return base;
    }
    ADD_FAILURE() << "no base image " << name;
    return seed::baseImages().front();
}

const Bytes& richDex() { return baseImage("rich").dex; }

const Bytes& helloDex() { return baseImage("hello").dex; }

// The rich image in an optimized file, with a register map for every method.
Bytes optimizedOf(const Bytes& dex) { return seed::wrapOptimized(dex, baseImage("rich").registerMaps); }

// ---------------------------------------------------------------------------
// Mutations.

// Values that land on offsets and sizes: the edges of their ranges.
uint32_t interestingWord(Random& random, uint32_t length) {
    const uint32_t words[] = {0,          1,      2,          4,          8,          0x70,       0x7f,
                              0x80,       0xff,   0xffff,     0x10000,    0x7fffffff, 0x80000000, 0xfffffff8,
                              0xffffffff, length, length - 1, length + 1, length - 4};
    return words[random.below(sizeof words / sizeof words[0])];
}

void mutate(Bytes& bytes, MutationKind kind, Random& random) {
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    switch (kind) {
        case MutationKind::ByteEdits: {
            uint32_t edits = 1 + random.below(4);
            for (uint32_t i = 0; i < edits && !bytes.empty(); ++i) {
                uint32_t at = random.below(bytes.size());
                switch (random.below(3)) {
                    case 0: bytes[at] = static_cast<uint8_t>(random.next()); break;
                    case 1: bytes[at] ^= static_cast<uint8_t>(1u << random.below(8)); break;
                    default: {
                        uint32_t aligned = at & ~3u;
                        if (aligned + 4 <= bytes.size())
                            fixture::pokeU32(bytes, aligned, interestingWord(random, length));
                        break;
                    }
                }
            }
            break;
        }
        case MutationKind::Truncation: bytes.resize(random.below(bytes.size())); break;
        case MutationKind::Insertion: {
            uint32_t at = random.below(bytes.size() + 1);
            uint32_t count = 1 + random.below(24);
            Bytes inserted(count);
            uint8_t repeated = static_cast<uint8_t>(random.next());
            bool repeat = random.below(2) == 0;
            for (uint8_t& b : inserted) b = repeat ? repeated : static_cast<uint8_t>(random.next());
            bytes.insert(bytes.begin() + at, inserted.begin(), inserted.end());
            break;
        }
    }
}

// A plain image that was cut or grown keeps a matching size field when the
// checksums are re-fixed, so that the verifier looks further than the size.
void fixPlainImage(Bytes& dex) {
    if (dex.size() >= fixture::hdr::kFileSize + 4) {
        fixture::pokeU32(dex, fixture::hdr::kFileSize, static_cast<uint32_t>(dex.size()));
    }
    fixture::refixChecksum(dex);
}

struct Mutated {
    std::string fileName;
    Bytes bytes;
};

// One mutation of a fixture. With re-fixing, the plain image gets its size,
// signature and checksum back; the optimized file is rebuilt around the
// mutated (re-fixed) image with its pool, or has its own bytes mutated and
// both checksums re-fixed; the archive is rebuilt around the mutated
// (re-fixed) image, stored or deflated, with the right CRC.
Mutated makeMutation(FixtureKind fixtureKind, MutationKind kind, bool refix, Random& random) {
    switch (fixtureKind) {
        case FixtureKind::Plain: {
            Bytes dex = richDex();
            mutate(dex, kind, random);
            if (refix) fixPlainImage(dex);
            return {"in.dex", dex};
        }
        case FixtureKind::Optimized: {
            if (refix && random.below(2) == 0) {
                Bytes dex = richDex();
                mutate(dex, kind, random);
                fixPlainImage(dex);
                return {"in.odex", optimizedOf(dex)};
            }
            Bytes opt = optimizedOf(richDex());
            mutate(opt, kind, random);
            if (refix && opt.size() >= 40) fixture::refixOptAll(opt);
            return {"in.odex", opt};
        }
        case FixtureKind::Zip: {
            if (refix) {
                Bytes dex = helloDex();
                mutate(dex, kind, random);
                fixPlainImage(dex);
                return {"in.zip", fixture::zipOf("classes.dex", dex, random.below(2) == 0 ? 0 : 8)};
            }
            Bytes zip = fixture::zipOf("classes.dex", helloDex(), random.below(2) == 0 ? 0 : 8);
            mutate(zip, kind, random);
            return {"in.zip", zip};
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// The tests.

struct MutationCase {
    FixtureKind fixture;
    MutationKind kind;
};

void PrintTo(const MutationCase& c, std::ostream* os) { *os << name(c.fixture) << " " << name(c.kind); }

std::string caseName(const ::testing::TestParamInfo<MutationCase>& info) {
    return std::string(name(info.param.fixture)) + "_" + name(info.param.kind);
}

class MutationTest : public ::testing::TestWithParam<MutationCase> {};

TEST_P(MutationTest, EveryRunEndsWithStatusZeroOrOne) {
    const MutationCase& param = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    int failures = 0;
    for (bool refix : {true, false}) {
        // One fixed sequence per case, different between cases.
        Random random(0x5eed0000u + static_cast<uint64_t>(param.fixture) * 16 +
                      static_cast<uint64_t>(param.kind) * 2 + (refix ? 1 : 0));
        for (int i = 0; i < kMutationsPerCase && failures < kMaxReportedFailures; ++i) {
            Mutated input = makeMutation(param.fixture, param.kind, refix, random);
            std::string problem = runEveryReport(dir, input.fileName, input.bytes, false);
            if (!problem.empty()) {
                ++failures;
                std::string label = std::string(name(param.fixture)) + "-" + name(param.kind) +
                                    (refix ? "-refixed-" : "-") + std::to_string(i) + "-" + input.fileName;
                ADD_FAILURE() << "mutation " << i << (refix ? " (checksums re-fixed)" : "") << ": " << problem
                              << "; input kept as " << keepFailure(label, input.bytes);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MutationTest,
                         ::testing::Values(MutationCase{FixtureKind::Plain, MutationKind::ByteEdits},
                                           MutationCase{FixtureKind::Plain, MutationKind::Truncation},
                                           MutationCase{FixtureKind::Plain, MutationKind::Insertion},
                                           MutationCase{FixtureKind::Optimized, MutationKind::ByteEdits},
                                           MutationCase{FixtureKind::Optimized, MutationKind::Truncation},
                                           MutationCase{FixtureKind::Optimized, MutationKind::Insertion},
                                           MutationCase{FixtureKind::Zip, MutationKind::ByteEdits},
                                           MutationCase{FixtureKind::Zip, MutationKind::Truncation},
                                           MutationCase{FixtureKind::Zip, MutationKind::Insertion}),
                         caseName);

// The names of the files in a directory, sorted.
std::vector<std::string> filesIn(const std::string& dirPath) {
    std::vector<std::string> names;
    DIR* dir = opendir(dirPath.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The seed corpus of the whole-input fuzz target, where an input a fuzzer
// once failed on is kept too (as the whole file the tool failed on), through
// the built binary: each file as a DEX file and as a zip archive (which falls
// back to DEX when it is not one), with -i and each report set. Every run
// ends by exit with status 0 or 1, without a sanitizer report, and leaves no
// temporary file.
TEST(SeedCorpusReplay, EveryKeptInputEndsWithStatusZeroOrOne) {
    const std::string corpus = QUORLEX_SEED_CORPUS;
    const std::vector<std::string> names = filesIn(corpus);
    ASSERT_FALSE(names.empty()) << "no inputs in " << corpus;
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string temp = dir.file("extracted.tmp");
    RunOptions options;
    options.timeoutSeconds = kRunTimeLimitSeconds;
    // Reports go to a file that takes a few MiB, as the fuzz targets' output
    // does: an input whose shared items ask for hundreds of megabytes ends
    // with a failed write (status 1) as soon as the file is full.
    options.stdoutPath = dir.file("report.txt");
    options.fileSizeLimit = 4u << 20;
    for (const std::string& fileName : names) {
        Bytes bytes;
        ASSERT_TRUE(readFileBytes(corpus + "/" + fileName, bytes)) << fileName;
        for (const char* asName : {"kept.dex", "kept.zip"}) {
            const std::string path = dir.writeFile(asName, bytes);
            ASSERT_FALSE(path.empty());
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"-t", temp, "-i", "-f", "-h", "-d", path},
                  std::vector<std::string>{"-t", temp, "-i", "-l", "xml", path},
                  std::vector<std::string>{"-t", temp, "-i", "-m", path}}) {
                std::string command = fileName + " as";
                for (const std::string& arg : args) command += " " + arg;
                ProcessResult run = runQuorlex(args, options);
                ASSERT_TRUE(run.started) << command << ": " << run.err;
                EXPECT_TRUE(run.exited)
                    << command << ": signal " << run.termSignal << (run.timedOut ? " (no end in time)" : "");
                EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << command << ": status " << run.exitCode;
                EXPECT_EQ(sanitizerReportLine(run.err), "") << command;
                EXPECT_NE(access(temp.c_str(), F_OK), 0) << command << ": the temporary file was left behind";
                unlink(temp.c_str());
            }
        }
    }
}

// The kept input whose shared items ask for a report of hundreds of
// megabytes: with standard output in a file that takes 4 MiB, the report
// stops at the failed write and the run fails with the write-failure line.
TEST(SeedCorpusReplay, AnEnormousReportEndsAtTheFullOutput) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    RunOptions options;
    options.stdoutPath = dir.file("report.txt");
    options.fileSizeLimit = 4u << 20;
    options.timeoutSeconds = kRunTimeLimitSeconds;
    const std::string input = std::string(QUORLEX_SEED_CORPUS) + "/shared-items-opt.dex";
    ProcessResult run = runQuorlex({"-i", "-d", input}, options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal << (run.timedOut ? " (no end in time)" : "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ERROR: unable to write standard output: File too large\n");
    struct stat info;
    ASSERT_EQ(stat(options.stdoutPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, off_t{4} << 20);
}

}  // namespace

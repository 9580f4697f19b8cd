// Runs a program with arguments and captures its standard output, standard
// error and exit status; plus a temporary-directory helper for input files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunOptions {
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Removed from the inherited environment.
    std::vector<std::string> unsetEnv;
    std::string workDir;      // empty: the current directory
    int timeoutSeconds = 30;  // SIGKILL after this many seconds
    std::string stdinData;    // written to the child's standard input, then closed
    // Standard output and standard error both on one new pseudo-terminal (in
    // raw mode, so bytes pass unchanged), as a user at a terminal sees them:
    // ProcessResult::out gets the combined stream in the order it was
    // written, and err stays empty.
    bool terminal = false;
    // When set, called in this process with the child's process id after the
    // fork; the child execs the program, which keeps that id, only once it
    // returns. Lets a test prepare what the program names after its own pid.
    std::function<void(pid_t)> beforeExec;
    // The child's file-size limit (RLIMIT_FSIZE) in bytes; 0 keeps the inherited one.
    uint64_t fileSizeLimit = 0;
    // When set, standard output goes to this file (created or truncated)
    // instead of the pipe, and ProcessResult::out stays empty.
    std::string stdoutPath;
    // Standard output is a pipe in non-blocking mode, as a parent may share one.
    bool nonBlockingOutput = false;
    // A slow reader: standard output is read 4 KiB at a time, with this many
    // microseconds between reads.
    int slowReaderMicros = 0;
};

struct ProcessResult {
    bool started = false;  // false: fork/exec failed (see err)
    std::string out;       // standard output
    std::string err;       // standard error
    bool exited = false;   // normal exit; exitCode is valid
    int exitCode = -1;
    int termSignal = 0;     // the signal that ended it, 0 if none
    bool timedOut = false;  // killed by the timeout
};

// argv[0] is `program` unless argv0 is given.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {}, const std::string& argv0 = "");

#ifdef QUORLEX_BINARY
// Runs the built quorlex binary (argv[0] is its path).
inline ProcessResult runQuorlex(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return runProcess(QUORLEX_BINARY, args, options);
}
#endif

// Removes platform-log lines (lines matching ^[VDIWEF]/brisolvm: ) from a
// standard-error text; other lines are kept byte for byte.
std::string stripPlatformLog(const std::string& err);
// Only the platform-log lines, each with its newline.
std::string platformLogOnly(const std::string& err);

// A fresh directory under /tmp (mkdtemp), removed recursively at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;
    // Writes the bytes to path()/name (created or truncated); returns the full
    // path, or "" on failure (reported as a test failure).
    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string writeFile(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

// Reads a whole file; false when it cannot be read.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& out);

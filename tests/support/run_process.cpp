/*
 * Starts a program with fork and execve, feeds its standard input and collects its output through
 * pipes or a pseudo-terminal, all under one deadline. Argument and environment arrays are built
 * before the fork; the parent then polls the streams until both outputs end or time runs out, and
 * after that reaps the child. Further helpers separate platform-log lines from captured standard
 * error, and manage a temporary directory whose content goes away with its object.
 */
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace {

// The monotonic clock keeps deadlines right when the system time is changed during a run.
int64_t nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string envKey(const std::string& entry) {
    size_t eq = entry.find('=');
    return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// The child's environment: the inherited one, minus removed and replaced
// names, plus the additions.
std::vector<std::string> childEnvironment(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        std::string key = envKey(entry);
        bool drop =
            std::find(options.unsetEnv.begin(), options.unsetEnv.end(), key) != options.unsetEnv.end();
        // A replaced name is dropped from the inherited list and added after it. If the old entry
        // stayed, the child would hold two entries of one name and a lookup could find the old
        // value.
        for (const auto& kv : options.env) drop = drop || kv.first == key;
        if (!drop) env.push_back(entry);
    }
    for (const auto& kv : options.env) env.push_back(kv.first + "=" + kv.second);
    return env;
}

// Resets the caller's variable to -1, so closing twice does nothing. The cleanup paths rely on
// this; a second real close could hit an unrelated descriptor that has since got the same number.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A log line is one level letter followed by the frame, as in "E/brisolvm: text". sizeof counts
// the terminating zero, hence the minus 1: the frame has 11 characters, so fewer than 12 remaining
// cannot match.
bool isPlatformLogLine(const std::string& text, size_t begin) {
    static const char kLevels[] = "VDIWEF";
    static const char kFrame[] = "/brisolvm: ";
    if (text.size() - begin < 1 + sizeof kFrame - 1) return false;
    // strchr also finds the terminator of kLevels, so a zero byte in the text needs its own test.
    if (strchr(kLevels, text[begin]) == nullptr || text[begin] == '\0') return false;
    return text.compare(begin + 1, sizeof kFrame - 1, kFrame) == 0;
}

// Each line goes whole, with its newline, to exactly one of the two settings of keepLog. A last
// line without a newline runs to the end of the text and is judged the same way.
std::string filterLog(const std::string& err, bool keepLog) {
    std::string kept;
    size_t begin = 0;
    while (begin < err.size()) {
        size_t nl = err.find('\n', begin);
        size_t end = nl == std::string::npos ? err.size() : nl + 1;
        if (isPlatformLogLine(err, begin) == keepLog) kept.append(err, begin, end - begin);
        begin = end;
    }
    return kept;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options, const std::string& argv0) {
    ProcessResult result;

    std::vector<std::string> argStore;
    argStore.push_back(argv0.empty() ? program : argv0);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStore, which must not grow or go away before execve has used
    // them.
    for (std::string& a : argStore) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStore = childEnvironment(options);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    bool opened = false;
    if (options.terminal) {
        // The master side is read like the output pipe; the child gets the
        // terminal side as both output streams.
        struct termios raw;
        memset(&raw, 0, sizeof raw);
        // Raw mode turns off output processing, so a newline from the child arrives as it is and
        // not as carriage return plus newline.
        cfmakeraw(&raw);
        // openpty takes no close-on-exec flag, so it is set afterwards. errPipe stays at -1 in
        // this mode, and both streams end up in result.out.
        opened = openpty(&outPipe[0], &outPipe[1], nullptr, &raw, nullptr) == 0 &&
                 fcntl(outPipe[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(outPipe[1], F_SETFD, FD_CLOEXEC) == 0 &&
                 pipe2(inPipe, O_CLOEXEC) == 0;
    } else {
        opened =
            pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0 && pipe2(inPipe, O_CLOEXEC) == 0;
    }
    // The child waits on the gate until the parent closes its end.
    int gate[2] = {-1, -1};
    if (opened && options.beforeExec) opened = pipe2(gate, O_CLOEXEC) == 0;
    if (!opened) {
        // The message is built before the closes below, which may change errno.
        result.err = std::string("pipe: ") + strerror(errno);
        for (int* p : {outPipe, errPipe, inPipe, gate}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return result;
    }

    if (options.nonBlockingOutput && !options.terminal) {
        // The flag belongs to the open pipe end, not to one descriptor number, so the child's
        // standard output has it too after dup2.
        fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
    }

    pid_t pid = fork();
    if (pid < 0) {
        result.err = std::string("fork: ") + strerror(errno);
        for (int* p : {outPipe, errPipe, inPipe, gate}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        return result;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        dup2(inPipe[0], 0);
        // The copies made by dup2 do not carry close-on-exec: they survive execve while the
        // original pipe descriptors close.
        dup2(outPipe[1], 1);
        dup2(options.terminal ? outPipe[1] : errPipe[1], 2);
        if (!options.stdoutPath.empty()) {
            int file = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file < 0 || dup2(file, 1) < 0) {
                static const char kMsg[] = "runProcess: cannot open the output file\n";
                ssize_t ignored = write(2, kMsg, sizeof kMsg - 1);
                (void)ignored;
                _exit(127);
            }
            close(file);
        }
        if (options.fileSizeLimit != 0) {
            struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        // This comes after the output file is opened, so a relative stdoutPath is taken from the
        // parent's directory, but a relative program path from workDir.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) {
            static const char kMsg[] = "runProcess: chdir failed\n";
            ssize_t ignored = write(2, kMsg, sizeof kMsg - 1);
            (void)ignored;
            _exit(127);
        }
        if (gate[0] >= 0) {
            // The child's own copy of the write end has to go, or the read below would never see
            // end of file.
            close(gate[1]);
            char byte;
            while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
        }
        execve(program.c_str(), argv.data(), envp.data());
        static const char kMsg[] = "runProcess: exec failed\n";
        ssize_t ignored = write(2, kMsg, sizeof kMsg - 1);
        (void)ignored;
        // _exit skips the exit handlers and the buffered stream content that the child copied from
        // the parent.
        _exit(127);
    }

    // Set once the fork has succeeded. A failed execve still counts as started and shows as exit
    // code 127 with a message on standard error.
    result.started = true;
    if (gate[0] >= 0) {
        closeFd(gate[0]);
        // The child is blocked on the gate here, so whatever the callback does to the process is
        // done before the program starts.
        options.beforeExec(pid);
        closeFd(gate[1]);
    }
    closeFd(inPipe[0]);
    // While the parent held a write end, the matching output would never reach end of file.
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    // With no input to send, the child sees end of file on its first read.
    if (options.stdinData.empty()) closeFd(inPipe[1]);
    for (int fd : {outPipe[0], errPipe[0], inPipe[1]}) {
        // A blocking write of a large input could stall the parent while the child itself waits
        // for someone to empty its full output pipe.
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    // A child that exits before reading its input must not kill us.
    struct sigaction ignorePipe {
    }, oldPipe{};
    ignorePipe.sa_handler = SIG_IGN;
    sigemptyset(&ignorePipe.sa_mask);
    // Done after the fork on purpose of order: an ignored signal stays ignored across execve, so
    // the child would otherwise inherit it.
    sigaction(SIGPIPE, &ignorePipe, &oldPipe);

    const int64_t deadline = nowMs() + static_cast<int64_t>(options.timeoutSeconds) * 1000;
    size_t written = 0;
    int outFd = outPipe[0], errFd = errPipe[0], inFd = inPipe[1];
    bool killed = false;
    int64_t killTime = 0;
    // Standard input is not part of the condition: once both outputs have ended, unsent input is
    // given up.
    while (outFd >= 0 || errFd >= 0) {
        struct pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        int64_t now = nowMs();
        if (!killed && now >= deadline) {
            kill(pid, SIGKILL);
            killed = true;
            result.timedOut = true;
            killTime = now;
        }
        // After a kill, descendants might still hold the pipes: give up
        // reading a second later.
        if (killed && now - killTime > 1000) break;
        // With 300 ms left the poll waits 300 ms, with 5000 ms left it waits 1000. After a kill it
        // wakes every 100 ms to check the one-second limit above.
        int64_t wait = killed ? 100 : std::min<int64_t>(deadline - now, 1000);
        int ready = poll(fds, n, static_cast<int>(std::max<int64_t>(wait, 1)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w =
                    write(inFd, options.stdinData.data() + written, options.stdinData.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Closing after the last byte gives the child its end of file. EAGAIN and EINTR
                // leave the rest for a later round; other errors, such as EPIPE from a child that
                // stopped reading, drop it.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdinData.size()) {
                    closeFd(inPipe[1]);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            const bool slow = fds[i].fd == outFd && options.slowReaderMicros > 0;
            // Small reads with a pause after each let the pipe fill up, so the child gets to write
            // against a slow reader.
            ssize_t r = read(fds[i].fd, buf, slow ? 4096 : sizeof buf);
            if (r > 0) {
                (fds[i].fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(r));
                if (slow) usleep(static_cast<useconds_t>(options.slowReaderMicros));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                // On Linux a terminal whose child side is fully closed gives the error EIO instead
                // of a zero read; both end the stream here.
                if (fds[i].fd == outFd) {
                    closeFd(outPipe[0]);
                    outFd = -1;
                } else {
                    closeFd(errPipe[0]);
                    errFd = -1;
                }
            }
        }
    }
    // Streams that ended in the loop are already -1; these calls matter when the loop was left
    // early.
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    closeFd(inPipe[1]);

    // Both streams are closed; the child may still be running (it closed
    // them itself), so the timeout still applies.
    int status = 0;
    for (;;) {
        // Without a kill the wait must not block, or the deadline could not be checked. After
        // SIGKILL a blocking wait is enough.
        pid_t w = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (w == 0) {
            if (nowMs() >= deadline) {
                kill(pid, SIGKILL);
                killed = true;
                result.timedOut = true;
                continue;
            }
            usleep(2000);
        }
    }
    sigaction(SIGPIPE, &oldPipe, nullptr);

    // A run killed at the deadline normally comes out with timedOut set and SIGKILL as termSignal.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

std::string stripPlatformLog(const std::string& err) { return filterLog(err, false); }

std::string platformLogOnly(const std::string& err) { return filterLog(err, true); }

// ---------------------------------------------------------------------------
// TempDir

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array.
    char name[] = "/tmp/quorlex-test-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        // path_ stays empty, which tells the destructor that there is nothing to remove.
        return;
    }
    path_ = name;
}

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    // remove handles files and empty directories alike. Its result is ignored and 0 returned, so
    // one entry that cannot be removed does not stop the walk.
    remove(path);
    return 0;
}
}  // namespace

TempDir::~TempDir() {
    // FTW_DEPTH visits the content before its directory, which is then empty when its turn comes.
    // FTW_PHYS does not follow symbolic links, so their targets outside the tree stay untouched.
    if (!path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string path = file(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path << ": " << strerror(errno);
        return "";
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from the count done so far.
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
            close(fd);
            return "";
        }
        done += static_cast<size_t>(w);
    }
    close(fd);
    return path;
}

std::string TempDir::writeFile(const std::string& name, const std::string& text) const {
    return writeFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// An empty file gives true and an empty vector. After a read error the result is false, and out
// may hold the part read before it.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return false;
        }
        if (r == 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    close(fd);
    return true;
}

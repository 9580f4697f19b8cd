// The output layer: blocks go out only when full or flushed, a terminal gets
// whole lines as soon as they end, long texts and long printf lines keep their
// bytes and order, and a failed write is reported at the end with its error
// number.
#include "platform/report_output.h"
#include "support/capture_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// A temporary file the layer writes to; contents() reads back what reached it.
class OutputFile {
public:
    OutputFile() {
        char name[] = "/tmp/quorlex-out-XXXXXX";
        fd_ = mkstemp(name);
        if (fd_ >= 0) unlink(name);
    }
    ~OutputFile() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    std::string contents() const {
        std::string all;
        char chunk[65536];
        off_t at = 0;
        for (;;) {
            const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
            if (n <= 0) break;
            all.append(chunk, static_cast<size_t>(n));
            at += n;
        }
        return all;
    }

private:
    int fd_ = -1;
};

TEST(ReportOutput, BlocksGoOutWhenFullOrFlushedInTheirOrder) {
    OutputFile file;
    ASSERT_GE(file.fd(), 0);
    out::begin(file.fd(), false);
    out::lit("Processing 'a.dex'...\n");
    out::dec(-5);
    out::ch(' ');
    out::hex(0xabc, 6);
    out::printf(" %s|%5d|\n", "x", 42);
    EXPECT_EQ(file.contents(), "");
    // A text longer than the buffer goes out after what was buffered.
    const std::string big(out::kCapacity + 10, 'z');
    out::text(big.c_str(), big.size());
    std::string expected = "Processing 'a.dex'...\n-5 000abc x|   42|\n" + big;
    EXPECT_EQ(file.contents(), expected);
    // Many small pieces: the full buffer goes out whole, the rest at the end.
    std::string more;
    for (int i = 0; i < 100000; ++i) {
        out::dec(i);
        out::newline();
        more += std::to_string(i) + "\n";
    }
    EXPECT_LT(file.contents().size(), expected.size() + more.size());
    EXPECT_EQ(out::finish(), 0);
    EXPECT_EQ(file.contents(), expected + more);
}

TEST(ReportOutput, LineModeWritesEachLineAsItEnds) {
    OutputFile file;
    ASSERT_GE(file.fd(), 0);
    out::begin(file.fd(), true);
    out::lit("first\nsec");
    EXPECT_EQ(file.contents(), "first\n");
    out::lit("ond");
    out::hex(0x1f, 4);
    EXPECT_EQ(file.contents(), "first\n");
    out::newline();
    EXPECT_EQ(file.contents(), "first\nsecond001f\n");
    out::printf("%d %s\n", 3, "third");
    EXPECT_EQ(file.contents(), "first\nsecond001f\n3 third\n");
    // A long text: its complete lines at once, its tail when the line ends.
    const std::string big = std::string(out::kCapacity + 5, 'q') + "\nlast";
    out::text(big.c_str(), big.size());
    EXPECT_EQ(file.contents(), "first\nsecond001f\n3 third\n" + big.substr(0, big.size() - 4));
    EXPECT_EQ(out::finish(), 0);
    EXPECT_EQ(file.contents(), "first\nsecond001f\n3 third\n" + big);
}

TEST(ReportOutput, LongPrintfLinesKeepEveryByte) {
    OutputFile file;
    ASSERT_GE(file.fd(), 0);
    out::begin(file.fd(), false);
    const std::string medium(3000, 'm');
    const std::string huge(out::kCapacity * 2, 'h');
    out::printf("<%s>\n", medium.c_str());
    out::printf("[%s]\n", huge.c_str());
    EXPECT_EQ(out::finish(), 0);
    EXPECT_EQ(file.contents(), "<" + medium + ">\n[" + huge + "]\n");
}

TEST(ReportOutput, AFailedWriteIsReportedAtTheEnd) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    out::begin(full, false);
    out::lit("Checksum verified\n");
    EXPECT_EQ(out::finish(), ENOSPC);
    close(full);

    // A pipe whose reader is gone, with SIGPIPE ignored as a test runner may.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    out::begin(ends[1], true);
    out::lit("line\n");
    EXPECT_EQ(out::finish(), EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
    close(ends[1]);
    // The next run starts clean.
    OutputFile file;
    out::begin(file.fd(), false);
    out::lit("ok\n");
    EXPECT_EQ(out::finish(), 0);
    EXPECT_EQ(file.contents(), "ok\n");
}

// A pipe gets a 1 MiB buffer where the system allows one (root, or a pipe
// size limit of at least that), so the writer does not wait on the reader
// every 64 KiB; where it is refused the run goes on as well.
TEST(ReportOutput, APipeIsAskedForALargerBuffer) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    long limit = 0;
    if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(f, "%ld", &limit) != 1) limit = 0;
        std::fclose(f);
    }
    out::begin(ends[1], false);
    const int size = fcntl(ends[1], F_GETPIPE_SZ);
    if (geteuid() == 0 || limit >= (1 << 20)) {
        EXPECT_GE(size, 1 << 20);
    } else {
        EXPECT_GT(size, 0);
    }
    out::lit("x\n");
    EXPECT_EQ(out::finish(), 0);
    char got[4] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 2);
    EXPECT_STREQ(got, "x\n");
    close(ends[0]);
    close(ends[1]);
}

// Outside a run (no begin, or after finish) every piece goes on to the C
// library's stdout at once, so a test that calls a report on its own sees
// its lines where stdout is captured.
TEST(ReportOutput, OutsideARunPiecesGoStraightToStdout) {
    OutputFile file;
    ASSERT_GE(file.fd(), 0);
    out::begin(file.fd(), false);
    out::lit("in the run\n");
    EXPECT_EQ(out::finish(), 0);
    StreamCapture captured(stdout);
    out::lit("after");
    out::ch(' ');
    out::dec(42);
    out::printf(" %s\n", "done");
    EXPECT_EQ(captured.text(), "after 42 done\n");
    EXPECT_EQ(file.contents(), "in the run\n");
}

}  // namespace

#include <csignal>

#include "tool/command_line.h"

int main(int argc, char** argv) {
    // A write past the file-size limit (ulimit -f) fails with EFBIG and takes
    // the ordinary failure paths, instead of killing the process with its
    // reports still buffered and a temporary file left behind. SIGPIPE keeps
    // its default action.
    std::signal(SIGXFSZ, SIG_IGN);
    return quorlexMain(argc, argv);
}

#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    // A write past the file-size limit fails (EFBIG) and takes each
    // command's failure path, instead of killing the program mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    return framerun::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}

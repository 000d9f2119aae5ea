#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/one_line.h"
#include "framerun/vector_targets.h"

int main(int argc, char** argv) {
    // A write past the file-size limit fails (EFBIG) and takes each
    // command's failure path, instead of killing the program mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const std::string problem = framerun::CapVectorTargets(); !problem.empty()) {
        std::cerr << "framerun: " << framerun::cli::OneLine(problem) << "\n";
        return framerun::cli::kExitUsage;
    }
    return framerun::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}

/*
 * Passes the arguments after the program name to cli::Main and returns its result.
 */
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    return framerun::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}

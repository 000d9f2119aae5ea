// `framerun sheet [--every K] [--columns C] [--scale S] FILE OUT.png`: one
// palette PNG that shows every K-th frame of a frame-run file, C to a row,
// each at 1/S of its size, with a silver border around and between them
// (readback/sheet_writer.h draws it).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace framerun::cli {

// Runs `sheet` with args after the word "sheet". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli

// What every subcommand does alike: it reads its arguments, answers -h and
// --help with its help on stdout (exit 0), a usage problem with the problem,
// the usage lines and a hint on stderr (exit 2), and ends a failure with one
// line "framerun: ..." on stderr (exit 1).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/option_table.h"

namespace framerun::cli {

// Prints a usage problem, in one line whatever it holds, and gives the exit
// code (kExitUsage).
using UsageErrorFn = std::function<int(const std::string&)>;

// "Usage: framerun convert ...", a line for each subcommand of the table,
// then the line of --help and --version.
std::string UsageLines();

// A subcommand's --help, from its entry of the table: its usage (or every
// usage line), its description, a line for each option it lists and for the
// program's options it lists, and its closing paragraphs.
std::string HelpText(const Subcommand& command);

// The problem in one line after "framerun: ", the usage lines and where to
// find more, on err. Gives kExitUsage.
int PrintUsageError(std::ostream& err, const std::string& problem);

// "framerun: " and the message in one line, on err. Gives kExitFailure.
int PrintFailure(std::ostream& err, const std::string& message);

// The first answer of a subcommand to its arguments: with help, helpText on
// out and kExitOk; else with a problem, usageError's exit code; else
// nothing, and the subcommand goes on.
std::optional<int> AnswerHelpOrProblem(bool help, const std::string& problem,
                                       std::string_view helpText, std::ostream& out,
                                       const UsageErrorFn& usageError);

// Reads args (those after the subcommand's name) with line, then answers as
// AnswerHelpOrProblem does with the command's HelpText.
std::optional<int> ReadArguments(CommandLine& line, const std::vector<std::string>& args,
                                 const Subcommand& command, std::ostream& out,
                                 const UsageErrorFn& usageError);

}  // namespace framerun::cli

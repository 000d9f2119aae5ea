/*
 * Prints the usage and help texts from the subcommand table and gives the subcommands their shared
 * endings. ReadArguments parses, then passes the outcome to AnswerHelpOrProblem; an exit code in
 * the result means the subcommand is done, an empty result that it goes on.
 */
#include "cli/subcommand.h"

#include "cli/cli.h"
#include "cli/one_line.h"
#include "cli/subcommand_table.h"

namespace framerun::cli {

std::string UsageLines() {
    std::string lines;
    for (const Subcommand& command : kSubcommands) {
        // Seven spaces, the width of "Usage: ", line up the later lines under the first.
        lines += lines.empty() ? "Usage: " : "       ";
        lines += "framerun ";
        lines += command.synopsis;
        lines += "\n";
    }
    lines += "       framerun --help | --version\n";
    return lines;
}

std::string HelpText(const Subcommand& command) {
    const CommandHelp& help = command.help;
    std::string text =
        help.everyUsage ? UsageLines() : "Usage: framerun " + std::string(command.synopsis) + "\n";
    text += "\n";
    text += help.description;
    // listed may be smaller than the number of options, as for play, whose remaining rows are left
    // out here; it must not be larger, or first() would run past the table.
    text += OptionRows(command.options.first(help.listed), help.column);
    text += OptionRows(help.programOptions, help.column);
    text += help.closing;
    return text;
}

int PrintUsageError(std::ostream& err, const std::string& problem) {
    // OneLine is applied to the problem alone, since the usage lines need their line breaks.
    err << "framerun: " << OneLine(problem) << "\n" << UsageLines();
    err << "Try 'framerun --help' for more information.\n";
    return kExitUsage;
}

int PrintFailure(std::ostream& err, const std::string& message) {
    err << "framerun: " << OneLine(message) << "\n";
    return kExitFailure;
}

std::optional<int> AnswerHelpOrProblem(bool help, const std::string& problem,
                                       std::string_view helpText, std::ostream& out,
                                       const UsageErrorFn& usageError) {
    // Help wins over a problem when both are set, so usageError is not called then.
    if (help) {
        out << helpText;
        return kExitOk;
    }
    if (!problem.empty()) {
        return usageError(problem);
    }
    return std::nullopt;
}

std::optional<int> ReadArguments(CommandLine& line, const std::vector<std::string>& args,
                                 const Subcommand& command, std::ostream& out,
                                 const UsageErrorFn& usageError) {
    const CommandLine::Outcome parsed = line.Parse(args);
    return AnswerHelpOrProblem(parsed.help, parsed.problem, HelpText(command), out, usageError);
}

}  // namespace framerun::cli

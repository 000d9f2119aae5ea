// The options and operands of one `framerun` subcommand, read with CLI11,
// and the problems found, each in one line.
#pragma once

#include <CLI/CLI.hpp>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace framerun::cli {

class CommandLine {
  public:
    // name: the subcommand, as in "info".
    explicit CommandLine(const std::string& name);
    // A subcommand's line with every option of its table, and no other.
    explicit CommandLine(const Subcommand& command);

    // An option with a value, such as "--first" or "-C": the last one given
    // wins. needs ends the problem of a missing value: "option --first needs
    // a frame number". The option's count() tells whether it was given.
    const CLI::Option* AddValue(const std::string& names, std::string& value,
                                const std::string& needs);
    const CLI::Option* AddFlag(const std::string& names, bool& flag);

    // After Parse, for an option of the table the line was made with, by any
    // of its names: the value given last, none when it was not given; and
    // whether a flag was given. A name not in the table is a logic_error.
    std::optional<std::string> Value(std::string_view name) const;
    bool Flag(std::string_view name) const;

    // What Parse found.
    struct Outcome {
        bool help = false;    // -h or --help
        std::string problem;  // one line; empty when the arguments are good
    };

    // Reads args (those after the subcommand's name). Arguments that are not
    // options, those after "--" included, go to Operands(); "-3" is one of
    // them, not an option. "--name=" gives option --name an empty value.
    Outcome Parse(const std::vector<std::string>& args);

    const std::vector<std::string>& Operands() const noexcept { return operands_; }

  private:
    // args as CLI11 is to read them, into prepared; or the problem, in one
    // line, with an option CLI11 would read another way.
    std::string Prepare(const std::vector<std::string>& args,
                        std::vector<std::string>& prepared) const;

    CLI::App app_;
    std::vector<std::string> operands_;
    std::map<std::string, std::string> needs_;  // by the option's name, as CLI11 gives it
    // What the options of the table are read into, by their option.
    std::deque<std::string> values_;
    std::deque<bool> flags_;
    std::map<const CLI::Option*, const std::string*> valueOf_;
    std::map<const CLI::Option*, const bool*> flagOf_;
};

}  // namespace framerun::cli

// The options and operands of one `framerun` subcommand, read with CLI11,
// and the problems found, each in one line.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

namespace framerun::cli {

class CommandLine {
  public:
    // name: the subcommand, as in "info".
    explicit CommandLine(const std::string& name);

    // An option with a value, such as "--first" or "-C": the last one given
    // wins. needs ends the problem of a missing value: "option --first needs
    // a frame number". The option's count() tells whether it was given.
    const CLI::Option* AddValue(const std::string& names, std::string& value,
                                const std::string& needs);
    void AddFlag(const std::string& names, bool& flag);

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
    CLI::App app_;
    std::vector<std::string> operands_;
    std::map<std::string, std::string> needs_;  // by the option's name, as CLI11 gives it
};

}  // namespace framerun::cli

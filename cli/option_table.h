// What a row of the table of options says, and what a subcommand's entry of
// the table of subcommands says: an option's names, the name of its value,
// its lines of help, what a missing value is told, and the values it takes
// when they are a fixed set; a subcommand's usage, its summary, its options,
// its help and the function that runs it. subcommand_table.h holds the
// table itself.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framerun::cli {

// One of a fixed set of values an option takes, and what it does in a few
// words (empty when its name says it).
struct OptionValue {
    std::string_view name;
    std::string_view description = {};
};

struct OptionEntry {
    // The option's names, as CLI11 takes them: "-q,--quiet".
    std::string_view names = {};
    // What its value is called in the help: "MODE", "WxH". Empty for a flag.
    std::string_view valueName = {};
    // Its help, in lines ('\n' between them) as the help shows them after
    // its names. "{values}" stands for its values, "a, b, c", and "{one of
    // values}" for "a, b or c"; each value with a description is shown as
    // "name (description)", the default value as "name (description,
    // default)". A line that comes out longer than 80 columns is broken.
    std::string_view help = {};
    // The end of the problem of a missing value: "option --first needs a
    // frame number". Empty for a flag, and for an option whose values are
    // a fixed set: it needs one of them.
    std::string_view needs = {};
    // The values it takes, when they are a fixed set; else empty.
    std::span<const OptionValue> values = {};
    // The value taken without the option, when the help marks it among the
    // values.
    std::string_view defaultValue = {};

    constexpr bool TakesValue() const { return !valueName.empty(); }
};

// The option's names one by one: {"-q", "--quiet"}.
std::vector<std::string> NamesOf(const OptionEntry& option);
// The longest of its names: "--quiet".
std::string LongName(const OptionEntry& option);
// What an option with a value needs: its needs, else one of its values
// ("none, ordered or diffusion").
std::string NeedsOf(const OptionEntry& option);
// The names of values as one choice: "none, ordered or diffusion".
std::string OneOf(std::span<const OptionValue> values);
// The long names of options, "--size, --width and --height".
std::string NamesTogether(std::span<const OptionEntry> options);

// The help's lines of options, one row each: "  " and the names ("-q,
// --quiet") with the value's name, then the help from column on (two spaces
// after names that reach it), its further lines from column.
std::string OptionRows(std::span<const OptionEntry> options, std::size_t column);

// How a subcommand's --help is laid out: the usage, the description, the
// options, a line each, and the paragraphs after them.
struct CommandHelp {
    // Every usage line of the program (convert's), or the subcommand's own.
    bool everyUsage = false;
    // From the blank line after the usage to the rows of options, as written
    // ("Reads the clip ...\n\n").
    std::string_view description;
    // Where the help of each option starts, counted from the line's start.
    std::size_t column = 0;
    // How many of the subcommand's options it lists, from the first; the
    // others are only named in its text, and describedBy, the subcommand
    // whose help and manual describe them, says so (play's clip options are
    // import's).
    std::size_t listed = 0;
    std::string_view describedBy = {};
    // Options of the program itself that it lists after the subcommand's
    // (convert's -h and --version).
    std::span<const OptionEntry> programOptions = {};
    // From the end of the rows to the end, as written ("\nOUTPUT ...").
    std::string_view closing = {};
};

// Runs a subcommand with the arguments after its name: its standard output
// and error, the function that reports a usage problem (it prints it and
// gives the exit code), and whether standard error is a terminal, for a
// progress line. Gives the exit code.
using RunFunction = int (*)(const std::vector<std::string>& args, std::ostream& out,
                            std::ostream& err,
                            const std::function<int(const std::string&)>& usageError,
                            bool progressToTerminal);

struct Subcommand {
    std::string_view name;      // "info"
    std::string_view synopsis;  // "info [--json] FILE", after "framerun "
    std::string_view summary;   // one line of `framerun --help`
    std::span<const OptionEntry> options = {};
    CommandHelp help = {};
    RunFunction run = nullptr;
};

}  // namespace framerun::cli

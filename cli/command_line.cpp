#include "cli/command_line.h"

#include <algorithm>
#include <stdexcept>

#include "cli/one_line.h"
#include "cli/subcommand_table.h"

namespace framerun::cli {
namespace {

bool IsHelp(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

bool IsFlag(const CLI::Option* option) {
    return option != nullptr && option->get_expected_max() == 0;
}

}  // namespace

CommandLine::CommandLine(const std::string& name) : app_("", name) {
    app_.set_help_flag(std::string(kHelpOption.names));
    // Unknown options are kept and reported below, in Parse's own words.
    app_.allow_extras();
    app_.add_option("operands", operands_);
}

CommandLine::CommandLine(const Subcommand& command) : CommandLine(std::string(command.name)) {
    for (const OptionEntry& entry : command.options) {
        const std::string names(entry.names);
        if (entry.TakesValue()) {
            std::string& value = values_.emplace_back();
            valueOf_[AddValue(names, value, NeedsOf(entry))] = &value;
        } else {
            bool& flag = flags_.emplace_back(false);
            flagOf_[AddFlag(names, flag)] = &flag;
        }
    }
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
    const auto found = valueOf_.find(app_.get_option_no_throw(std::string(name)));
    if (found == valueOf_.end()) {
        throw std::logic_error("no option with a value named " + std::string(name));
    }
    if (found->first->count() == 0) {
        return std::nullopt;
    }
    return *found->second;
}

bool CommandLine::Flag(std::string_view name) const {
    const auto found = flagOf_.find(app_.get_option_no_throw(std::string(name)));
    if (found == flagOf_.end()) {
        throw std::logic_error("no flag named " + std::string(name));
    }
    return *found->second;
}

const CLI::Option* CommandLine::AddValue(const std::string& names, std::string& value,
                                         const std::string& needs) {
    CLI::Option* option = app_.add_option(names, value);
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    needs_[option->get_name()] = needs;
    return option;
}

const CLI::Option* CommandLine::AddFlag(const std::string& names, bool& flag) {
    CLI::Option* option = app_.add_flag(names, flag);
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return option;
}

std::string CommandLine::Prepare(const std::vector<std::string>& args,
                                 std::vector<std::string>& prepared) const {
    // Forms CLI11 2.1 (Debian 12's) reads otherwise, with no setting to
    // read them as here:
    // - "--name=" gives --name the empty value here. CLI11 splits it into
    //   the name and "" and then takes an empty value for none given, and
    //   reads the next argument as the value; so it is passed as "--name"
    //   and an empty argument.
    // - A flag with a value ("--json=1") is no option here. CLI11 reads the
    //   value as the flag's (to_flag_value); disable_flag_override() still
    //   takes "--json=true" and reports other values as a mismatch of its
    //   own wording.
    // - A cluster of one-letter flags with anything but flags in it ("-qx")
    //   is named as typed. CLI11 takes "-q" and then "-x" on its own, and
    //   would report "-x".
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        optionsEnded = optionsEnded || arg == "--";
        const std::size_t equals = arg.find('=');
        const CLI::Option* option = !optionsEnded && arg.starts_with("--") && equals != arg.npos
                                        ? app_.get_option_no_throw(arg.substr(0, equals))
                                        : nullptr;
        if (option != nullptr && option->get_expected_max() == 0) {
            return OneLine("unknown option '" + arg + "'");
        }
        // A cluster of one-letter flags ("-qh") is read letter by letter.
        if (!optionsEnded && arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
            IsFlag(app_.get_option_no_throw(arg.substr(0, 2)))) {
            for (std::size_t i = 2; i < arg.size(); ++i) {
                if (!IsFlag(app_.get_option_no_throw(std::string("-") + arg[i]))) {
                    return OneLine("unknown option '" + arg + "'");
                }
            }
        }
        if (option != nullptr && equals + 1 == arg.size()) {
            prepared.push_back(arg.substr(0, equals));
            prepared.emplace_back();
        } else {
            prepared.push_back(arg);
        }
    }
    return "";
}

CommandLine::Outcome CommandLine::Parse(const std::vector<std::string>& args) {
    std::vector<std::string> prepared;
    if (std::string problem = Prepare(args, prepared); !problem.empty()) {
        return Outcome{false, std::move(problem)};
    }
    // CLI11 takes a vector of arguments last first: App::parse(std::vector&&)
    // "expects a reversed vector" and leaves what it did not take in it. Its
    // other forms reverse the same way: parse(argc, argv) wants a program's
    // argv (a name first, C strings), and parse(std::string) splits one line
    // at spaces and quotes itself, which would split arguments again.
    std::reverse(prepared.begin(), prepared.end());

    Outcome outcome;
    try {
        app_.parse(std::move(prepared));
    } catch (const CLI::CallForHelp&) {
        // An unknown option before -h or --help is reported instead.
        const std::vector<std::string> unknown = app_.remaining();
        for (const std::string& arg : args) {
            if (IsHelp(arg) || arg == "--") {
                break;
            }
            if (std::find(unknown.begin(), unknown.end(), arg) != unknown.end()) {
                outcome.problem = OneLine("unknown option '" + arg + "'");
                return outcome;
            }
        }
        outcome.help = true;
        return outcome;
    } catch (const CLI::ArgumentMismatch& e) {
        // A missing value after -h or --help: the help is what was asked.
        for (const std::string& arg : args) {
            if (arg == "--") {
                break;
            }
            if (IsHelp(arg)) {
                outcome.help = true;
                return outcome;
            }
        }
        // "--first: 1 required TEXT missing": an option given last, without
        // its value.
        const std::string what = e.what();
        const auto needs = needs_.find(what.substr(0, what.find(':')));
        outcome.problem = OneLine(
            needs != needs_.end() ? "option " + needs->first + " needs " + needs->second : what);
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.problem = OneLine(e.what());
        return outcome;
    }
    // What CLI11 did not take: unknown options, and the "--" that ends the
    // options.
    for (const std::string& unknown : app_.remaining()) {
        if (unknown != "--") {
            outcome.problem = OneLine("unknown option '" + unknown + "'");
            break;
        }
    }
    return outcome;
}

}  // namespace framerun::cli

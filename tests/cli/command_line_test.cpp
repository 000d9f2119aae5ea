// How one subcommand's arguments are read: operands, options with and
// without values, "--", help, and the problems in one line.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace framerun::cli {
namespace {

// What one parse leaves behind, copied out so that a test can look at it after the CommandLine is
// gone. The defaults are what a test sees when an option is absent.
struct Parsed {
    CommandLine::Outcome outcome;
    std::vector<std::string> operands;
    bool flag = false;
    bool valueGiven = false;
    std::string value;
};

Parsed Parse(const std::vector<std::string>& args) {
    Parsed parsed;
    // The options are bound to members of parsed, so they have to be registered before Parse fills
    // them, and parsed has to outlive the parsing.
    CommandLine line("test");
    line.AddFlag("-f,--flag", parsed.flag);
    const CLI::Option* option = line.AddValue("-v,--value", parsed.value, "a number");
    parsed.outcome = line.Parse(args);
    parsed.operands = line.Operands();
    // The count tells "--value=" from no option at all; the string is empty in both cases.
    parsed.valueGiven = option->count() > 0;
    return parsed;
}

TEST(SubcommandArguments, OperandsAndOptionsInAnyOrder) {
    const Parsed p = Parse({"a", "--flag", "b", "--value", "7", "c"});
    EXPECT_EQ(p.outcome.problem, "");
    EXPECT_FALSE(p.outcome.help);
    EXPECT_EQ(p.operands, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(p.flag);
    EXPECT_TRUE(p.valueGiven);
    EXPECT_EQ(p.value, "7");
}

// A dash followed by digits has to pass as an operand, since frame numbers may be negative; "-z",
// by contrast, is an unknown option.
TEST(SubcommandArguments, NegativeNumbersAndADashAreOperands) {
    const Parsed p = Parse({"-3", "-", "+5"});
    EXPECT_EQ(p.outcome.problem, "");
    EXPECT_EQ(p.operands, (std::vector<std::string>{"-3", "-", "+5"}));
}

// Only the first "--" is dropped. The second is an operand like the rest, and the flag stays false
// because "--flag" is no longer read as an option.
TEST(SubcommandArguments, EverythingAfterTwoDashesIsAnOperand) {
    const Parsed p = Parse({"a", "--", "--flag", "--", "-x"});
    EXPECT_EQ(p.outcome.problem, "");
    EXPECT_FALSE(p.flag);
    EXPECT_EQ(p.operands, (std::vector<std::string>{"a", "--flag", "--", "-x"}));
}

TEST(SubcommandArguments, ValueForms) {
    EXPECT_EQ(Parse({"--value=4"}).value, "4");
    EXPECT_EQ(Parse({"-v4"}).value, "4");
    EXPECT_EQ(Parse({"--value", "-4"}).value, "-4");
    // The value is whatever follows, even a word like an option.
    EXPECT_EQ(Parse({"--value", "--flag"}).value, "--flag");
    // An empty value stays empty instead of taking the next argument.
    const Parsed empty = Parse({"--value=", "a"});
    EXPECT_TRUE(empty.valueGiven);
    EXPECT_EQ(empty.value, "");
    EXPECT_EQ(empty.operands, std::vector<std::string>{"a"});
    // The last one given wins.
    EXPECT_EQ(Parse({"--value", "1", "--value", "2"}).value, "2");
    EXPECT_FALSE(Parse({"a"}).valueGiven);
}

TEST(SubcommandArguments, ProblemsInOneLine) {
    EXPECT_EQ(Parse({"a", "--value"}).outcome.problem, "option --value needs a number");
    EXPECT_EQ(Parse({"--other", "a"}).outcome.problem, "unknown option '--other'");
    EXPECT_EQ(Parse({"-z"}).outcome.problem, "unknown option '-z'");
    EXPECT_EQ(Parse({"--x\ny"}).outcome.problem, "unknown option '--x y'");
    EXPECT_EQ(Parse({"--flag=1"}).outcome.problem, "unknown option '--flag=1'");
    // A one-letter flag with more after it is named as typed.
    EXPECT_EQ(Parse({"-f=1"}).outcome.problem, "unknown option '-f=1'");
    EXPECT_EQ(Parse({"-fz"}).outcome.problem, "unknown option '-fz'");
    EXPECT_EQ(Parse({"-fv"}).outcome.problem, "unknown option '-fv'");
}

TEST(SubcommandArguments, OneLetterFlagsTogether) {
    const Parsed p = Parse({"-fh"});
    EXPECT_EQ(p.outcome.problem, "");
    EXPECT_TRUE(p.outcome.help);
}

// Arguments count from left to right: help hides a later unknown option or missing value, an
// earlier unknown option hides help, and after "--" the "-h" is an operand.
TEST(SubcommandArguments, HelpUnlessAnUnknownOptionComesFirst) {
    EXPECT_TRUE(Parse({"a", "--help", "--other"}).outcome.help);
    EXPECT_TRUE(Parse({"-h", "--value"}).outcome.help);
    const Parsed p = Parse({"--other", "-h"});
    EXPECT_FALSE(p.outcome.help);
    EXPECT_EQ(p.outcome.problem, "unknown option '--other'");
    EXPECT_FALSE(Parse({"--", "-h"}).outcome.help);
}

// A line made from a table: its options and no others, each read by any of
// its names.
TEST(SubcommandArguments, ALineFromATableHasItsOptionsAlone) {
    static constexpr std::array kOptions = {OptionEntry{"-f,--flag", "", "a flag"},
                                            OptionEntry{"-v,--value", "N", "a value", "a number"}};
    constexpr Subcommand kTest{"test", "test [-f] [-v N] FILE", "a test", kOptions};
    const struct {
        std::vector<std::string> args;
        std::string problem;
        bool flag;
        std::optional<std::string> value;
    } cases[] = {
        {{"a"}, "", false, std::nullopt},
        {{"-f", "a"}, "", true, std::nullopt},
        {{"a", "--flag", "--value", "7"}, "", true, "7"},
        {{"-v", "1", "--value=2"}, "", false, "2"},
        {{"--value="}, "", false, ""},
        {{"--value"}, "option --value needs a number", false, std::nullopt},
        {{"--other"}, "unknown option '--other'", false, std::nullopt},
        {{"-x"}, "unknown option '-x'", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CommandLine line(kTest);
        EXPECT_EQ(line.Parse(c.args).problem, c.problem);
        if (c.problem.empty()) {
            EXPECT_EQ(line.Flag("-f"), c.flag);
            EXPECT_EQ(line.Flag("--flag"), c.flag);
            EXPECT_EQ(line.Value("-v"), c.value);
            EXPECT_EQ(line.Value("--value"), c.value);
        }
    }
    // A name the table does not have, or a flag asked for as a value, is a
    // mistake of the caller.
    CommandLine line(kTest);
    line.Parse({});
    EXPECT_THROW(line.Flag("--other"), std::logic_error);
    EXPECT_THROW(line.Value("--flag"), std::logic_error);
    EXPECT_THROW(line.Flag("--value"), std::logic_error);
}

}  // namespace
}  // namespace framerun::cli

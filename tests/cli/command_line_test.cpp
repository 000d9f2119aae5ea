// How one subcommand's arguments are read: operands, options with and
// without values, "--", help, and the problems in one line.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framerun::cli {
namespace {

struct Parsed {
    CommandLine::Outcome outcome;
    std::vector<std::string> operands;
    bool flag = false;
    bool valueGiven = false;
    std::string value;
};

Parsed Parse(const std::vector<std::string>& args) {
    Parsed parsed;
    CommandLine line("test");
    line.AddFlag("-f,--flag", parsed.flag);
    const CLI::Option* option = line.AddValue("-v,--value", parsed.value, "a number");
    parsed.outcome = line.Parse(args);
    parsed.operands = line.Operands();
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

TEST(SubcommandArguments, NegativeNumbersAndADashAreOperands) {
    const Parsed p = Parse({"-3", "-", "+5"});
    EXPECT_EQ(p.outcome.problem, "");
    EXPECT_EQ(p.operands, (std::vector<std::string>{"-3", "-", "+5"}));
}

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

TEST(SubcommandArguments, HelpUnlessAnUnknownOptionComesFirst) {
    EXPECT_TRUE(Parse({"a", "--help", "--other"}).outcome.help);
    EXPECT_TRUE(Parse({"-h", "--value"}).outcome.help);
    const Parsed p = Parse({"--other", "-h"});
    EXPECT_FALSE(p.outcome.help);
    EXPECT_EQ(p.outcome.problem, "unknown option '--other'");
    EXPECT_FALSE(Parse({"--", "-h"}).outcome.help);
}

}  // namespace
}  // namespace framerun::cli

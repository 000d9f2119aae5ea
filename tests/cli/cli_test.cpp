#include "cli/cli.h"

#include <gtest/gtest.h>

#include "cli/subcommand_table.h"
#include "support/command_outcome.h"
#include "support/temp_dir.h"

namespace framerun::cli {

namespace {

using testing::CommandOutcome;
using testing::RunCommand;

TEST(CommandLine, UsageErrorsExit2WithUsageOnStderr) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"convert"},
        {"convert", "1", "2"},
        {"convert", "1", "2", "a.frn", "extra"},
        {"convert", "x", "2", "a.frn"},
        {"convert", "1", "2.5", "a.frn"},
        {"convert", "-z", "1", "2", "a.frn"},
        {"convert", "1", "2", "a.frn", "-C"},
    };
    for (const auto& args : cases) {
        const CommandOutcome o = RunCommand(args);
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(o.code, kExitUsage);
        EXPECT_TRUE(o.out.empty());
        EXPECT_NE(o.err.find("Usage: framerun convert"), std::string::npos) << o.err;
    }
}

TEST(CommandLine, HelpAndVersionGoToStdout) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"convert", "--help"}}) {
        const CommandOutcome o = RunCommand(args);
        EXPECT_EQ(o.code, kExitOk);
        EXPECT_NE(o.out.find("framerun convert [-C DIR] [-q] FIRST LAST OUTPUT"),
                  std::string::npos);
        EXPECT_TRUE(o.err.empty());
    }
    const CommandOutcome v = RunCommand({"--version"});
    EXPECT_EQ(v.code, kExitOk);
    EXPECT_EQ(v.out.rfind("framerun ", 0), 0u);
}

// framerun --help is an overview, not the help of convert: every command
// on a line of its own with its summary, an example, and where to read more.
TEST(CommandLine, HelpListsEveryCommandALineEach) {
    const CommandOutcome o = RunCommand({"--help"});
    EXPECT_EQ(o.code, kExitOk);
    EXPECT_NE(o.out, RunCommand({"convert", "--help"}).out);
    for (const Subcommand& command : kSubcommands) {
        const std::string name(command.name);
        const std::string line =
            "\n  " + name + std::string(9 - name.size(), ' ') + std::string(command.summary) + "\n";
        EXPECT_NE(o.out.find(line), std::string::npos) << name << "\n" << o.out;
    }
    EXPECT_NE(o.out.find("\n  framerun convert 10000 10100 anim.frn"), std::string::npos);
    EXPECT_NE(o.out.find("'framerun COMMAND --help'"), std::string::npos);
    EXPECT_NE(o.out.find("'man framerun'"), std::string::npos);
    EXPECT_EQ(RunCommand({"help"}).out, o.out);
}

// An empty OUTPUT is a name the job refuses, not a usage error.
TEST(CommandLine, AnEmptyOutputNameFailsWithOneLineOnStderr) {
    testing::TempDir dir;
    const CommandOutcome o = RunCommand({"convert", "1", "1", ""});
    EXPECT_EQ(o.code, kExitFailure);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "framerun: Invalid filename.\n");
}

}  // namespace
}  // namespace framerun::cli

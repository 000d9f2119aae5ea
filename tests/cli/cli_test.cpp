#include "cli/cli.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/subcommand_table.h"
#include "support/bmp_writer.h"
#include "support/command_outcome.h"
#include "support/temp_dir.h"

namespace framerun::cli {

namespace {

using testkit::CommandOutcome;
using testkit::RunCommand;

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
        EXPECT_NE(o.out.find("framerun convert [-C DIR] [-q] [--dither MODE] [--palette NAME] "
                             "[--background COLOUR] FIRST LAST OUTPUT"),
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
    testkit::TempDir dir;
    const CommandOutcome o = RunCommand({"convert", "1", "1", ""});
    EXPECT_EQ(o.code, kExitFailure);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "framerun: Invalid filename.\n");
}

// convert --dither: none is the default's bytes; ordered and diffusion turn
// a flat colour between two palette colours into both, each its own way;
// an unknown mode is a usage error.
TEST(ConvertCommand, DitherModes) {
    testkit::TempDir dir;
    const std::vector<colour::Colour> flat(16 * 8, colour::MakeColour(96, 96, 96));
    for (const char* name : {"1.bmp", "2.bmp"}) {
        dir.Write(name, bmptest::Bmp24(16, 8, flat));
    }
    std::map<std::string, std::vector<std::uint8_t>> written;
    for (const char* mode : {"", "none", "ordered", "diffusion"}) {
        std::vector<std::string> args{"convert", "-q"};
        if (*mode != 0) {
            args.insert(args.end(), {"--dither", mode});
        }
        args.insert(args.end(), {"1", "2", "out.frn"});
        const CommandOutcome r = RunCommand(args);
        ASSERT_EQ(r.code, kExitOk) << mode << r.err;
        written[mode] = dir.Read("out.frn");
    }
    EXPECT_EQ(written["none"], written[""]);
    EXPECT_NE(written["ordered"], written[""]);
    EXPECT_NE(written["diffusion"], written[""]);
    EXPECT_NE(written["ordered"], written["diffusion"]);
    const CommandOutcome bad = RunCommand({"convert", "--dither", "bayer", "1", "2", "x.frn"});
    EXPECT_EQ(bad.code, kExitUsage);
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
              "framerun: --dither is none, ordered or diffusion, not 'bayer'");
}

// A frame of another size than the first: the same bytes and exit status,
// and one warning naming the first such frame and both sizes, unless -q.
TEST(ConvertCommand, AFrameOfAnotherSizeIsNamedOnce) {
    testkit::TempDir dir;
    const std::vector<colour::Colour> wide(4 * 2, 0xFF0000);
    const std::vector<colour::Colour> small(2 * 2, 0x00FF00);
    dir.Write("1.bmp", bmptest::Bmp24(4, 2, wide));
    dir.Write("2.bmp", bmptest::Bmp24(2, 2, small));
    dir.Write("3.bmp", bmptest::Bmp24(2, 2, small));
    const CommandOutcome r = RunCommand({"convert", "1", "3", "out.frn"});
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(r.err,
              "framerun: warning: 2.bmp is 2 x 2, not 4 x 2 as the first frame; players read "
              "every frame at the header's 4 x 2\n"
              "framerun: wrote out.frn: 3 frames\n");
    const std::vector<std::uint8_t> bytes = dir.Read("out.frn");
    const CommandOutcome quiet = RunCommand({"convert", "-q", "1", "3", "out.frn"});
    EXPECT_EQ(quiet.code, kExitOk);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(dir.Read("out.frn"), bytes);
}

}  // namespace
}  // namespace framerun::cli

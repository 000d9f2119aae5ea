// `framerun play` away from a terminal: its usage errors and help, and the
// exit codes when there is no terminal or no file.
#include "cli/play_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/child_process.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

using testkit::RunCommand;

// ---------------------------------------------------------------------------
// Arguments.

TEST(PlayArguments, UsageErrorsExitWith2AndSayWhy) {
    // Each case pairs the arguments that follow `play` with the problem text expected back. The
    // --fps rows step just outside both ends of 1 to 1000, then try a fraction and the empty value
    // that `--fps=` gives. With `--from -3` the -3 is expected to be taken as the option's value,
    // not as an unknown option.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "play takes one FILE"},
        {{"a.frn", "b.frn"}, "play takes one FILE"},
        {{"--fps", "0", "a.frn"}, "--fps takes a whole number from 1 to 1000, not '0'"},
        {{"--fps", "1001", "a.frn"}, "--fps takes a whole number from 1 to 1000, not '1001'"},
        {{"--fps", "2.5", "a.frn"}, "--fps takes a whole number from 1 to 1000, not '2.5'"},
        {{"--fps=", "a.frn"}, "--fps takes a whole number from 1 to 1000, not ''"},
        {{"a.frn", "--fps"}, "option --fps needs a number"},
        {{"--from", "0", "a.frn"}, "--from takes a frame number from 1, not '0'"},
        {{"--from", "-3", "a.frn"}, "--from takes a frame number from 1, not '-3'"},
        {{"--speed", "a.frn"}, "unknown option '--speed'"},
    };
    for (const auto& [args, problem] : cases) {
        std::vector<std::string> full = {"play"};
        full.insert(full.end(), args.begin(), args.end());
        const testkit::CommandOutcome r = RunCommand(full);
        // Names the whole command line in a failure of any check below, since the cases share the
        // same lines.
        SCOPED_TRACE(::testing::PrintToString(full));
        EXPECT_EQ(r.code, cli::kExitUsage);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // problem line must come first with the usage right after it, while the rest of the usage
        // text is free to change.
        EXPECT_EQ(r.err.rfind("framerun: " + problem + "\nUsage: framerun ", 0), 0u) << r.err;
    }
}

TEST(PlayArguments, HelpDescribesTheKeysAndExitStatus) {
    const testkit::CommandOutcome r = RunCommand({"play", "--help"});
    EXPECT_EQ(r.code, cli::kExitOk);
    EXPECT_EQ(r.out.rfind("Usage: framerun play [--fps N] [--loop] [--truecolor] [--from N] "
                          "[--palette NAME] [clip options] FILE",
                          0),
              0u);
    EXPECT_NE(r.out.find("q or Esc quits"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // The general help has to mention the command too.
    EXPECT_NE(RunCommand({"--help"}).out.find("framerun play"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Without a file or a terminal.

TEST(PlayCommand, WithoutATerminalNothingIsRead) {
    testkit::TempDir dir;
    // A missing file, a folder, and a device without end: the terminal is
    // asked for first, so none of them is opened or read.
    for (const char* path : {"missing.frn", ".", "/dev/zero"}) {
        // If /dev/zero were read to its end, this call would never return.
        const testkit::CommandOutcome r = RunCommand({"play", path});
        EXPECT_EQ(r.code, cli::kExitUsage) << path;
        EXPECT_EQ(r.err, "framerun: play needs a terminal on standard input and standard output\n")
            << path;
    }
}

TEST(PlayCommand, WithoutATerminalItSaysSoAndExitsWith2) {
    testkit::TempDir dir;
    // The file is there, so the exit code cannot be put down to a missing one.
    dir.Write("a.frn", testkit::SampleFile());
    // Standard input and output are /dev/null; the message goes to a pipe.
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    const pid_t child = testkit::StartCli({"play", "a.frn"}, {-1, -1, errPipe[1], false});
    ::close(errPipe[1]);
    // The parent's write end is closed by now; left open, it would keep the read loop below from
    // ever seeing end of file.
    ASSERT_GT(child, 0);
    std::string err;
    char buffer[512];
    // Drained before the wait, because a child blocked on a full pipe would never exit. The buffer
    // has no terminating zero, so only the n bytes read are appended.
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(errPipe[0]);
    const auto status = testkit::WaitForChild(child);
    ASSERT_TRUE(status.has_value());
    // WEXITSTATUS means something only for a child that exited normally, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), cli::kExitUsage);
    EXPECT_EQ(err, "framerun: play needs a terminal on standard input and standard output\n");
}

}  // namespace
}  // namespace framerun

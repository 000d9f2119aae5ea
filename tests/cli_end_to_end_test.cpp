// Runs the built `framerun` executable on real frames, as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bmp_writer.h"
#include "child_process.h"
#include "conversion/base/unique_fd.h"
#include "frame_dir.h"

namespace framerun {

using namespace job;
namespace {

using Bytes = std::vector<std::uint8_t>;

// RunCli fills these by position, so the order here and the order of its braced list have to
// agree.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// Copies the raw bytes into a string, so zero bytes and line breaks survive and a comparison sees
// exactly what was written.
std::string Text(const testing::FrameDir& dir, const std::string& name) {
    const Bytes b = dir.Read(name);
    return {b.begin(), b.end()};
}

// Runs framerun with args (already quoted for the shell) in the test's folder.
Result RunCli(const testing::FrameDir& dir, const std::string& args) {
    // The redirections use names relative to the working directory, while Text reads through dir;
    // both reach the same files because the test's folder is the working directory. Input comes
    // from /dev/null, so a command that read it would get end of file instead of waiting for a
    // terminal.
    const std::string command =
        std::string("'") + FRAMERUN_CLI_PATH + "' " + args + " >stdout.txt 2>stderr.txt </dev/null";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code, and WEXITSTATUS means something only if
    // WIFEXITED holds.
    EXPECT_TRUE(WIFEXITED(status));
    return {WEXITSTATUS(status), Text(dir, "stdout.txt"), Text(dir, "stderr.txt")};
}

// The product is taken in int before the cast, so it has to fit in an int.
Bytes Uniform24(int width, int height, Colour c) {
    return bmptest::Bmp24(width, height,
                          std::vector<Colour>(static_cast<std::size_t>(width * height), c));
}

TEST(CliEndToEnd, ConvertsAndReportsOnStderr) {
    testing::FrameDir dir;
    dir.Write("10000.bmp", Uniform24(2, 2, 0x0000FF));
    dir.Write("10001.bmp", Uniform24(2, 2, 0xFFFFFF));
    const Result r = RunCli(dir, "convert 10000 10001 anim.frn");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "framerun: wrote anim.frn: 2 frames\n");
    // Two little-endian 16-bit sizes (2 and 2), then a record per frame: the width of a run count
    // in bytes, then index and count. Red fills all four pixels, so its record is 1, 12, 4; white
    // gives 1, 15, 4.
    EXPECT_EQ(dir.Read("anim.frn"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 15, 4}));
}

TEST(CliEndToEnd, OutputToStandardOutputHoldsTheFileAlone) {
    testing::FrameDir dir;
    dir.Write("10000.bmp", Uniform24(2, 2, 0x0000FF));
    dir.Write("10001.bmp", Uniform24(2, 2, 0xFFFFFF));
    // The program opens /dev/stdout by name and so reaches the redirected stdout.txt. The report
    // has to stay on stderr, or it would be mixed into these ten bytes.
    const Result r = RunCli(dir, "convert 10000 10001 /dev/stdout");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "framerun: wrote /dev/stdout: 2 frames\n");
    EXPECT_EQ(dir.Read("stdout.txt"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 15, 4}));
}

// Every command that writes to stdout, into a full device and into a pipe
// whose reader is gone (SIGPIPE ignored, as some shells and services do).
TEST(CliEndToEnd, FailedWriteToStandardOutputExits1WithOneLine) {
    testing::FrameDir dir;
    // A complete one-pixel animation, so that info and decode get as far as printing and can fail
    // only at the write.
    dir.Write("x.frn", Bytes{1, 0, 1, 0, 1, 12, 1});
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"convert", "--help"},
        {"info", "x.frn"},
        {"info", "--json", "x.frn"},
        {"info", "--help"},
        {"decode", "x.frn", "frames"},
    };
    enum class Sink { DevFull, ClosedPipe };
    for (const Sink sink : {Sink::DevFull, Sink::ClosedPipe}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(::testing::PrintToString(args) +
                         (sink == Sink::DevFull ? " > /dev/full" : " | closed pipe"));
            UniqueFd out;
            if (sink == Sink::DevFull) {
                if (!std::filesystem::exists("/dev/full")) {
                    GTEST_SKIP() << "no /dev/full here";
                }
                out = UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
            } else {
                int ends[2];
                // With the read end closed before the child starts, nobody can read from the pipe,
                // so a write gives EPIPE instead of being buffered.
                ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                ::close(ends[0]);
                out = UniqueFd(ends[1]);
            }
            ASSERT_TRUE(out.Valid());
            // O_TRUNC drops the message of the previous command, which would otherwise be compared
            // again.
            const UniqueFd err(
                ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            testing::ChildDescriptors fds;
            fds.out = out.Get();
            fds.err = err.Get();
            // Under the default action SIGPIPE would kill the child before it could report
            // anything, and the WIFEXITED check below would fail.
            fds.ignoreSigpipe = true;
            const auto status = testing::WaitForChild(testing::StartCli(args, fds));
            ASSERT_TRUE(status.has_value()) << "still running";
            ASSERT_TRUE(WIFEXITED(*status)) << *status;
            EXPECT_EQ(WEXITSTATUS(*status), 1);
            EXPECT_EQ(Text(dir, "stderr.txt"),
                      std::string("framerun: cannot write to standard output: ") +
                          (sink == Sink::DevFull ? "No space left on device" : "Broken pipe") +
                          "\n");
        }
    }
}

TEST(CliEndToEnd, QuietPrintsNothingAndDirectoryOptionFindsFramesAndOutput) {
    testing::FrameDir dir;
    std::filesystem::create_directory(dir.Path() / "frames");
    dir.Write("frames/-1.bmp", Uniform24(1, 1, 0x800000));
    // The values after the options start with a minus and still have to be read as frame numbers.
    // Both the frame and the output are looked up under frames, so the change of directory comes
    // before either name is used.
    const Result r = RunCli(dir, "convert -q -C frames -1 -1 out.frn");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("frames/out.frn"), (Bytes{1, 0, 1, 0, 1, 1, 1}));
}

TEST(CliEndToEnd, FailuresExit1WithOneLineOnStderr) {
    testing::FrameDir dir;
    dir.Write("1.bmp", Uniform24(1, 1, 0x0000FF));
    // A header claiming 65536 x 65536 pixels: refused from the header alone.
    bmptest::BmpFields huge;
    // 65536 * 65536 is 2^32, one more than the largest unsigned 32-bit value.
    huge.width = 65536;
    huge.height = 65536;
    dir.Write("5.bmp", bmptest::WriteBmp(huge));
    // The shell expands args first: '' becomes an empty argument, and printf inside $(...) puts a
    // real line break into the name. The message shows that break as a space, which keeps it to
    // one line.
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"convert 1 2 out.frn", "framerun: Cannot open file 2.bmp.\n"},
        {"convert 5 5 out.frn",
         "framerun: System Error.  Code: 8. Not enough memory resources are available to "
         "process this command.\n"},
        {"convert 1 1 ''", "framerun: Invalid filename.\n"},
        {"convert 1 1 /dev/full", "framerun: Disk full.\n"},
        {"convert -C no-such-dir 1 1 out.frn",
         "framerun: cannot change to directory no-such-dir: No such file or directory\n"},
        {"convert -C \"$(printf 'no\\nsuch')\" 1 1 out.frn",
         "framerun: cannot change to directory no such: No such file or directory\n"},
        {"convert 1 1 \"$(printf 'new\\nfolder/out.frn')\"", "framerun: Invalid filename.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunCli(dir, c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CliEndToEnd, AnOutputNameWithALineBreakIsReportedOnOneLine) {
    testing::FrameDir dir;
    dir.Write("1.bmp", Uniform24(1, 1, 0x0000FF));
    const Result r = RunCli(dir, "convert 1 1 \"$(printf 'two\\nlines.frn')\"");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "framerun: wrote two lines.frn: 1 frame\n");
    // The file keeps the real line break in its name; only the report replaces it.
    EXPECT_EQ(dir.Read("two\nlines.frn"), (Bytes{1, 0, 1, 0, 1, 12, 1}));
}

TEST(CliEndToEnd, UsageErrorExits2) {
    testing::FrameDir dir;
    const Result r = RunCli(dir, "convert 1 two out.frn");
    EXPECT_EQ(r.code, 2);
    // Only the sentence about LAST is searched for, so the usage text around it may change freely.
    EXPECT_NE(r.err.find("LAST is not a frame number: 'two'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace framerun

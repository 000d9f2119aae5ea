// Runs the built `framerun` executable as a user would: convert on real
// frames, info and decode on frame-run files, and the whole loop. Each
// failure of the output file reads as its message here once; the mapping
// of every errno is tested where it is made (job/output_system_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framerun/bmp_writer.h"
#include "framerun/unique_fd.h"
#include "framerun/vector_targets.h"
#include "support/bmp_writer.h"
#include "support/child_process.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/palette_noise.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace framerun {

using bmp::LayoutIndexedBmp;
using colour::Colour;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::CheckInterrupted;
using testkit::CommandOutcome;
using testkit::File;
using testkit::LargeFramesFile;
using testkit::Names;
using testkit::Noise;
using testkit::Record;
using testkit::SampleFile;

// Runs framerun with args (already quoted for the shell) in the test's folder,
// with the variables of environment (assignments quoted for the shell) set.
CommandOutcome RunCli(const testkit::TempDir& dir, const std::string& args,
                      const std::string& environment = "") {
    return testkit::RunInShell(dir, environment + " '" + FRAMERUN_CLI_PATH + "' " + args);
}

Bytes Uniform24(int width, int height, Colour c) {
    return bmptest::Bmp24(width, height,
                          std::vector<Colour>(static_cast<std::size_t>(width * height), c));
}

TEST(CliEndToEnd, ConvertsAndReportsOnStderr) {
    testkit::TempDir dir;
    dir.Write("10000.bmp", Uniform24(2, 2, 0x0000FF));
    dir.Write("10001.bmp", Uniform24(2, 2, 0xFFFFFF));
    const CommandOutcome r = RunCli(dir, "convert 10000 10001 anim.frn");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "framerun: wrote anim.frn: 2 frames\n");
    EXPECT_EQ(dir.Read("anim.frn"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 15, 4}));
}

TEST(CliEndToEnd, OutputToStandardOutputHoldsTheFileAlone) {
    testkit::TempDir dir;
    dir.Write("10000.bmp", Uniform24(2, 2, 0x0000FF));
    dir.Write("10001.bmp", Uniform24(2, 2, 0xFFFFFF));
    const CommandOutcome r = RunCli(dir, "convert 10000 10001 /dev/stdout");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "framerun: wrote /dev/stdout: 2 frames\n");
    EXPECT_EQ(dir.Read("stdout.txt"), (Bytes{2, 0, 2, 0, 1, 12, 4, 1, 15, 4}));
}

// Every command that writes to stdout, into a full device and into a pipe
// whose reader is gone (SIGPIPE ignored, as some shells and services do).
TEST(CliEndToEnd, FailedWriteToStandardOutputExits1WithOneLine) {
    testkit::TempDir dir;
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
                ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                ::close(ends[0]);
                out = UniqueFd(ends[1]);
            }
            ASSERT_TRUE(out.Valid());
            testkit::ChildDescriptors fds;
            fds.out = out.Get();
            fds.ignoreSigpipe = true;
            const testkit::ChildOutcome r =
                testkit::RunCliToEnd(args, fds, std::chrono::seconds(20));
            ASSERT_TRUE(r.status.has_value()) << "still running";
            ASSERT_TRUE(WIFEXITED(*r.status)) << *r.status;
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err,
                      std::string("framerun: cannot write to standard output: ") +
                          (sink == Sink::DevFull ? "No space left on device" : "Broken pipe") +
                          "\n");
        }
    }
}

TEST(CliEndToEnd, QuietPrintsNothingAndDirectoryOptionFindsFramesAndOutput) {
    testkit::TempDir dir;
    fs::create_directory(dir.Path() / "frames");
    dir.Write("frames/-1.bmp", Uniform24(1, 1, 0x800000));
    const CommandOutcome r = RunCli(dir, "convert -q -C frames -1 -1 out.frn");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("frames/out.frn"), (Bytes{1, 0, 1, 0, 1, 1, 1}));
}

TEST(CliEndToEnd, FailuresExit1WithOneLineOnStderr) {
    testkit::TempDir dir;
    dir.Write("1.bmp", Uniform24(1, 1, 0x0000FF));
    // A header claiming 65536 x 65536 pixels: refused from the header alone.
    bmptest::BmpFields huge;
    huge.width = 65536;
    huge.height = 65536;
    dir.Write("5.bmp", bmptest::WriteBmp(huge));
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"convert 1 2 out.frn", "framerun: Cannot open file 2.bmp.\n"},
        {"convert 5 5 out.frn",
         "framerun: System Error.  Code: 8. Not enough memory resources are available to "
         "process this command.\n"},
        // A fault of the output file; every errno's message: output_system_test.cpp.
        {"convert 1 1 /dev/full", "framerun: Disk full.\n"},
        {"convert -C no-such-dir 1 1 out.frn",
         "framerun: cannot change to directory no-such-dir: No such file or directory\n"},
        {"convert -C \"$(printf 'no\\nsuch')\" 1 1 out.frn",
         "framerun: cannot change to directory no such: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandOutcome r = RunCli(dir, c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// A name with a line break, an escape sequence or a C1 control in it is
// shown in the one line of the message, the line break as a space and the
// controls escaped: neither a line of its own nor a command to the
// terminal.
TEST(CliEndToEnd, AnOutputNameWithControlCharactersIsShownEscapedOnOneLine) {
    testkit::TempDir dir;
    dir.Write("1.bmp", Uniform24(1, 1, 0x0000FF));
    const struct {
        const char* printf;  // the name, as printf makes it
        std::string name;
        const char* shown;
    } cases[] = {
        {"two\\nlines.frn", "two\nlines.frn", "two lines.frn"},
        {"\\033[31mred\\033[0m.frn", "\x1b[31mred\x1b[0m.frn", "\\x1b[31mred\\x1b[0m.frn"},
        {"\\302\\233J.frn", "\xc2\x9bJ.frn", "\\xc2\\x9bJ.frn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const CommandOutcome r =
            RunCli(dir, std::string("convert 1 1 \"$(printf '") + c.printf + "')\"");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, std::string("framerun: wrote ") + c.shown + ": 1 frame\n");
        EXPECT_EQ(dir.Read(c.name), (Bytes{1, 0, 1, 0, 1, 12, 1}));
    }
}

TEST(CliEndToEnd, UsageErrorExits2) {
    testkit::TempDir dir;
    const CommandOutcome r = RunCli(dir, "convert 1 two out.frn");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("LAST is not a frame number: 'two'"), std::string::npos) << r.err;
}

// The vector target in use as --version names it: the best this machine has
// within FRAMERUN_VECTOR_TARGET, which the runs of each target set and the
// program inherits, as this test program has it.
TEST(CliEndToEnd, VersionNamesTheVectorTargetInUse) {
    testkit::TempDir dir;
    const CommandOutcome r = RunCli(dir, "--version");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("framerun ") + FRAMERUN_VERSION +
                         " (vectors: " + std::string(NameOf(RunnableTargets().front())) + ")\n");
    EXPECT_EQ(r.err, "");
}

// Each value of the variable caps the target in use at the best this machine
// has at or below it; an empty one caps nothing.
TEST(CliEndToEnd, VectorTargetVariableCapsTheTargetInUse) {
    const auto bestWithin = [](VectorTarget cap) {
        for (const VectorTarget target :
             {VectorTarget::Avx3Dl, VectorTarget::Avx3, VectorTarget::Avx2, VectorTarget::Sse4}) {
            if (target >= cap && MachineRuns(target)) {
                return target;
            }
        }
        return VectorTarget::Portable;
    };
    struct Case {
        const char* value;
        VectorTarget inUse;
    };
    const Case cases[] = {
        {"avx3_dl", bestWithin(VectorTarget::Avx3Dl)}, {"avx3", bestWithin(VectorTarget::Avx3)},
        {"avx2", bestWithin(VectorTarget::Avx2)},      {"AVX2", bestWithin(VectorTarget::Avx2)},
        {"sse4", bestWithin(VectorTarget::Sse4)},      {"portable", VectorTarget::Portable},
        {"", bestWithin(VectorTarget::Avx3Dl)},
    };
    testkit::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const CommandOutcome r =
            RunCli(dir, "--version", std::string("FRAMERUN_VECTOR_TARGET='") + c.value + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, std::string("framerun ") + FRAMERUN_VERSION +
                             " (vectors: " + std::string(NameOf(c.inUse)) + ")\n");
    }
}

// A value that names no target stops every command before it starts.
TEST(CliEndToEnd, UnknownVectorTargetIsAUsageErrorOnOneLine) {
    testkit::TempDir dir;
    dir.Write("1.bmp", Uniform24(2, 2, 0x0000FF));
    for (const char* args : {"--version", "convert 1 1 out.frn", "info missing.frn"}) {
        for (const char* value : {"avx512", "sse2", "avx2 "}) {
            SCOPED_TRACE(std::string(args) + " with '" + value + "'");
            const CommandOutcome r =
                RunCli(dir, args, std::string("FRAMERUN_VECTOR_TARGET='") + value + "'");
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string("framerun: FRAMERUN_VECTOR_TARGET is '") + value +
                                 "', which names no vector target (avx3_dl, avx3, avx2, sse4, "
                                 "portable)\n");
            EXPECT_FALSE(fs::exists("out.frn"));
        }
    }
}

// Through the built executable, with a memory ceiling: a header claiming
// 65535 x 65535 in a 10-byte file is reported without allocating for it.
TEST(FrameRunCommandsEndToEnd, HugeHeaderInATinyFileFailsCleanlyWithLittleMemory) {
    testkit::TempDir dir;
    dir.Write("huge.frn", File(65535, 65535, {{4, 12, 1, 0, 0, 0}}));
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kAddressSanitizer = true;
#else
    constexpr bool kAddressSanitizer = false;
#endif
#else
    constexpr bool kAddressSanitizer = false;
#endif
    // AddressSanitizer reserves far more address space than any ceiling
    // would allow; there the ceiling is its largest allocation instead.
    const std::string limit =
        kAddressSanitizer ? "ASAN_OPTIONS=max_allocation_size_mb=256:allocator_may_return_null=0 "
                          : "ulimit -v 262144; ";
    const struct {
        const char* args;
        int code;
        const char* err;
        const char* outContains;
    } cases[] = {
        {"decode huge.frn out", 1,
         "framerun: huge.frn: header at byte 0: frames of 4294836225 pixels, want at most "
         "268435456 (the largest picture framerun reads)\n",
         ""},
        {"info huge.frn", 1, "", "status:            header at byte 0: frames of 4294836225"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = limit + "'" + FRAMERUN_CLI_PATH + "' " + c.args +
                                    " >stdout.txt 2>stderr.txt </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const Bytes err = dir.Read("stderr.txt");
        const Bytes out = dir.Read("stdout.txt");
        EXPECT_EQ(std::string(err.begin(), err.end()), c.err);
        EXPECT_NE(std::string(out.begin(), out.end()).find(c.outContains), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

// A pipe at a frame's name is replaced, not opened: opening it for writing
// would wait for a reader for ever. Under a time limit, so that a wait
// fails the test instead of hanging it.
TEST(FrameRunCommandsEndToEnd, DecodeReplacesAPipeAndALinkAtFrameNames) {
    testkit::TempDir dir;
    dir.Write("sample.frn", SampleFile());
    dir.Write("elsewhere.bin", Bytes{7, 7});
    fs::create_directory(dir.Path() / "out");
    fs::create_symlink("../elsewhere.bin", dir.Path() / "out" / "10000.bmp");
    ASSERT_EQ(::mkfifo((dir.Path() / "out" / "10001.bmp").c_str(), 0644), 0);
    const std::string command = std::string("timeout 20 '") + FRAMERUN_CLI_PATH +
                                "' decode sample.frn out >/dev/null 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("elsewhere.bin"), (Bytes{7, 7}));
    for (const char* name : {"10000.bmp", "10001.bmp", "10002.bmp"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "out" / name))) << name;
    }
    EXPECT_EQ(Names(dir.Path() / "out"),
              (std::vector<std::string>{"10000.bmp", "10001.bmp", "10002.bmp"}));
}

// A real signal to the executable while it writes a large frame: the frame
// is dropped, the frames before it stay whole, and no other file is left.
TEST(FrameRunCommandsEndToEnd, SigintWhileWritingALargeFrameLeavesOnlyWholeFrames) {
    testkit::TempDir dir;
    // 8192 x 8192 frames: 32 MiB each at 4 bits, written in 32 blocks.
    Bytes file = File(8192, 8192);
    for (int t = 0; t < 6; ++t) {
        const Bytes record = Record(4, {{static_cast<std::uint8_t>(t), 8192u * 8192u}});
        file.insert(file.end(), record.begin(), record.end());
    }
    dir.Write("large.frn", file);
    // The signal goes out once the first frame's file is open: a new file
    // without a name yet, which the process's descriptors show as deleted.
    const std::string command =
        std::string("'") + FRAMERUN_CLI_PATH +
        "' decode large.frn out >stdout.txt 2>stderr.txt </dev/null & pid=$!; "
        "i=0; while ! ls -l /proc/$pid/fd 2>/dev/null | grep -q 'out/.*(deleted)' && "
        "[ $i -lt 2000 ]; do sleep 0.005; i=$((i+1)); done; kill -INT $pid; wait $pid; exit $?";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const Bytes err = dir.Read("stderr.txt");
    const Bytes out = dir.Read("stdout.txt");
    const CommandOutcome r{WEXITSTATUS(status), std::string(out.begin(), out.end()),
                           std::string(err.begin(), err.end())};
    CheckInterrupted(r, dir.Path() / "out", LayoutIndexedBmp(8192, 8192, 4).fileSize);
}

// A failed write (here the file size limit) leaves no file behind, and the
// message names the frame.
TEST(FrameRunCommandsEndToEnd, DecodeThatCannotWriteLeavesNoFileBehind) {
    testkit::TempDir dir;
    dir.Write("large.frn", LargeFramesFile(2));
    const std::string command = std::string("trap '' XFSZ; ulimit -f 100; '") + FRAMERUN_CLI_PATH +
                                "' decode large.frn out >/dev/null 2>stderr.txt </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const Bytes err = dir.Read("stderr.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "framerun: cannot write out/10000.bmp: File too large\n");
    EXPECT_TRUE(fs::is_empty(dir.Path() / "out"));
}

// The whole loop through the executable: convert, decode into a new folder,
// convert there, same bytes.
TEST(FrameRunCommandsEndToEnd, ConvertDecodeConvertGivesTheSameFile) {
    testkit::TempDir dir;
    for (int t = 0; t < 3; ++t) {
        std::vector<Colour> colours;
        for (int i = 0; i < 5 * 3; ++i) {
            colours.push_back(Noise(i % 5, i / 5, t));
        }
        dir.Write(std::to_string(20 + t) + ".bmp", bmptest::Bmp24(5, 3, colours));
    }
    const std::string cli = std::string("'") + FRAMERUN_CLI_PATH + "' ";
    const std::string steps =
        cli + "convert -q 20 22 a.frn && " + cli + "info a.frn >/dev/null && " + cli +
        "decode --first 20 a.frn back >/dev/null && " + cli + "convert -q -C back 20 22 b.frn";
    const int status = std::system(steps.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("back/b.frn"), dir.Read("a.frn"));
}

}  // namespace
}  // namespace framerun

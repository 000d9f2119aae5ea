// The decode command's exit codes, messages and what it leaves behind.
#include "cli/decode_command.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "framerun/bmp_writer.h"
#include "support/blocked_signals.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun {

using bmp::LayoutIndexedBmp;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::CheckInterrupted;
using testkit::CommandOutcome;
using testkit::LargeFramesFile;
using testkit::Names;
using testkit::RunCommand;
using testkit::SampleFile;

TEST(DecodeCommand, NothingIsCreatedForAFileWithoutHeader) {
    testkit::TempDir dir;
    // One byte is too short to hold a header, so decode has to fail on reading it before it makes
    // the output directory.
    dir.Write("short.frn", Bytes{1});
    EXPECT_EQ(RunCommand({"decode", "short.frn", "out"}).code, 1);
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

TEST(DecodeCommand, WriteFailureExits1WithThePathAndLeavesNoFileBehind) {
    testkit::TempDir dir;
    dir.Write("sample.frn", SampleFile());
    // A directory stands where the second frame should go, so the first frame succeeds and the
    // second fails. The entry inside keeps it from being removed as an empty directory.
    fs::create_directories(dir.Path() / "out" / "10001.bmp" / "inside");
    const CommandOutcome r = RunCommand({"decode", "sample.frn", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "framerun: cannot write out/10001.bmp: Is a directory\n");
    EXPECT_EQ(r.out, "");
    // The frame finished before the failure stays, 10001.bmp is the obstacle itself, and an exact
    // list also rules out a leftover temporary file.
    EXPECT_EQ(Names(dir.Path() / "out"), (std::vector<std::string>{"10000.bmp", "10001.bmp"}));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "out" / "10001.bmp" / "inside"));
}

TEST(DecodeCommand, SigintAndSigtermEndDecodeWithWholeFramesAndExit130) {
    constexpr int kFrames = 30;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testkit::TempDir dir;
        dir.Write("large.frn", LargeFramesFile(kFrames));
        // Must be in place before the kill below: by default either signal would end the whole
        // test process.
        const testkit::BlockedSignals blocked;
        ::kill(::getpid(), signal);
        const CommandOutcome r = RunCommand({"decode", "large.frn", "out"});
        const long done =
            CheckInterrupted(r, dir.Path() / "out", LayoutIndexedBmp(2048, 2048, 4).fileSize);
        // Finishing all 30 frames would mean the signal, raised before decode began, had not
        // stopped it.
        EXPECT_LT(done, kFrames);
    }
}

}  // namespace
}  // namespace framerun

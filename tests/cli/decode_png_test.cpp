// `framerun decode --png`: each frame becomes N.png, whose pixels' palette
// entries are the frame's colour bytes, with the same safety as the BMP
// pictures: the size refusal, the frames before a problem, a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "framerun/decode_frames.h"
#include "support/blocked_signals.h"
#include "support/command_outcome.h"
#include "support/frame_plane.h"
#include "support/frame_run_bytes.h"
#include "support/png_palette_reader.h"
#include "support/temp_dir.h"

namespace framerun {

using frame_run::FrameRunReader;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::CommandOutcome;
using testkit::File;
using testkit::Names;
using testkit::ReadIndexedPng;
using testkit::Record;
using testkit::RunCommand;

// Five 5 x 3 frames: palette bytes only, bytes above 15, a byte of 255, two
// neighbouring runs of one byte, and a counter width of 4.
Bytes MixedFile() {
    // Each frame's runs add up to 15 pixels, as 5 + 3 + 7 do in the first. The first and last
    // frames stay at or below 15 and call for 4 bits, the three between them for 8, so one file
    // covers both depths.
    return File(5, 3,
                {Record(1, {{1, 5}, {2, 3}, {15, 7}}), Record(1, {{0x20, 1}, {4, 6}, {0x90, 8}}),
                 Record(2, {{255, 15}}), Record(1, {{7, 2}, {7, 3}, {16, 10}}),
                 Record(4, {{0, 14}, {12, 1}})});
}

// Checks that folder holds first.png, first+1.png, ... for the frames of
// file, each decoding to exactly the frame's colour bytes, with 4 bits for
// frames within the palette and 8 bits for the others.
void ExpectPngFrames(const Bytes& file, const fs::path& folder, int first, std::uint64_t count) {
    FrameRunReader reader(file);
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto frame = reader.Next();
        // A failed ASSERT returns from this helper alone, and the calling test goes on after it.
        // The file must hold at least count readable frames.
        ASSERT_TRUE(frame.has_value());
        const std::string name = std::to_string(first + static_cast<int>(i)) + ".png";
        SCOPED_TRACE(name);
        names.push_back(name);
        // The lambda takes in the whole file as raw bytes. A picture that cannot be opened reaches
        // the PNG reader as empty input.
        const testkit::IndexedPicture picture = ReadIndexedPng([&] {
            std::ifstream in(folder / name, std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), {});
        }());
        EXPECT_EQ(picture.width, reader.Header().width);
        EXPECT_EQ(picture.height, reader.Header().height);
        EXPECT_EQ(picture.entries, testkit::DecodePlane(*frame, reader.Header()));
        // One run above 15 moves the whole picture to 8 bits: the fourth mixed frame has its only
        // such byte, 16, in the last run.
        EXPECT_EQ(picture.bitDepth, frame->RunsOutsidePalette() == 0 ? 4 : 8);
    }
    // Names sort as text, where 10.png comes before 9.png, so the order of the frames is not the
    // order to compare in. Comparing the whole list also catches a file too many, such as a
    // half-written picture.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(folder), names);
}

TEST(DecodePng, EveryFrameDecodesToItsColourBytes) {
    testkit::TempDir dir;
    const Bytes file = MixedFile();
    // DecodeFrames is given a folder that exists already; the command tests below mostly leave it
    // to the command to make out.
    fs::create_directory(dir.Path() / "out");
    const readback::DecodeResult result =
        readback::DecodeFrames(file, dir.Path() / "out", 3, nullptr, readback::PictureFormat::Png);
    EXPECT_EQ(result.framesWritten, 5u);
    EXPECT_FALSE(result.problem.has_value());
    EXPECT_FALSE(result.stopped);
    // Three of the frames hold bytes above 15, yet nothing counts as lossy, since an 8-bit picture
    // keeps such a byte as it is.
    EXPECT_EQ(result.lossy.count, 0u);
    ExpectPngFrames(file, dir.Path() / "out", 3, 5);
}

TEST(DecodePng, TheCommandWritesPngsAndNamesThem) {
    testkit::TempDir dir;
    const Bytes file = MixedFile();
    dir.Write("mixed.frn", file);
    const CommandOutcome r = RunCommand({"decode", "--png", "mixed.frn", "out"});
    EXPECT_EQ(r.code, cli::kExitOk) << r.err;
    // Without --first the numbers start at 10000, so the last of five frames is 10000 + 5 - 1 =
    // 10004.
    EXPECT_EQ(r.out, "framerun: wrote 5 frames to out (10000.png ... 10004.png)\n");
    EXPECT_EQ(r.err, "");
    ExpectPngFrames(file, dir.Path() / "out", 10000, 5);
}

TEST(DecodePng, FramesBeforeAProblemAreWrittenAndItIsReported) {
    testkit::TempDir dir;
    const Bytes file = testkit::BrokenSampleFile();
    dir.Write("broken.frn", file);
    const CommandOutcome r = RunCommand({"decode", "--first", "1", "--png", "broken.frn", "out"});
    EXPECT_EQ(r.code, cli::kExitFailure);
    FrameRunReader reader(file);
    // Next gives nothing both at the end of a file and at a problem, so the reader is run dry
    // first and only then asked for the message that the command must repeat.
    while (reader.Next()) {
    }
    ASSERT_TRUE(reader.Problem().has_value());
    EXPECT_EQ(r.err, "framerun: broken.frn: " + reader.Problem()->Message() +
                         "; wrote 1 frame before it to out (1.png)\n");
    ExpectPngFrames(file, dir.Path() / "out", 1, 1);
}

TEST(DecodePng, FramesWithoutPixelsAreFilesOf0Bytes) {
    testkit::TempDir dir;
    // Each record is a counter width with no runs after it, which is a complete frame when there
    // are no pixels to fill.
    dir.Write("empty.frn", File(0, 0, {Bytes{1}, Bytes{1}}));
    const CommandOutcome r = RunCommand({"decode", "--png", "empty.frn", "out"});
    EXPECT_EQ(r.code, cli::kExitOk) << r.err;
    EXPECT_EQ(Names(dir.Path() / "out"), (std::vector<std::string>{"10000.png", "10001.png"}));
    EXPECT_EQ(fs::file_size(dir.Path() / "out" / "10000.png"), 0u);
    EXPECT_EQ(fs::file_size(dir.Path() / "out" / "10001.png"), 0u);
}

TEST(DecodePng, RefusesFramesOfMoreThan2To28Pixels) {
    testkit::TempDir dir;
    // 65535 x 65535 is 4294836225, or 0xFFFE0001, which a 4-byte counter can still hold. The
    // single run fills the frame exactly, so its size is the only ground for refusing it.
    dir.Write("huge.frn", File(65535, 65535, {Record(4, {{1, 0xFFFE0001u}})}));
    const CommandOutcome r = RunCommand({"decode", "--png", "huge.frn", "out"});
    EXPECT_EQ(r.code, cli::kExitFailure);
    EXPECT_NE(r.err.find("want at most 268435456"), std::string::npos) << r.err;
    // The refusal has to come before the output folder is made.
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

TEST(DecodePng, AnExistingPictureIsReplacedAndAFailureLeavesIt) {
    testkit::TempDir dir;
    dir.Write("sample.frn", testkit::SampleFile());
    // A folder stands where the second picture should go, so a file cannot take that name. The
    // call makes out as well, ahead of the write into it.
    fs::create_directories(dir.Path() / "out" / "10001.png" / "inside");
    dir.Write("out/10000.png", Bytes{1, 2, 3});
    const CommandOutcome r = RunCommand({"decode", "--png", "sample.frn", "out"});
    EXPECT_EQ(r.code, cli::kExitFailure);
    EXPECT_EQ(r.err, "framerun: cannot write out/10001.png: Is a directory\n");
    // The sample has a third frame. That 10002.png is absent shows that decoding ends at the first
    // picture it cannot write.
    EXPECT_EQ(Names(dir.Path() / "out"), (std::vector<std::string>{"10000.png", "10001.png"}));
    EXPECT_EQ(ReadIndexedPng(dir.Read("out/10000.png")).entries, (Bytes{1, 1, 1, 1, 1, 2, 2, 2}));
}

TEST(DecodePng, SigintAndSigtermLeaveWholePicturesAndExit130) {
    constexpr int kFrames = 30;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testkit::TempDir dir;
        const Bytes file = testkit::LargeFramesFile(kFrames);
        dir.Write("large.frn", file);
        // The signal must be blocked before it is sent: it then stays pending until the command
        // runs, instead of ending the test program.
        const testkit::BlockedSignals blocked;
        ::kill(::getpid(), signal);
        const CommandOutcome r = RunCommand({"decode", "--png", "large.frn", "out"});
        EXPECT_EQ(r.code, cli::kExitInterrupted);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            r.err, m, std::regex("framerun: interrupted after (\\d+) (frame|frames)\n")))
            << r.err;
        const long done = std::stol(m[1]);
        // The singular belongs to 1 alone, so a stop before the first frame reads as 0 frames.
        EXPECT_EQ(m[2] == "frame", done == 1) << r.err;
        EXPECT_LT(done, kFrames);
        ExpectPngFrames(file, dir.Path() / "out", 10000, static_cast<std::uint64_t>(done));
    }
}

TEST(DecodePng, HelpAndUsageNameTheOption) {
    const CommandOutcome help = RunCommand({"decode", "--help"});
    EXPECT_EQ(help.code, cli::kExitOk);
    EXPECT_NE(
        help.out.find("Usage: framerun decode [--png] [--first N] [--palette NAME] FILE OUTDIR"),
        std::string::npos);
    EXPECT_NE(help.out.find("--png      write N.png files"), std::string::npos);
    const CommandOutcome top = RunCommand({"--help"});
    EXPECT_NE(top.out.find("framerun decode [--png] [--first N] [--palette NAME] FILE OUTDIR"),
              std::string::npos);
    EXPECT_NE(top.out.find("framerun sheet [--every K] [--columns C] [--scale S] [--numbers] "
                           "[--palette NAME] FILE OUT.png"),
              std::string::npos);
}

}  // namespace
}  // namespace framerun

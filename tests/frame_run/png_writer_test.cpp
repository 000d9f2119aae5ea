// Frames and palette pictures written as PNG files: every pixel's palette
// entry is the frame's colour byte, the palette and bit depth fit the frame,
// and a picture replaces its name only once complete.
#include "framerun/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/frame_plane.h"
#include "support/frame_run_bytes.h"
#include "support/png_palette_reader.h"
#include "support/temp_dir.h"

namespace framerun {

using bmp::WriteOutcome;
using colour::Colour;
using colour::MakeColour;
using colour::SystemPalette16;
using frame_run::ColourRun;
using frame_run::FramePngPalette;
using frame_run::FrameRunReader;
using frame_run::PngBitDepth;
using frame_run::PngWriteError;
using frame_run::WriteFramePng;
using frame_run::WriteIndexedPng;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::File;
using testkit::Names;
using testkit::ReadIndexedPng;
using testkit::RecordOfRuns;

// One frame and what its PNG must look like. The run lengths add up to width * height in each case
// listed below (3 x 3 takes 2 + 4 + 1 + 2 = 9). The expected palette has 16 entries at least, and
// otherwise one more than the largest byte in the runs, so the byte 200 gives 201.
struct FramePngCase {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
    std::vector<ColourRun> runs;
    int bitDepth;
    std::size_t paletteEntries;

    // GoogleTest finds this by argument lookup and prints the case's name; without it a failure
    // would dump the struct's raw bytes.
    friend void PrintTo(const FramePngCase& c, std::ostream* os) { *os << c.name; }
};

class FramePngTest : public ::testing::TestWithParam<FramePngCase> {};

// The same frame is taken down two paths: written to a PNG and read back, and decoded straight to
// a plane by the test support. Equal entries show that packing into 4 or 8 bits lost or shifted
// nothing.
TEST_P(FramePngTest, EveryPixelsEntryIsItsColourByte) {
    const FramePngCase& c = GetParam();
    testkit::TempDir dir;
    const Bytes file = File(c.width, c.height, {RecordOfRuns(4, c.runs)});
    FrameRunReader reader(file);
    const auto frame = reader.Next();
    // The streamed message is evaluated only when the assertion fails, so Problem() is
    // dereferenced only when no frame came back.
    ASSERT_TRUE(frame.has_value()) << reader.Problem()->Message();

    const std::string path = dir.FilePath("frame.png");
    EXPECT_EQ(WriteFramePng(*frame, reader.Header(), path), WriteOutcome::Written);
    const testkit::IndexedPicture picture = ReadIndexedPng(dir.Read("frame.png"));
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.bitDepth, c.bitDepth);
    EXPECT_EQ(picture.entries, testkit::DecodePlane(*frame, reader.Header()));
    ASSERT_EQ(picture.palette.size(), c.paletteEntries);
    for (std::size_t i = 0; i < picture.palette.size(); ++i) {
        // Entries below 16 are the system colours. From 16 on, the entry holds its own index as
        // the red component, so entry 40 is (40, 0, 0), whether or not a pixel uses it.
        const Colour want =
            i < 16 ? SystemPalette16[i] : MakeColour(static_cast<std::uint8_t>(i), 0, 0);
        EXPECT_EQ(picture.palette[i], want) << "entry " << i;
    }
    // The finished picture must be the only name left in the directory, so a leftover temporary
    // file fails here.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"frame.png"});
}

// The cases sit on both sides of the step from 4 to 8 bits: a largest byte of 15 still fits 16
// entries, while 16 needs a 17th. In RunsAcrossRows the ten 3s fill row 0 and one pixel of row 1,
// the seventeen 40s fill the other 8 and all of row 2, and the nine 3s fill row 3.
INSTANTIATE_TEST_SUITE_P(
    Frames, FramePngTest,
    ::testing::Values(FramePngCase{"OnePixel", 1, 1, {{15, 1}}, 4, 16},
                      // An odd width puts the last pixel of a row in a high nibble.
                      FramePngCase{"OddWidth4Bit", 3, 3, {{1, 2}, {14, 4}, {0, 1}, {9, 2}}, 4, 16},
                      FramePngCase{"EveryPaletteColour",
                                   16,
                                   2,
                                   {{0, 2},
                                    {1, 2},
                                    {2, 2},
                                    {3, 2},
                                    {4, 2},
                                    {5, 2},
                                    {6, 2},
                                    {7, 2},
                                    {8, 2},
                                    {9, 2},
                                    {10, 2},
                                    {11, 2},
                                    {12, 2},
                                    {13, 2},
                                    {14, 2},
                                    {15, 2}},
                                   4,
                                   16},
                      FramePngCase{"ByteSixteen", 2, 2, {{16, 1}, {3, 3}}, 8, 17},
                      FramePngCase{
                          "BytesUpTo200", 5, 3, {{200, 4}, {7, 1}, {0x20, 5}, {15, 5}}, 8, 201},
                      FramePngCase{"Byte255", 7, 1, {{255, 3}, {0, 4}}, 8, 256},
                      // Rows whose runs cross row ends.
                      FramePngCase{"RunsAcrossRows", 9, 4, {{3, 10}, {40, 17}, {3, 9}}, 8, 41}),
    [](const ::testing::TestParamInfo<FramePngCase>& caseInfo) { return caseInfo.param.name; });

// The largest byte, 90, stands in the middle run, so taking the last run's byte would give the
// wrong size. Entry 15 is a system colour although no pixel has that byte.
TEST(FramePngPalette, TheLargestByteSetsTheEnd) {
    const Bytes file = File(4, 1, {RecordOfRuns(1, {{17, 1}, {90, 1}, {2, 2}})});
    FrameRunReader reader(file);
    const auto frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    const std::vector<Colour> palette = FramePngPalette(*frame);
    ASSERT_EQ(palette.size(), 91u);
    EXPECT_EQ(palette[15], SystemPalette16[15]);
    EXPECT_EQ(palette[17], MakeColour(17, 0, 0));
    EXPECT_EQ(palette[90], MakeColour(90, 0, 0));
}

TEST(WriteFramePng, AFrameWithoutPixelsIsAFileOf0Bytes) {
    testkit::TempDir dir;
    const Bytes file = File(0, 5, {RecordOfRuns(1, {})});
    FrameRunReader reader(file);
    const auto frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    // Old content of three bytes makes the size check meaningful: a writer that skipped the empty
    // frame would leave them there.
    dir.Write("empty.png", Bytes{1, 2, 3});
    EXPECT_EQ(WriteFramePng(*frame, reader.Header(), dir.FilePath("empty.png")),
              WriteOutcome::Written);
    EXPECT_EQ(fs::file_size(dir.Path() / "empty.png"), 0u);
}

// A picture of width x height with every entry 5.
WriteOutcome WriteFlat(const std::string& path, std::uint32_t width, std::uint32_t height,
                       const std::atomic<bool>* stop = nullptr) {
    // Sixteen entries keep 5 a valid index and select 4 bits per pixel. The row callback still
    // fills one byte per pixel; packing is left to the writer.
    const std::vector<Colour> palette(SystemPalette16.begin(), SystemPalette16.end());
    return WriteIndexedPng(
        path, width, height, palette,
        [](std::span<std::uint8_t> row) { std::fill(row.begin(), row.end(), 5); }, stop);
}

TEST(WriteIndexedPng, ALinkAtThePathIsReplacedNotWrittenThrough) {
    testkit::TempDir dir;
    dir.Write("target", Bytes{9, 9});
    // The relative target resolves against the link's own directory, so it names the file written
    // just above.
    fs::create_symlink("target", dir.Path() / "link.png");
    EXPECT_EQ(WriteFlat(dir.FilePath("link.png"), 3, 2), WriteOutcome::Written);
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "link.png"));
    EXPECT_EQ(dir.Read("target"), (Bytes{9, 9}));
    const testkit::IndexedPicture picture = ReadIndexedPng(dir.Read("link.png"));
    EXPECT_EQ(picture.entries, Bytes(6, 5));
}

TEST(WriteIndexedPng, AStopLeavesTheOldFileAndNoNewOne) {
    testkit::TempDir dir;
    dir.Write("a.png", Bytes{7});
    // The flag is already set before the call, so the outcome doesn't depend on timing.
    const std::atomic<bool> stop = true;
    EXPECT_EQ(WriteFlat(dir.FilePath("a.png"), 4, 4, &stop), WriteOutcome::Stopped);
    EXPECT_EQ(dir.Read("a.png"), Bytes{7});
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.png"});
}

TEST(WriteIndexedPng, AFailureNamesThePathAndLeavesNoNewFile) {
    testkit::TempDir dir;
    // A directory that isn't empty holds the name, so a file can't take its place. The error must
    // carry the full path and the system's reason.
    fs::create_directories(dir.Path() / "a.png" / "inside");
    try {
        WriteFlat(dir.FilePath("a.png"), 4, 4);
        // FAIL() records the failure and returns from the test; it doesn't throw, so the handler
        // below never sees it.
        FAIL() << "no PngWriteError";
    } catch (const PngWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + dir.FilePath("a.png") + ": Is a directory");
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.png"});
    EXPECT_THROW(WriteFlat(dir.FilePath("missing/b.png"), 1, 1), PngWriteError);
}

TEST(WriteIndexedPng, RefusesEntriesPastThePaletteAndEmptyPictures) {
    testkit::TempDir dir;
    // Four entries allow the indexes 0 to 3. The callback's 4 would still fit in 4 bits, so only a
    // check against the palette's size can refuse it.
    const std::vector<Colour> palette(SystemPalette16.begin(), SystemPalette16.begin() + 4);
    EXPECT_THROW(WriteIndexedPng(dir.FilePath("a.png"), 2, 2, palette,
                                 [](std::span<std::uint8_t> row) { row[1] = 4; }),
                 std::invalid_argument);
    // A zero width or height is an error here, unlike in WriteFramePng, which turns a frame
    // without pixels into an empty file.
    EXPECT_THROW(WriteFlat(dir.FilePath("b.png"), 0, 3), PngWriteError);
    EXPECT_THROW(WriteFlat(dir.FilePath("c.png"), 3, 0), PngWriteError);
    // None of the three refused calls may leave a file behind, finished or partial.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Four bits is the smallest depth used, even for a single entry, although PNG also allows 1 and 2.
// The pair 16 and 17 pins the switch to 8.
TEST(PngBitDepth, FourBitsUpTo16Entries) {
    EXPECT_EQ(PngBitDepth(1), 4);
    EXPECT_EQ(PngBitDepth(16), 4);
    EXPECT_EQ(PngBitDepth(17), 8);
    EXPECT_EQ(PngBitDepth(256), 8);
}

}  // namespace
}  // namespace framerun

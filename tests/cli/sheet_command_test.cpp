// `framerun sheet`: what the sheet shows of each frame for each option, the
// frames before a problem, and the command's exit codes.
#include "cli/sheet_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/png_palette_reader.h"
#include "support/sheet_file.h"
#include "support/temp_dir.h"

namespace framerun {

using colour::Colour;
using colour::SystemPalette16;
using frame_run::ColourRun;
using frame_run::FrameRunReader;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::BodyColour;
using testkit::CommandOutcome;
using testkit::File;
using testkit::Names;
using testkit::ReadIndexedPng;
using testkit::RecordOfRuns;
using testkit::RunCommand;
using testkit::SheetFile;

// A frame here is 12 x 8 pixels, the figures written out in the expected sizes below.
constexpr std::uint16_t kWidth = testkit::kSheetFrameWidth;
constexpr std::uint16_t kHeight = testkit::kSheetFrameHeight;
// The border's palette entry: silver.
constexpr std::uint8_t kBorder = 7;

// The options are what the command is given; every, columns and scale are the values the sheet
// must then show, defaults included. The expected size is kept as a separate sum, so the test does
// not derive it from the formula it uses to find the cells.
struct SheetCase {
    const char* name;
    std::vector<std::string> options;
    std::uint64_t every;
    std::uint64_t columns;
    std::uint32_t scale;
    std::uint32_t sheetWidth;
    std::uint32_t sheetHeight;

    // GoogleTest finds this through the argument's type and prints the case's name on failure;
    // without it the struct would be shown as raw bytes.
    friend void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }
};

class SheetCommandTest : public ::testing::TestWithParam<SheetCase> {};

// 50 frames; each shown frame's cell holds its body colour at its centre,
// its first row and column are the frame's black edges only at full size, and the
// border and the cells past the last frame are silver.
TEST_P(SheetCommandTest, ShowsEveryKthFrameInItsCell) {
    const SheetCase& c = GetParam();
    constexpr std::uint64_t kFrames = 50;
    // The command gets bare file names and the results are looked up in this directory, so it has
    // to be set up before the command runs and outlive the last read.
    testkit::TempDir dir;
    dir.Write("anim.frn", SheetFile(kFrames));
    std::vector<std::string> args{"sheet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"anim.frn", "sheet.png"});
    const CommandOutcome r = RunCommand(args);
    ASSERT_EQ(r.code, cli::kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("framerun: wrote sheet.png: ", 0), 0u) << r.out;
    // The exact list of names also shows that no temporary file is left beside the sheet.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"anim.frn", "sheet.png"}));

    const testkit::IndexedPicture sheet = ReadIndexedPng(dir.Read("sheet.png"));
    ASSERT_EQ(sheet.width, c.sheetWidth);
    ASSERT_EQ(sheet.height, c.sheetHeight);
    // Sizes round up, so a partial block at the right or bottom edge still gets a pixel: at scale
    // 5 a 12 x 8 frame becomes 3 x 2.
    const std::uint32_t cellWidth = (kWidth + c.scale - 1) / c.scale;
    const std::uint32_t cellHeight = (kHeight + c.scale - 1) / c.scale;
    // Rounded up because the first frame always counts: 50 frames with every 3 show indexes 0, 3
    // and so on to 48, which is 17 frames.
    const std::uint64_t shown = (kFrames + c.every - 1) / c.every;
    // The palette must reach the highest colour byte among the frames shown, but never has fewer
    // than the 16 system colours. Frames that are skipped do not count, so the loop takes the same
    // steps of c.every as the sheet.
    std::uint8_t largest = 15;
    for (std::uint64_t n = 0; n < shown; ++n) {
        largest = std::max(largest, BodyColour(n * c.every));
    }
    EXPECT_EQ(sheet.palette.size(), std::size_t{largest} + 1);
    EXPECT_EQ(sheet.bitDepth, 8);

    const std::uint64_t rows = (shown + c.columns - 1) / c.columns;
    // The loop runs over whole rows, not just the frames shown, so that the unused cells of the
    // last row are checked too. With 17 frames in 6 columns there are 3 rows and 18 cells, and
    // cell 17 is empty.
    for (std::uint64_t n = 0; n < rows * c.columns; ++n) {
        SCOPED_TRACE("cell " + std::to_string(n));
        // A border of 2 pixels comes before the first cell and after each one, so cells repeat
        // every cellWidth + 2. At full size with 6 columns, cell 7 is in column 1 of row 1: left
        // is 2 + 14 = 16 and top is 2 + 10 = 12.
        const std::uint64_t left = 2 + (n % c.columns) * (cellWidth + 2);
        const std::uint64_t top = 2 + (n / c.columns) * (cellHeight + 2);
        // The border to the left of and above the cell.
        EXPECT_EQ(sheet.At(left - 1, top), kBorder);
        EXPECT_EQ(sheet.At(left, top - 1), kBorder);
        const std::uint8_t centre = sheet.At(left + cellWidth / 2, top + cellHeight / 2);
        // An unused cell has no frame behind it, so the checks below, which ask for a frame's
        // colour, must be skipped.
        if (n >= shown) {
            EXPECT_EQ(centre, kBorder);
            continue;
        }
        EXPECT_EQ(centre, BodyColour(n * c.every));
        // The nearest pixel is the middle of each S x S block: the black top
        // row and left column show only at full size.
        const std::uint8_t edge = c.scale == 1 ? 0 : BodyColour(n * c.every);
        EXPECT_EQ(sheet.At(left, top), edge);
        EXPECT_EQ(sheet.At(left, top + cellHeight / 2), edge);
        EXPECT_EQ(sheet.At(left + cellWidth / 2, top), edge);
    }
    EXPECT_EQ(sheet.At(sheet.width - 1, sheet.height - 1), kBorder);
}

// Each width is columns times the cell width plus 2 for each of the columns + 1 borders, and
// heights follow the same rule: Scale5 is 6 * 3 + 14 = 32 by 3 * 2 + 8 = 14. Without options, 50
// frames are shown by every 3rd, 6 to a row. Every10 leaves only 5 frames, and the row shrinks to
// 5 columns instead of keeping an empty one. The last argument names the tests, so case names must
// be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Options, SheetCommandTest,
    ::testing::Values(
        // Every 3rd frame (17 shown), 6 to a row, full size.
        SheetCase{"Defaults", {}, 3, 6, 1, 6 * 12 + 14, 3 * 8 + 8},
        SheetCase{"Every10", {"--every", "10"}, 10, 5, 1, 5 * 12 + 12, 8 + 4},
        SheetCase{"Columns4", {"--columns=4"}, 3, 4, 1, 4 * 12 + 10, 5 * 8 + 12},
        SheetCase{"Scale2", {"--scale", "2"}, 3, 6, 2, 6 * 6 + 14, 3 * 4 + 8},
        SheetCase{"Scale5", {"--scale=5"}, 3, 6, 5, 6 * 3 + 14, 3 * 2 + 8},
        SheetCase{"AllThree",
                  {"--every", "1", "--columns", "10", "--scale", "3"},
                  1,
                  10,
                  3,
                  10 * 4 + 22,
                  5 * 3 + 12}),
    [](const ::testing::TestParamInfo<SheetCase>& caseInfo) { return caseInfo.param.name; });

// With --numbers each cell has its frame's number under it in white, and
// the border is an entry of its own, after the frames' colours, whose colour
// none of the 16 has: silver frame edges no longer meet a silver border.
TEST(SheetCommand, NumbersUnderTheCellsOnABorderOfItsOwn) {
    testkit::TempDir dir;
    dir.Write("anim.frn", SheetFile(30));
    const CommandOutcome r =
        RunCommand({"sheet", "--numbers", "--every", "11", "anim.frn", "sheet.png"});
    ASSERT_EQ(r.code, cli::kExitOk) << r.err;
    const testkit::IndexedPicture sheet = ReadIndexedPng(dir.Read("sheet.png"));
    // Frames 1, 12 and 23 in one row: 3 cells of 12 x 8, a label of 6 rows.
    ASSERT_EQ(sheet.width, 3u * 12 + 4 * 2);
    // Cell, label and the borders above and below: 8 + 6 + 4 = 18 rows. The label lies between the
    // cell and the bottom border and does not replace it.
    ASSERT_EQ(sheet.height, 8u + 6 + 2 * 2);
    const std::uint8_t largest =
        std::max({BodyColour(0), BodyColour(11), BodyColour(22), std::uint8_t{15}});
    // Entries 0 to largest are the frames' colours, and one more follows for the border, hence + 2
    // where the sheet without numbers has + 1.
    ASSERT_EQ(sheet.palette.size(), std::size_t{largest} + 2);
    const std::uint8_t border = largest + 1;
    EXPECT_EQ(std::count(SystemPalette16.begin(), SystemPalette16.end(), sheet.palette[border]), 0);
    EXPECT_EQ(sheet.At(0, 0), border);
    EXPECT_EQ(sheet.At(sheet.width - 1, sheet.height - 1), border);
    // The digits' rows under each cell, as text: '#' white, '.' border.
    const auto label = [&](std::uint64_t left, std::uint32_t digits) {
        // A digit is 3 columns wide with 1 column between digits, so n digits take 4n - 1 columns:
        // 3 for one, 7 for two. The rows read are 11 to 15, since row 10 is the gap under the
        // cell. An entry that is neither white nor border becomes '?', so a stray colour fails the
        // comparison and is visible in the message.
        std::vector<std::string> rows;
        for (std::uint64_t y = 2 + 8 + 1; y < 2 + 8 + 6; ++y) {
            std::string row;
            for (std::uint64_t x = left; x < left + digits * 4 - 1; ++x) {
                const std::uint8_t entry = sheet.At(x, y);
                row += entry == 15 ? '#' : entry == border ? '.' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    };
    EXPECT_EQ(label(2, 1), (std::vector<std::string>{".#.", "##.", ".#.", ".#.", "###"}));
    // Cells are 14 columns apart, and each number starts at its cell's left edge. The second cell
    // holds frame index 11, labelled 12, because labels count from 1.
    EXPECT_EQ(label(2 + 14, 2),
              (std::vector<std::string>{".#..###", "##....#", ".#..###", ".#..#..", "###.###"}));
    EXPECT_EQ(label(2 + 28, 2),
              (std::vector<std::string>{"###.###", "..#...#", "###.###", "#.....#", "###.###"}));
    // The row between a cell and its number is border.
    for (std::uint64_t x = 0; x < sheet.width; ++x) {
        EXPECT_EQ(sheet.At(x, 2 + 8), border) << x;
    }
}

TEST(SheetCommand, PaletteFramesMakeA4BitSheet) {
    testkit::TempDir dir;
    // Both colours are below 16, so the system palette is enough and 4 bits can hold an entry. The
    // file has just two frames, and the expected width shows that both are drawn, side by side.
    dir.Write("sample.frn", File(2, 2, {RecordOfRuns(1, {{9, 4}}), RecordOfRuns(1, {{4, 4}})}));
    const CommandOutcome r = RunCommand({"sheet", "sample.frn", "s.png"});
    ASSERT_EQ(r.code, cli::kExitOk) << r.err;
    const testkit::IndexedPicture sheet = ReadIndexedPng(dir.Read("s.png"));
    EXPECT_EQ(sheet.bitDepth, 4);
    EXPECT_EQ(sheet.palette, std::vector<Colour>(SystemPalette16.begin(), SystemPalette16.end()));
    ASSERT_EQ(sheet.width, 2u * 2 + 3 * 2);
    ASSERT_EQ(sheet.height, 2u + 2 * 2);
    // The sheet is 10 pixels wide, so entries 20 to 29 are row 2, the first one below the top
    // border: border, two pixels of colour 9, border, two of colour 4, border.
    const Bytes row2{7, 7, 9, 9, 7, 7, 4, 4, 7, 7};
    EXPECT_EQ(Bytes(sheet.entries.begin() + 20, sheet.entries.begin() + 30), row2);
}

TEST(SheetCommand, ADamagedFileShowsTheFramesBeforeItsProblem) {
    testkit::TempDir dir;
    Bytes file = SheetFile(10);
    // A frame has 12 * 8 = 96 pixels and this run claims 97, so the eleventh record is invalid
    // while the ten before it stay readable.
    const Bytes broken = RecordOfRuns(1, {{3, kWidth * kHeight + 1}});
    file.insert(file.end(), broken.begin(), broken.end());
    dir.Write("damaged.frn", file);
    // Reading the same bytes to the end gives the reader's own description of the problem. The
    // command has to repeat it, so the expected text follows the reader if its wording changes.
    FrameRunReader reader(file);
    while (reader.Next()) {
    }
    ASSERT_TRUE(reader.Problem().has_value());

    const CommandOutcome r = RunCommand({"sheet", "damaged.frn", "sheet.png"});
    EXPECT_EQ(r.code, cli::kExitFailure);
    // The usual closing line on stdout is absent even though a sheet is written; the failure
    // message on stderr names the sheet instead.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("framerun: damaged.frn: " + reader.Problem()->Message() +
                              "; wrote sheet.png with 10 of 10 frames",
                          0),
              0u)
        << r.err;
    const testkit::IndexedPicture sheet = ReadIndexedPng(dir.Read("sheet.png"));
    EXPECT_EQ(sheet.width, 6u * kWidth + 14);
    EXPECT_EQ(sheet.height, 2u * kHeight + 6);
    // Frame index 9 is the last good one. With 6 to a row it is in column 3 of row 1, and its
    // centre is at x = 2 + 3 * 14 + 6 = 50, y = 2 + 10 + 4 = 16.
    EXPECT_EQ(sheet.At(2 + 3 * (kWidth + 2) + 6, 2 + kHeight + 2 + 4), BodyColour(9));
}

TEST(SheetCommand, NothingToShowIsAFailureWithoutASheet) {
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // Messages are compared as prefixes, so some entries give only the part that matters. The
    // broken first frame has a run of 5 pixels where 2 x 2 has room for 4; with no good frame
    // before it, there is nothing to put on a sheet, unlike the damaged file above.
    const std::vector<Case> cases = {
        {"short header", Bytes{1, 0},
         "framerun: f.frn: header at byte 2: the file ends after 2 bytes, want at least 4; no "
         "sheet written\n"},
        {"no frames", File(4, 4), "framerun: f.frn: the file has no frames; no sheet written\n"},
        {"first frame broken", File(2, 2, {RecordOfRuns(1, {{1, 5}})}), "framerun: f.frn: frame 1"},
        {"no pixels", File(0, 3, {Bytes{1}}), "framerun: f.frn: the frames have no pixels"},
        {"too many pixels", File(65535, 65535, {}), "framerun: f.frn: header at byte 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that the check for a missing s.png cannot be affected
        // by an earlier case.
        testkit::TempDir dir;
        dir.Write("f.frn", c.file);
        const CommandOutcome r = RunCommand({"sheet", "f.frn", "s.png"});
        EXPECT_EQ(r.code, cli::kExitFailure);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // The first newline is the last character: the failure is told in exactly one line,
        // without the usage text.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
        EXPECT_FALSE(fs::exists(dir.Path() / "s.png"));
    }
}

TEST(SheetCommand, ASheetLargerThan2To28PixelsIsRefused) {
    testkit::TempDir dir;
    // 2 frames of 65535 x 4096 side by side: 2^28 + more pixels.
    dir.Write("wide.frn", File(65535, 4096,
                               {testkit::Record(4, {{1, 65535u * 4096}}),
                                testkit::Record(4, {{2, 65535u * 4096}})}));
    // One frame has 65535 * 4096 = 268431360 pixels, 4096 short of the limit, so it is the size of
    // the whole sheet that counts: 131076 x 4100 with borders.
    const CommandOutcome r = RunCommand({"sheet", "--scale", "1", "wide.frn", "s.png"});
    EXPECT_EQ(r.code, cli::kExitFailure);
    EXPECT_NE(r.err.find("is more than 268435456"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "s.png"));
}

TEST(SheetCommand, AnUnwritableOutputIsAFailureNamingIt) {
    testkit::TempDir dir;
    dir.Write("anim.frn", SheetFile(3));
    // The input is good and only the output's directory is absent. The command does not create it,
    // and the system's reason ends the message.
    const CommandOutcome r = RunCommand({"sheet", "anim.frn", "missing/s.png"});
    EXPECT_EQ(r.code, cli::kExitFailure);
    EXPECT_EQ(r.err, "framerun: cannot write missing/s.png: No such file or directory\n");
}

// Frames of distinct pixels, frame i's pixel (x, y) colour byte
// (x + 7 * y + i) % 16, each as a run of its own.
std::vector<std::uint8_t> PixelFrames(std::uint16_t width, std::uint16_t height, int frames) {
    std::vector<std::uint8_t> file = File(width, height);
    for (int i = 0; i < frames; ++i) {
        std::vector<ColourRun> runs;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The colour changes by 1 to the right and from frame to frame, and by 7
                // downwards, so a pixel taken from a neighbouring place or frame gives a wrong
                // value. Pixel (4, 2) of frame 3 is (4 + 14 + 3) % 16 = 5. Runs are added row by
                // row, the order in which the frame is filled.
                runs.push_back({static_cast<std::uint8_t>((x + 7 * y + i) % 16), 1});
            }
        }
        const std::vector<std::uint8_t> record = RecordOfRuns(1, runs);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

// --scale Nx enlarges: each frame pixel becomes an N x N block of the
// sheet, the cells N times the frame's size, the border as at full size;
// 1x is --scale 1 byte for byte.
TEST(SheetCommand, ScaleNxMakesEveryPixelAnNByNBlock) {
    // Width and height differ, so exchanging them anywhere would change the sheet's size.
    constexpr std::uint16_t kFrameWidth = 5;
    constexpr std::uint16_t kFrameHeight = 3;
    constexpr int kFrames = 5;
    testkit::TempDir dir;
    dir.Write("pixels.frn", PixelFrames(kFrameWidth, kFrameHeight, kFrames));
    // The column counts give both full and partly filled last rows: 5 frames make 2 rows of 3, 3
    // rows of 2 or 1 row of 5. An enlargement of 1x is reported as 1/1, like the divisor it
    // equals.
    const struct {
        const char* scale;
        std::uint32_t zoom;
        std::uint32_t columns;
        const char* size;  // in the closing line
    } cases[] = {
        {"1x", 1, 3, "1/1"},
        {"2x", 2, 3, "2x"},
        {"3x", 3, 2, "3x"},
        {"4x", 4, 5, "4x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // The directory is shared by all rounds, so from the second one on the command has to
        // replace an existing s.png.
        const CommandOutcome r = RunCommand({"sheet", "--scale", c.scale, "--columns",
                                             std::to_string(c.columns), "pixels.frn", "s.png"});
        ASSERT_EQ(r.code, cli::kExitOk) << r.err;
        const testkit::IndexedPicture sheet = ReadIndexedPng(dir.Read("s.png"));
        const std::uint32_t cellWidth = kFrameWidth * c.zoom;
        const std::uint32_t cellHeight = kFrameHeight * c.zoom;
        const std::uint32_t rows = (kFrames + c.columns - 1) / c.columns;
        // For 2x with 3 columns this is 3 * 10 + 4 * 2 = 38 wide and 2 * 6 + 3 * 2 = 18 high: only
        // the cells grow, the border stays at 2.
        ASSERT_EQ(sheet.width, c.columns * cellWidth + (c.columns + 1) * 2);
        ASSERT_EQ(sheet.height, rows * cellHeight + (rows + 1) * 2);
        EXPECT_EQ(r.out, "framerun: wrote s.png: 5 of 5 frames (every 1), " +
                             std::to_string(c.columns) + " to a row at " + c.size + " size, " +
                             std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                             " pixels\n");
        for (std::uint32_t n = 0; n < kFrames; ++n) {
            const std::uint64_t left = 2 + (n % c.columns) * (cellWidth + 2);
            const std::uint64_t top = 2 + (n / c.columns) * (cellHeight + 2);
            // Border pixels directly left of, right of and below the cell show that the enlarged
            // blocks end exactly at its edges.
            EXPECT_EQ(sheet.At(left - 1, top), kBorder);
            EXPECT_EQ(sheet.At(left + cellWidth, top + cellHeight - 1), kBorder);
            EXPECT_EQ(sheet.At(left, top + cellHeight), kBorder);
            for (std::uint32_t y = 0; y < cellHeight; ++y) {
                for (std::uint32_t x = 0; x < cellWidth; ++x) {
                    // Whole-number division maps each sheet pixel back to its frame pixel. At 3x,
                    // (7, 4) comes from (2, 1), so frame 0 must show (2 + 7) % 16 = 9 there, as in
                    // the rest of that 3 x 3 block.
                    const auto want =
                        static_cast<std::uint8_t>((x / c.zoom + 7 * (y / c.zoom) + n) % 16);
                    // ASSERT ends the test at the first wrong pixel; a shifted picture would
                    // otherwise report nearly every one.
                    ASSERT_EQ(sheet.At(left + x, top + y), want)
                        << "frame " << n << " at " << x << ", " << y;
                }
            }
        }
    }
    ASSERT_EQ(RunCommand({"sheet", "--scale", "1", "pixels.frn", "one.png"}).code, cli::kExitOk);
    ASSERT_EQ(RunCommand({"sheet", "--scale", "1x", "pixels.frn", "onex.png"}).code, cli::kExitOk);
    EXPECT_EQ(dir.Read("one.png"), dir.Read("onex.png"));
}

// An enlarged sheet of 80 x 50 frames with their numbers: the numbers keep
// their size, under cells four times the frames'.
TEST(SheetCommand, ScaleNxWithNumbersKeepsTheDigitsSize) {
    testkit::TempDir dir;
    dir.Write("small.frn", PixelFrames(80, 50, 3));
    const CommandOutcome r =
        RunCommand({"sheet", "--scale", "4x", "--numbers", "small.frn", "s.png"});
    ASSERT_EQ(r.code, cli::kExitOk) << r.err;
    EXPECT_EQ(r.out,
              "framerun: wrote s.png: 3 of 3 frames (every 1), 3 to a row at 4x size, 968 x 210 "
              "pixels\n");
    const testkit::IndexedPicture sheet = ReadIndexedPng(dir.Read("s.png"));
    ASSERT_EQ(sheet.width, 3u * 320 + 8);
    ASSERT_EQ(sheet.height, 200u + 6 + 4);
    // Frame 2's "3" under its cell, white, in the 3 x 5 digits' rows.
    const std::uint64_t left = 2 + 2 * (320 + 2);
    // Only the presence of white is counted here, as the digits' exact shapes are compared in the
    // test of --numbers above.
    std::uint32_t ink = 0;
    for (std::uint64_t y = 2 + 200 + 1; y < 2 + 200 + 6; ++y) {
        for (std::uint64_t x = left; x < left + 3; ++x) {
            ink += sheet.At(x, y) == 15 ? 1u : 0u;
        }
    }
    EXPECT_GT(ink, 0u);
    // Column left + 3 is the gap after a digit, and left + 4 is where a second one would start. A
    // digit enlarged with the frame would also reach this far, being 12 columns wide.
    EXPECT_NE(sheet.At(left + 4, 2 + 200 + 2), 15);
}

TEST(SheetCommand, UsageErrorsExit2) {
    // No input file is set up, so the usage exit code shows that the arguments are judged before
    // a.frn is opened. The cases cover missing and extra names, an option without its value, an
    // unknown option, and numbers out of range: 65536x is one past the largest enlargement, and
    // 3000000000 is refused although it fits in 32 unsigned bits. The x must be lower case and
    // come after the number.
    const std::vector<std::vector<std::string>> cases = {
        {"sheet"},
        {"sheet", "a.frn"},
        {"sheet", "a.frn", "b.png", "c"},
        {"sheet", "--every", "0", "a.frn", "b.png"},
        {"sheet", "--every=-1", "a.frn", "b.png"},
        {"sheet", "--columns", "x", "a.frn", "b.png"},
        {"sheet", "--scale", "3000000000", "a.frn", "b.png"},
        {"sheet", "a.frn", "b.png", "--scale"},
        {"sheet", "--size", "2", "a.frn", "b.png"},
        {"sheet", "--scale", "0x", "a.frn", "b.png"},
        {"sheet", "--scale", "x", "a.frn", "b.png"},
        {"sheet", "--scale", "2X", "a.frn", "b.png"},
        {"sheet", "--scale", "x2", "a.frn", "b.png"},
        {"sheet", "--scale", "65536x", "a.frn", "b.png"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const CommandOutcome r = RunCommand(args);
        EXPECT_EQ(r.code, cli::kExitUsage);
        EXPECT_EQ(r.err.rfind("framerun: ", 0), 0u);
        EXPECT_NE(r.err.find("Usage: framerun"), std::string::npos);
    }
}

// What a --scale that is neither a divisor nor an enlargement is told; a
// divisor's message is the one it always was.
TEST(SheetCommand, ABadScaleSaysWhatItTakes) {
    // The trailing x decides which message is given: with it the value is judged as an
    // enlargement, even when the number is 0 or negative, and without it as a divisor.
    const struct {
        const char* scale;
        const char* line;
    } cases[] = {
        {"abc", "framerun: --scale is not a whole number from 1: 'abc'"},
        {"0", "framerun: --scale is not a whole number from 1: '0'"},
        {"0x", "framerun: --scale is not an enlargement from 1x to 65535x: '0x'"},
        {"65536x", "framerun: --scale is not an enlargement from 1x to 65535x: '65536x'"},
        {"-2x", "framerun: --scale is not an enlargement from 1x to 65535x: '-2x'"},
    };
    for (const auto& c : cases) {
        const CommandOutcome r = RunCommand({"sheet", "--scale", c.scale, "a.frn", "b.png"});
        EXPECT_EQ(r.code, cli::kExitUsage) << c.scale;
        // Only the first line is compared, because the usage text follows it on stderr.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
    }
}

TEST(SheetCommand, HelpDescribesTheOptions) {
    const CommandOutcome r = RunCommand({"sheet", "--help"});
    EXPECT_EQ(r.code, cli::kExitOk);
    // Help that was asked for is a normal result, so it goes to stdout with the success code,
    // whereas after a usage error the same kind of text goes to stderr.
    EXPECT_EQ(r.out.rfind("Usage: framerun sheet [--every K] [--columns C] [--scale S] "
                          "[--numbers] [--palette NAME] FILE OUT.png\n",
                          0),
              0u);
    for (const char* option : {"--every K", "--columns C", "--scale S", "--numbers"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace framerun

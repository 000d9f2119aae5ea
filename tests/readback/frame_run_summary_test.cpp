// What a read through a frame-run file finds: frames, counter widths, runs
// and compression.
#include "framerun/frame_run_summary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/frame_run_bytes.h"

namespace framerun::readback {

namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::File;
using testkit::Record;

// A file and the figures expected from it. The figures stop at the first problem, so a file that
// fails partway still has counts to compare.
struct SummaryCase {
    const char* name;
    Bytes file;
    std::uint64_t frames;
    // Frames with counters of 1, 2 and 4 bytes, in that order; one frame of width 4 and three of
    // width 1 give {3, 0, 1}.
    std::array<std::uint64_t, 3> byWidth;
    // Empty when no frame was read, which differs from frames without runs: those give 0, 0, 0.
    std::optional<RunsPerFrame> runs;
    // Counts runs, while framesOutside counts the frames holding them: one run of 0x20 in one
    // frame and 0x30 and 0x31 in another make 3 runs but 2 frames.
    std::uint64_t runsOutside;
    std::uint64_t framesOutside;
    // The 4 header bytes plus the whole records before any problem. A record is one width byte,
    // then a counter and a colour byte per run: three runs at width 2 take 1 + 3 x 3 = 10.
    std::uint64_t bytesRead;
    double fourBitBytes;
    // fourBitBytes over bytesRead, absent when there are no pixels to compare.
    std::optional<double> ratio;
    bool ok;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of a dump of
    // the object's bytes.
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }
};

class InfoSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(InfoSummary, CountsFramesRunsAndCompression) {
    const SummaryCase& c = GetParam();
    const FrameRunSummary s = Summarize(c.file);
    EXPECT_EQ(s.fileSize, c.file.size());
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.framesByCounterWidth, c.byWidth);
    // An ASSERT, not an EXPECT: the test has to stop on a mismatch, or the block below would
    // dereference an empty optional.
    ASSERT_EQ(s.runsPerFrame.has_value(), c.runs.has_value());
    if (c.runs) {
        EXPECT_EQ(s.runsPerFrame->min, c.runs->min);
        EXPECT_EQ(s.runsPerFrame->median, c.runs->median);
        EXPECT_EQ(s.runsPerFrame->max, c.runs->max);
    }
    EXPECT_EQ(s.runsOutsidePalette, c.runsOutside);
    EXPECT_EQ(s.framesOutsidePalette, c.framesOutside);
    EXPECT_EQ(s.bytesRead, c.bytesRead);
    // Exact comparison of doubles works here because the expected sizes are small whole numbers.
    EXPECT_EQ(s.fourBitBytes, c.fourBitBytes);
    ASSERT_EQ(s.compressionRatio.has_value(), c.ratio.has_value());
    if (c.ratio) {
        EXPECT_DOUBLE_EQ(*s.compressionRatio, *c.ratio);
    }
    EXPECT_EQ(!s.problem.has_value(), c.ok);
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, InfoSummary,
    ::testing::ValuesIn(std::vector<SummaryCase>{
        {"HeaderOnly", File(2, 2), 0, {0, 0, 0}, std::nullopt, 0, 0, 4, 0, std::nullopt, true},
        // Run counts 1, 3, 2: median 2. Pixels 3 x 4 = 12 at 4 bits: 6 bytes.
        {"OddNumberOfFrames",
         File(2, 2,
              {Record(1, {{1, 4}}), Record(2, {{1, 1}, {2, 1}, {1, 2}}),
               Record(1, {{3, 2}, {4, 2}})}),
         3,
         {2, 1, 0},
         RunsPerFrame{1, 2, 3},
         0,
         0,
         4 + 3 + 10 + 5,
         6,
         6.0 / 22,
         true},
        // Run counts 1, 3, 2, 3: median 2.5; 3 x 1 x 4 pixels: 6 bytes.
        {"EvenNumberOfFramesAndColoursOutside",
         File(3, 1,
              {Record(4, {{1, 3}}), Record(1, {{1, 1}, {0x20, 1}, {1, 1}}),
               Record(1, {{0x30, 2}, {0x31, 1}}), Record(1, {{1, 1}, {2, 1}, {3, 1}})}),
         4,
         {3, 0, 1},
         RunsPerFrame{1, 2.5, 3},
         3,
         2,
         4 + 6 + 7 + 5 + 7,
         6,
         6.0 / 29,
         true},
        // An odd number of pixels in all rounds up to a whole byte.
        {"OddPixelsRoundUp",
         File(3, 1, {Record(1, {{1, 3}})}),
         1,
         {1, 0, 0},
         RunsPerFrame{1, 1, 1},
         0,
         0,
         7,
         2,
         2.0 / 7,
         true},
        {"EmptyFramesHaveNoRatio",
         File(0, 0, {{1}, {1}}),
         2,
         {2, 0, 0},
         RunsPerFrame{0, 0, 0},
         0,
         0,
         6,
         0,
         std::nullopt,
         true},
        // With a problem the figures are those of the frames before it.
        {"FramesBeforeAProblem",
         File(2, 1, {Record(1, {{1, 2}}), Record(1, {{1, 3}})}),
         1,
         {1, 0, 0},
         RunsPerFrame{1, 1, 1},
         0,
         0,
         7,
         1,
         1.0 / 7,
         false},
        {"ShortHeader", Bytes{1, 0}, 0, {0, 0, 0}, std::nullopt, 0, 0, 0, 0, std::nullopt, false},
    }),
    [](const ::testing::TestParamInfo<SummaryCase>& row) { return row.param.name; });

}  // namespace
}  // namespace framerun::readback

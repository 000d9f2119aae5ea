// How a frame becomes a picture again: the colours and bit count
// FramePicture gives frames made by hand, and whether CheckRoundTrip's
// answer holds when decode writes the picture and convert reads it back.
#include "conversion/frame_run/frame_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "framerun/conversion_job.h"
#include "framerun/decode_frames.h"
#include "framerun/frame_run_reader.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"
#include "support/written_bmp.h"

namespace framerun {

using frame_run::CheckRoundTrip;
using frame_run::ColourRun;
using frame_run::FramePicture;
using frame_run::FrameRunReader;
using job::ConvertFrames;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::File;
using testkit::OneFrameFile;
using testkit::Record;
using testkit::RecordOfRuns;
using testkit::U16At;

// Records made by hand: decode writes each so that convert gives it back,
// except a frame that needs more than 16 colours or has a counter width
// convert would not choose; decode counts those.
struct HandMadeCase {
    const char* name;
    Bytes file;  // one frame
    std::uint32_t colours;
    std::uint16_t bitCount;
    bool reversible;
    friend void PrintTo(const HandMadeCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<HandMadeCase> HandMadeCases() {
    std::vector<HandMadeCase> cases;
    cases.push_back(
        {"PaletteBytes", File(4, 1, {Record(1, {{0, 1}, {15, 1}, {9, 2}})}), 3, 4, true});
    cases.push_back({"AChainOfOneByte",
                     File(5, 1, {Record(1, {{15, 1}, {15, 1}, {15, 1}, {15, 1}, {15, 1}})}), 2, 4,
                     true});
    std::vector<ColourRun> above;
    std::vector<ColourRun> paired;
    std::vector<ColourRun> seventeen;
    std::vector<ColourRun> paletteAndAPair;
    for (std::uint32_t i = 0; i < 16; ++i) {
        above.push_back({static_cast<std::uint8_t>(16 + i), 1});
        seventeen.push_back({static_cast<std::uint8_t>(i), 1});
        paletteAndAPair.push_back({static_cast<std::uint8_t>(i), 1});
    }
    seventeen.push_back({16, 1});
    paletteAndAPair.push_back({15, 1});
    for (const std::uint8_t b : std::to_array<std::uint8_t>({0, 4, 12, 15, 16, 128, 200, 255})) {
        paired.push_back({b, 1});
        paired.push_back({b, 2});
    }
    cases.push_back(
        {"SixteenBytesAboveFifteen", OneFrameFile(16, 1, RecordOfRuns(1, above)), 16, 4, true});
    cases.push_back({"EightBytesInNeighbouringRuns", OneFrameFile(24, 1, RecordOfRuns(1, paired)),
                     16, 4, true});
    cases.push_back(
        {"SeventeenBytes", OneFrameFile(17, 1, RecordOfRuns(1, seventeen)), 17, 8, false});
    cases.push_back({"EveryPaletteByteAndAPair",
                     OneFrameFile(17, 1, RecordOfRuns(1, paletteAndAPair)), 17, 8, false});
    // Counters of two bytes for runs that one byte holds, and of one byte
    // for a run of 255, which convert writes with two.
    cases.push_back({"WideCounters", File(4, 1, {Record(2, {{1, 3}, {200, 1}})}), 2, 4, false});
    cases.push_back({"NarrowCounterFor255", File(255, 1, {Record(1, {{3, 255}})}), 1, 4, false});
    cases.push_back({"CounterOfTwoFor255", File(255, 1, {Record(2, {{3, 255}})}), 1, 4, true});
    return cases;
}

class HandMadeRecord : public ::testing::TestWithParam<HandMadeCase> {};

TEST_P(HandMadeRecord, ConvertGivesItBackUnlessDecodeSaysSo) {
    const HandMadeCase& c = GetParam();
    {
        FrameRunReader reader(c.file);
        const auto frame = reader.Next();
        ASSERT_TRUE(frame.has_value());
        const FramePicture picture(*frame, reader.Header());
        EXPECT_EQ(picture.ColoursNeeded(), c.colours);
        EXPECT_EQ(picture.BitCount(), c.bitCount);
        EXPECT_EQ(CheckRoundTrip(*frame).Any(), !c.reversible);
    }
    testkit::TempDir dir;
    const readback::DecodeResult result = readback::DecodeFrames(c.file, dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 1u);
    EXPECT_EQ(result.lossy.count, c.reversible ? 0u : 1u);
    EXPECT_EQ(result.lossy.overSixteenColours, c.bitCount == 8 ? 1u : 0u);
    EXPECT_EQ(U16At(dir.Read("10000.bmp"), 28), c.bitCount);
    ConvertFrames(10000, 10000, "b.frn");
    EXPECT_EQ(dir.Read("b.frn") == c.file, c.reversible);
}

INSTANTIATE_TEST_SUITE_P(Records, HandMadeRecord, ::testing::ValuesIn(HandMadeCases()),
                         [](const ::testing::TestParamInfo<HandMadeCase>& row) {
                             return row.param.name;
                         });

}  // namespace
}  // namespace framerun

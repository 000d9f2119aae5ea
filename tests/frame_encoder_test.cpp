/*
 * Runs frames through EncodeFrame into an in-memory output and compares the bytes with expected
 * records. A record opens with one byte giving the width of the run lengths, 1, 2 or 4; each run
 * then takes a value byte and a little-endian length. Small cases pin the width limits, runs
 * across rows and the colour mapping, while a generated frame is decoded back to its pixels.
 */
#include "reference/whole_frame_encoder.h"

#include <gtest/gtest.h>

#include "fake_output.h"
#include "frame_run_bytes.h"

namespace framerun {

using namespace job;
using namespace reference;
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Record;

Bytes Encode(const FrameImage& frame) {
    testing::FakeOutput fake;
    {
        // The output is closed and destroyed within this scope, before the bytes are copied out of
        // fake.
        OutputFile out("x.frn", fake);
        EncodeFrame(frame, out);
        out.Close();
    }
    return fake.bytes;
}

// A frame of the palette table from rows of indexes.
FrameImage Frame(int width, int height, Bytes indexes,
                 const std::array<Colour, 16>& table = SystemPalette16) {
    return FrameImage(width, height, table, std::move(indexes));
}

FrameImage Uniform(int width, int height, std::uint8_t index) {
    return Frame(width, height,
                 Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), index));
}

struct EncoderCase {
    const char* name;
    FrameImage frame;
    Bytes want;
};

std::array<Colour, 16> OwnTable() {
    // A 4-bit frame file's own colours: entry 1 repeats entry 0, entry 2 is a
    // palette colour at another position, entry 3 is not in the palette.
    std::array<Colour, 16> t{};
    t[0] = 0x123456;
    t[1] = 0x123456;
    t[2] = 0x0000FF;  // pure red: palette index 12
    t[3] = 0xABCDEF;  // red component 0xEF
    return t;
}

std::vector<EncoderCase> Cases() {
    std::vector<EncoderCase> cases;
    cases.push_back({"TwoByTwoOneColour", Uniform(2, 2, 9), Record(1, {{9, 4}})});
    cases.push_back({"EveryPixelDiffers", Frame(4, 1, {1, 2, 1, 2}),
                     Record(1, {{1, 1}, {2, 1}, {1, 1}, {2, 1}})});
    cases.push_back({"RunContinuesAcrossRowEnd", Frame(3, 2, {0, 0, 0, 0, 0, 15}),
                     Record(1, {{0, 5}, {15, 1}})});
    cases.push_back(
        {"LastPixelStartsNewColour", Frame(2, 2, {4, 4, 4, 7}), Record(1, {{4, 3}, {7, 1}})});
    // A length equal to the largest value of a width moves to the next width: 255 takes 2 bytes
    // though it would fit in one, and 65535 takes 4.
    cases.push_back({"Run254TakesOneByte", Uniform(254, 1, 3), Record(1, {{3, 254}})});
    cases.push_back({"Run255TakesTwoBytes", Uniform(255, 1, 3), Record(2, {{3, 255}})});
    cases.push_back({"Run65534TakesTwoBytes", Uniform(65534, 1, 3), Record(2, {{3, 65534}})});
    cases.push_back({"Run65535TakesFourBytes", Uniform(65535, 1, 3), Record(4, {{3, 65535}})});
    cases.push_back(
        {"ThreeHundredSquaredTakesFourBytes", Uniform(300, 300, 14), Record(4, {{14, 90000}})});
    {
        // The longest run at the very end of the frame decides the width.
        Bytes px = {1, 2};
        px.insert(px.end(), 300, 5);
        cases.push_back(
            {"LongestRunAtTheEnd", Frame(302, 1, px), Record(2, {{1, 1}, {2, 1}, {5, 300}})});
    }
    {
        // Every length of a frame with a long run is written in that width.
        Bytes px(255, 6);
        px.push_back(8);
        cases.push_back(
            {"ShortRunsShareTheWidth", Frame(256, 1, px), Record(2, {{6, 255}, {8, 1}})});
    }
    // Without pixels the record is the width byte alone, which is 1, as CounterWidth(0) gives.
    cases.push_back({"EmptyFrame", FrameImage(), Bytes{1}});
    cases.push_back({"ZeroHeight", Frame(5, 0, {}), Bytes{1}});
    // Runs join by colour, not by index: 0, 1, 0 all mean 0x123456, so they form one run of 3 with
    // the low byte 0x56 as its value.
    cases.push_back({"OwnTableEqualColoursFormOneRun", Frame(4, 1, {0, 1, 0, 2}, OwnTable()),
                     Record(1, {{0x56, 3}, {12, 1}})});
    cases.push_back({"OwnTableNonPaletteColourWritesRed", Frame(3, 1, {3, 3, 2}, OwnTable()),
                     Record(1, {{0xEF, 2}, {12, 1}})});
    return cases;
}

class EncodeFrameTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncodeFrameTest, WritesTheRecord) {
    EXPECT_EQ(Encode(GetParam().frame), GetParam().want);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, EncodeFrameTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EncodeFrame, RunLengthsAddUpToThePixelsOfAnyFrame) {
    // A pseudo-random frame with runs of every size: the record must decode
    // back to exactly its pixels.
    const int width = 613;
    const int height = 171;
    Bytes px;
    std::uint32_t state = 12345;
    while (px.size() < static_cast<std::size_t>(width * height)) {
        // The fixed seed and unsigned wraparound give the same frame on each run.
        state = state * 1103515245u + 12345u;
        // When the top four bits are zero, a run may reach 70000 pixels, enough to need 4-byte
        // lengths; otherwise it has 1 to 40.
        const std::size_t run = 1 + (state >> 8) % ((state >> 28) == 0 ? 70000 : 40);
        const auto value = static_cast<std::uint8_t>((state >> 20) % 16);
        // The last run is cut so that px ends at exactly 613 * 171 = 104823 pixels. Neighbouring
        // draws may repeat a value and so form one longer run.
        px.insert(px.end(), std::min(run, width * height - px.size()), value);
    }
    const Bytes record = Encode(Frame(width, height, px));
    const std::uint8_t w = record.at(0);
    ASSERT_TRUE(w == 1 || w == 2 || w == 4);
    Bytes decoded;
    std::size_t at = 1;
    // No byte equals -1, so the first run passes the check for adjacent runs.
    int previous = -1;
    while (at < record.size()) {
        ASSERT_LE(at + 1 + w, record.size());
        const std::uint8_t value = record[at];
        std::uint32_t length = 0;
        for (int i = 0; i < w; ++i) {
            // The low byte comes first: with w = 2, the bytes 0x2C 0x01 give 44 + 256 = 300.
            length |= std::uint32_t{record[at + 1 + static_cast<std::size_t>(i)]} << (8 * i);
        }
        ASSERT_GT(length, 0u);
        ASSERT_NE(value, previous) << "adjacent runs of one colour at byte " << at;
        decoded.insert(decoded.end(), length, value);
        previous = value;
        at += 1 + w;
    }
    EXPECT_EQ(decoded, px);
}

TEST(CounterWidth, Boundaries) {
    EXPECT_EQ(CounterWidth(0), 1);
    EXPECT_EQ(CounterWidth(254), 1);
    EXPECT_EQ(CounterWidth(255), 2);
    EXPECT_EQ(CounterWidth(65534), 2);
    EXPECT_EQ(CounterWidth(65535), 4);
    EXPECT_EQ(CounterWidth(1u << 28), 4);
}

}  // namespace
}  // namespace framerun

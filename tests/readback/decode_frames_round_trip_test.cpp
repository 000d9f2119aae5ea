// The round trip: convert, decode, convert again gives the same bytes, for
// palette frames of every counter width and for 4-bit frames that keep
// their own colour table.
#include "framerun/decode_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framerun/conversion_job.h"
#include "framerun/frame_run_reader.h"
#include "support/bmp_writer.h"
#include "support/palette_noise.h"
#include "support/temp_dir.h"
#include "support/written_bmp.h"

namespace framerun {

using colour::Colour;
using colour::MakeColour;
using colour::RedOf;
using colour::SystemPalette16;
using frame_run::FrameRunReader;
using job::ConvertFrames;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::Mix;
using testkit::Noise;
using testkit::U16At;

using ColourAt = std::function<Colour(int x, int y, int t)>;

struct FrameSet {
    const char* name;
    int width;
    int height;
    std::int32_t first;
    int count;
    ColourAt colour;  // nothing: every frame file is empty (0 bytes)
    // The counter widths the frames should get: the set is chosen to
    // exercise them.
    std::vector<std::uint8_t> counterWidths;
    friend void PrintTo(const FrameSet& c, std::ostream* os) { *os << c.name; }
};

std::vector<FrameSet> FrameSets() {
    return {
        {"OnePixel",
         1,
         1,
         10000,
         2,
         [](int, int, int t) { return SystemPalette16[static_cast<std::size_t>(t + 3)]; },
         {1, 1}},
        // Runs of 5 and 4 pixels in 3 x 3 frames: each goes on past a row end.
        {"RunsAcrossRowEnds",
         3,
         3,
         10000,
         2,
         [](int x, int y, int t) { return SystemPalette16[(y * 3 + x + t) < 5 ? 9 : 14]; },
         {1, 1}},
        {"OddWidthNoiseOfAllSixteen", 7, 5, 10000, 4, Noise, {1, 1, 1, 1}},
        // Longest runs 254, 255 and 65535 pixels: the counter width changes
        // from frame to frame.
        {"CounterWidthsOneTwoFour",
         300,
         300,
         10000,
         3,
         [](int x, int y, int t) {
             const int at = y * 300 + x;
             if (t == 0) {
                 return at < 254    ? SystemPalette16[1]
                        : at == 254 ? SystemPalette16[2]
                                    : Noise(x, y, t);
             }
             if (t == 1) {
                 return at < 255    ? SystemPalette16[2]
                        : at == 255 ? SystemPalette16[3]
                                    : Noise(x, y, t);
             }
             return at < 65535 ? SystemPalette16[4] : SystemPalette16[5];
         },
         {1, 2, 4}},
        {"NegativeFrameNumbers", 4, 2, -2, 3, Noise, {1, 1, 1}},
        // Rows of 1052 bytes at 4 bits: a frame takes two 1 MiB blocks.
        {"FrameOfSeveralBlocks",
         2100,
         1100,
         10000,
         1,
         [](int x, int y, int) {
             return SystemPalette16[static_cast<std::size_t>((x / 101 + y / 37) % 16)];
         },
         {1}},
        // A 0-byte frame file is a frame without pixels: the header is
        // 0 x 0 and every record the byte 01; decode writes 0-byte files.
        {"EmptyFrames", 0, 0, 10000, 3, nullptr, {1, 1, 1}},
    };
}

Bytes BmpFile(const FrameSet& set, int t) {
    if (!set.colour) {
        return {};
    }
    std::vector<Colour> colours;
    for (int y = 0; y < set.height; ++y) {
        for (int x = 0; x < set.width; ++x) {
            colours.push_back(set.colour(x, y, t));
        }
    }
    return bmptest::Bmp24(set.width, set.height, colours);
}

class DecodeRoundTrip : public ::testing::TestWithParam<FrameSet> {};

TEST_P(DecodeRoundTrip, ConvertingTheDecodedFramesGivesTheSameFile) {
    const FrameSet& set = GetParam();
    const std::int32_t last = set.first + set.count - 1;
    Bytes original;
    {
        testkit::TempDir source;
        for (int t = 0; t < set.count; ++t) {
            source.Write(std::to_string(set.first + t) + ".bmp", BmpFile(set, t));
        }
        ConvertFrames(set.first, last, "a.frn");
        original = source.Read("a.frn");
    }
    {
        FrameRunReader reader(original);
        std::vector<std::uint8_t> widths;
        while (const auto frame = reader.Next()) {
            widths.push_back(frame->CounterWidth());
        }
        ASSERT_FALSE(reader.Problem().has_value()) << reader.Problem()->Message();
        EXPECT_EQ(widths, set.counterWidths) << "the set does not exercise what it says";
    }

    testkit::TempDir decoded;
    const readback::DecodeResult result =
        readback::DecodeFrames(original, decoded.Path(), set.first);
    EXPECT_EQ(result.framesWritten, static_cast<std::uint64_t>(set.count));
    EXPECT_FALSE(result.problem.has_value());
    for (std::int32_t n = set.first; n <= last; ++n) {
        const Bytes picture = decoded.Read(std::to_string(n) + ".bmp");
        if (set.width * set.height == 0) {
            EXPECT_TRUE(picture.empty()) << n;
        } else {
            ASSERT_GE(picture.size(), 30u);
            EXPECT_EQ(U16At(picture, 28), 4u) << n << ".bmp: palette frames are 4-bit";
        }
    }
    EXPECT_FALSE(fs::exists(decoded.Path() / (std::to_string(last + 1) + ".bmp")));

    ConvertFrames(set.first, last, "b.frn");
    EXPECT_EQ(decoded.Read("b.frn"), original);
}

INSTANTIATE_TEST_SUITE_P(FrameSets, DecodeRoundTrip, ::testing::ValuesIn(FrameSets()),
                         [](const ::testing::TestParamInfo<FrameSet>& row) {
                             return row.param.name;
                         });

// 4-bit frames that keep their own colour table: a colour outside the
// palette is written as its red component, and the runs end where the
// colour changes, so two runs in a row may carry the same byte.
struct OwnTableFrame {
    std::vector<Colour> table;
    std::vector<std::uint32_t> values;  // table entries, rows top to bottom
};

struct OwnTableSet {
    const char* name;
    int width;
    int height;
    std::vector<OwnTableFrame> frames;
    bool neighboursOfOneByte;  // the set has two runs in a row with one byte
    Bytes want;                // the converted file when known by hand, else empty
    friend void PrintTo(const OwnTableSet& c, std::ostream* os) { *os << c.name; }
};

// Frames of random tables (palette colours, other colours, and colours
// that share their red component with another entry) and random pixels
// that change value every few pixels.
std::vector<OwnTableFrame> RandomOwnTableFrames(int width, int height, int count) {
    std::vector<OwnTableFrame> frames;
    std::uint32_t state = 12345;
    const auto next = [&] { return state = Mix(state + 0x9E3779B9u); };
    for (int t = 0; t < count; ++t) {
        OwnTableFrame frame;
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t r = next();
            if (r % 4 == 0) {
                frame.table.push_back(SystemPalette16[r / 4 % 16]);
            } else if (r % 4 == 1 && i > 0) {
                const Colour twin = frame.table[r / 4 % static_cast<std::uint32_t>(i)];
                frame.table.push_back(MakeColour(RedOf(twin), static_cast<std::uint8_t>(r >> 8),
                                                 static_cast<std::uint8_t>(r >> 16)));
            } else {
                frame.table.push_back((r >> 8) & 0xFFFFFF);
            }
        }
        std::uint32_t value = 0;
        for (int p = 0; p < width * height; ++p) {
            const std::uint32_t r = next();
            if (r % 3 == 0) {
                value = r / 3 % 16;
            }
            frame.values.push_back(value);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<OwnTableSet> OwnTableSets() {
    const Colour white = SystemPalette16[15];
    const Colour black = SystemPalette16[0];
    std::vector<OwnTableSet> sets;
    // White and (15, 0, 0) both give byte 15; (200, 0, 0) gives 200.
    sets.push_back(
        {"WhiteAndItsRedTwin",
         2,
         1,
         {{{white, MakeColour(15, 0, 0)}, {0, 1}}, {{MakeColour(200, 0, 0), black}, {0, 1}}},
         true,
         {2, 0, 1, 0, 1, 15, 1, 15, 1, 1, 200, 1, 0, 1}});
    // Chains of three and more runs of one byte, across row ends, among
    // them bytes 0, 4 (maroon), 128 and 255 (whose red-only colours are
    // palette colours).
    sets.push_back({"ChainsOfOneByte",
                    7,
                    3,
                    {{{white, MakeColour(15, 0, 0), MakeColour(15, 9, 9), MakeColour(200, 0, 0),
                       MakeColour(200, 1, 2), MakeColour(128, 5, 5), MakeColour(128, 0, 0),
                       MakeColour(255, 0, 0), MakeColour(255, 3, 3), black, MakeColour(0, 0, 9),
                       MakeColour(128, 6, 6)},
                      {0, 1, 2, 1, 0, 0, 3, 4, 3, 4, 5, 11, 5, 6, 7, 8, 7, 9, 10, 9, 10}}},
                    true,
                    {}});
    std::vector<Colour> outside;
    std::vector<std::uint32_t> each;
    for (std::uint32_t i = 0; i < 16; ++i) {
        outside.push_back(MakeColour(static_cast<std::uint8_t>(16 + i * 15), 1, 2));
        each.push_back(i);
    }
    sets.push_back({"SixteenColoursOutsideThePalette", 4, 4, {{outside, each}}, false, {}});
    sets.push_back({"RandomTables", 9, 7, RandomOwnTableFrames(9, 7, 8), true, {}});
    // Runs of one byte long enough for counters of two and four bytes.
    std::vector<std::uint32_t> long4(90000, 0);
    std::fill(long4.begin() + 70000, long4.begin() + 70001, 1u);
    std::vector<std::uint32_t> long2(90000);
    for (std::size_t i = 0; i < long2.size(); ++i) {
        long2[i] = i / 300 % 2;
    }
    sets.push_back(
        {"LongRunsOfOneByte",
         300,
         300,
         {{{white, MakeColour(15, 0, 0)}, long4}, {{white, MakeColour(15, 0, 0)}, long2}},
         true,
         {}});
    // Every byte in two neighbouring runs of two colours of its own, eight
    // bytes to a frame.
    std::vector<OwnTableFrame> everyByte;
    for (std::uint32_t k = 0; k < 32; ++k) {
        OwnTableFrame frame;
        for (std::uint32_t i = 0; i < 8; ++i) {
            const auto b = static_cast<std::uint8_t>(8 * k + i);
            frame.table.push_back(MakeColour(b, 77, 0));
            frame.table.push_back(MakeColour(b, 0, 77));
            frame.values.push_back(2 * i);
            frame.values.push_back(2 * i + 1);
        }
        everyByte.push_back(std::move(frame));
    }
    sets.push_back({"EveryByteInTwoNeighbouringRuns", 4, 4, everyByte, true, {}});
    return sets;
}

bool HasNeighboursOfOneByte(const Bytes& file) {
    FrameRunReader reader(file);
    while (const auto frame = reader.Next()) {
        for (std::uint64_t i = 1; i < frame->RunCount(); ++i) {
            if (frame->RunAt(i).colour == frame->RunAt(i - 1).colour) {
                return true;
            }
        }
    }
    return false;
}

class OwnTableRoundTrip : public ::testing::TestWithParam<OwnTableSet> {};

TEST_P(OwnTableRoundTrip, ConvertingTheDecodedFramesGivesTheSameFile) {
    const OwnTableSet& set = GetParam();
    const auto count = static_cast<std::int32_t>(set.frames.size());
    const std::int32_t last = 10000 + count - 1;
    Bytes original;
    {
        testkit::TempDir source;
        for (std::int32_t t = 0; t < count; ++t) {
            const OwnTableFrame& frame = set.frames[static_cast<std::size_t>(t)];
            source.Write(
                std::to_string(10000 + t) + ".bmp",
                bmptest::BmpWithTable(set.width, set.height, 4, frame.table, frame.values));
        }
        ConvertFrames(10000, last, "a.frn");
        original = source.Read("a.frn");
    }
    if (!set.want.empty()) {
        EXPECT_EQ(original, set.want);
    }
    EXPECT_EQ(HasNeighboursOfOneByte(original), set.neighboursOfOneByte)
        << "the set does not exercise what it says";

    testkit::TempDir decoded;
    const readback::DecodeResult result = readback::DecodeFrames(original, decoded.Path(), 10000);
    EXPECT_EQ(result.framesWritten, static_cast<std::uint64_t>(count));
    EXPECT_FALSE(result.problem.has_value());
    EXPECT_EQ(result.lossy.count, 0u);
    for (std::int32_t n = 10000; n <= last; ++n) {
        const Bytes picture = decoded.Read(std::to_string(n) + ".bmp");
        ASSERT_GE(picture.size(), 30u);
        EXPECT_EQ(U16At(picture, 28), 4u) << n << ".bmp";
    }
    ConvertFrames(10000, last, "b.frn");
    EXPECT_EQ(decoded.Read("b.frn"), original);
}

INSTANTIATE_TEST_SUITE_P(Sets, OwnTableRoundTrip, ::testing::ValuesIn(OwnTableSets()),
                         [](const ::testing::TestParamInfo<OwnTableSet>& row) {
                             return row.param.name;
                         });

}  // namespace
}  // namespace framerun

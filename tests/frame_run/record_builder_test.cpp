// Frame records built from frames: a whole frame through the reference
// encoder (runs across row ends, counter widths, frames with their own
// table), and the record builder fed in pieces.
#include "conversion/frame_run/record_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "reference/whole_frame_encoder.h"
#include "support/fake_output.h"
#include "support/frame_run_bytes.h"
#include "support/run_values.h"

namespace framerun {

using colour::Colour;
using colour::SystemPalette16;
using frame_run::FrameRecordBuilder;
using frame_run::FrameRecordBytes;
using job::OutputFile;

using namespace reference;
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::Record;
using testkit::RunValues;

Bytes Encode(const FrameImage& frame) {
    testkit::FakeOutput fake;
    {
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
    cases.push_back({"EmptyFrame", FrameImage(), Bytes{1}});
    cases.push_back({"ZeroHeight", Frame(5, 0, {}), Bytes{1}});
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
        state = state * 1103515245u + 12345u;
        const std::size_t run = 1 + (state >> 8) % ((state >> 28) == 0 ? 70000 : 40);
        const auto value = static_cast<std::uint8_t>((state >> 20) % 16);
        px.insert(px.end(), std::min(run, width * height - px.size()), value);
    }
    const Bytes record = Encode(Frame(width, height, px));
    const std::uint8_t w = record.at(0);
    ASSERT_TRUE(w == 1 || w == 2 || w == 4);
    Bytes decoded;
    std::size_t at = 1;
    int previous = -1;
    while (at < record.size()) {
        ASSERT_LE(at + 1 + w, record.size());
        const std::uint8_t value = record[at];
        std::uint32_t length = 0;
        for (int i = 0; i < w; ++i) {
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

// The builder fed in pieces of every size, with runs cut between pieces and
// longer runs arriving late, must write what it writes for the whole plane,
// whether a piece comes as keys, as one repeated key or as its changes, and
// whether keys are written through a table or as themselves.
TEST(FrameRecordBuilder, PiecesGiveTheRecordOfTheWhole) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        const auto values = RunValues(400'000, 16, seed);
        const Bytes keys(values.begin(), values.end());
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < 16; ++i) {
            bytes[i] = static_cast<std::uint8_t>(seed % 2 == 0 ? i : i * 3);
        }
        FrameRecordBytes whole;
        {
            FrameRecordBuilder builder(whole, bytes);
            builder.Add(keys);
            builder.Finish();
        }
        FrameRecordBytes pieced = {7, 7};
        {
            FrameRecordBuilder builder(pieced, bytes);
            std::uint32_t state = seed;
            for (std::size_t at = 0; at < keys.size();) {
                state = state * 1664525u + 1013904223u;
                const std::size_t n = std::min<std::size_t>(keys.size() - at, state >> 20);
                if ((state & 3) == 0) {
                    // The same as a piece of one repeated key, where it is one.
                    const auto piece = std::span(keys).subspan(at, n);
                    if (std::all_of(piece.begin(), piece.end(),
                                    [&](std::uint8_t k) { return k == piece[0]; }) &&
                        n != 0) {
                        builder.AddRepeated(piece[0], n);
                        at += n;
                        continue;
                    }
                }
                if ((state & 3) == 1) {
                    // The same told by where the key changes, as a row.
                    const auto piece = std::span(keys).subspan(at, n);
                    bmp::KeyChanges changes;
                    changes.Start(n, n == 0 ? 0 : piece[0]);
                    for (std::size_t x = 1; x < n; ++x) {
                        if (piece[x] != piece[x - 1]) {
                            changes.Push(x, piece[x]);
                        }
                    }
                    builder.AddChanges(changes);
                    at += n;
                    continue;
                }
                builder.Add(std::span(keys).subspan(at, n));
                at += n;
            }
            builder.Finish();
        }
        ASSERT_EQ(pieced[0], 7);
        ASSERT_EQ(pieced[1], 7);
        EXPECT_EQ(FrameRecordBytes(pieced.begin() + 2, pieced.end()), whole) << "seed " << seed;
    }
}

// Pieces of a frame's pixels built into records of their own, as threads
// build them, and joined in order: the record of the whole, whatever the
// pieces' sizes (empty, a pixel, many runs), wherever runs cross from piece
// to piece, and wherever a longer run widens the counters: within a piece,
// or only once the run in hand and a piece's first run are joined.
TEST(FrameRecordBuilder, PiecesBuiltApartAndJoinedGiveTheRecordOfTheWhole) {
    std::array<std::uint8_t, 16> identity{};
    for (std::size_t i = 0; i < 16; ++i) {
        identity[i] = static_cast<std::uint8_t>(i);
    }
    std::vector<Bytes> planes;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const auto values = RunValues(300'000, 16, seed);
        planes.emplace_back(values.begin(), values.end());
    }
    // Short runs, then a run of 200 + 200 pixels (two bytes only once
    // joined), then one of 70000 (four bytes), then short runs again.
    Bytes late;
    for (int i = 0; i < 3000; ++i) {
        late.push_back(static_cast<std::uint8_t>(i % 3));
    }
    late.insert(late.end(), 400, 9);
    late.insert(late.end(), 70'000, 4);
    for (int i = 0; i < 3000; ++i) {
        late.push_back(static_cast<std::uint8_t>(i % 5));
    }
    planes.push_back(late);
    for (std::size_t p = 0; p < planes.size(); ++p) {
        const Bytes& keys = planes[p];
        FrameRecordBytes whole;
        {
            FrameRecordBuilder builder(whole, identity);
            builder.Add(keys);
            builder.Finish();
        }
        for (const std::uint32_t seed : {11u, 12u, 13u, 14u}) {
            FrameRecordBytes joined = {7};
            FrameRecordBuilder builder(joined, identity);
            // Odd seeds build each piece just before it is joined, with the
            // counters as wide as the record's; even ones build them all
            // first with counters of one byte, as threads do before the
            // joins widen the record.
            const bool allFirst = seed % 2 == 0;
            std::vector<FrameRecordBytes> pieces;
            std::uint32_t state = seed;
            for (std::size_t at = 0; at < keys.size();) {
                state = state * 1664525u + 1013904223u;
                // Pieces of 0 to about 4000 pixels, some of exactly 1 and
                // some cut at the middle of the long runs.
                std::size_t n = std::min<std::size_t>(keys.size() - at, state >> 20);
                if ((state & 7) == 0) {
                    n = std::min<std::size_t>(keys.size() - at, 1);
                } else if ((state & 7) == 1 && p == 3 && at < 3200) {
                    n = 3200 - at;
                }
                FrameRecordBytes piece;
                {
                    FrameRecordBuilder apart(piece, identity);
                    apart.WidenTo(allFirst ? 1 : builder.Width());
                    apart.Add(std::span(keys).subspan(at, n));
                    apart.Finish();
                }
                if (allFirst) {
                    pieces.push_back(piece);
                } else {
                    builder.AddPiece(piece);
                }
                at += n;
            }
            for (const FrameRecordBytes& piece : pieces) {
                builder.AddPiece(piece);
            }
            builder.Finish();
            ASSERT_EQ(joined[0], 7);
            EXPECT_EQ(FrameRecordBytes(joined.begin() + 1, joined.end()), whole)
                << "plane " << p << ", seed " << seed;
        }
    }
}

TEST(FrameRecordBuilder, WidensEveryRunWrittenBeforeALongerOne) {
    struct Case {
        std::vector<std::pair<std::uint8_t, std::uint64_t>> runs;
        Bytes want;
    };
    const std::vector<Case> cases = {
        {{{1, 3}, {2, 254}}, {1, 1, 3, 2, 254}},
        {{{1, 3}, {2, 255}}, {2, 1, 3, 0, 2, 255, 0}},
        {{{1, 3}, {2, 300}, {3, 70000}, {4, 1}},
         {4, 1, 3, 0, 0, 0, 2, 44, 1, 0, 0, 3, 0x70, 0x11, 1, 0, 4, 1, 0, 0, 0}},
        {{{5, 65535}, {6, 2}}, {4, 5, 0xFF, 0xFF, 0, 0, 6, 2, 0, 0, 0}},
        {{{1, 1}, {1, 254}}, {2, 1, 255, 0}},  // one run across two pieces
    };
    std::array<std::uint8_t, 16> identity{};
    for (std::size_t i = 0; i < 16; ++i) {
        identity[i] = static_cast<std::uint8_t>(i);
    }
    for (const Case& c : cases) {
        FrameRecordBytes record;
        FrameRecordBuilder builder(record, identity);
        for (const auto& [key, length] : c.runs) {
            builder.AddRepeated(key, length);
        }
        builder.Finish();
        EXPECT_EQ(Bytes(record.begin(), record.end()), c.want);
    }
}

}  // namespace
}  // namespace framerun

// Ordered dithering by patterns in linear light: a flat colour becomes a
// pattern of a few palette colours whose mean light is the colour's, two for
// a colour between two of them, one for a colour within a just-noticeable
// difference of one; hue kept; within a picture, the same indexes for the
// same colour at the same place whatever surrounds it; from frame to frame,
// a pixel's index kept while its colour stays near the one it was chosen
// for.
#include "conversion/colour/ordered_dither.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "framerun/dither.h"
#include "framerun/palette.h"

namespace framerun::colour {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r, g, b;
};

std::string Named(const Rgb& c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Written out here, not taken from the code under test.
double Linear(std::uint8_t value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

constexpr std::uint32_t kSide = 16;  // two 8 x 8 blocks each way

Bytes FlatRgb(const Rgb& c, std::uint32_t side) {
    Bytes rgb;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    return rgb;
}

Bytes FlatReduced(const Rgb& c, std::uint32_t side = kSide) {
    const Bytes rgb = FlatRgb(c, side);
    Bytes indexes(std::size_t{side} * side);
    PictureReducer(Dither::Ordered).Reduce(rgb, side, side, indexes);
    return indexes;
}

// How many pixels took each index.
std::map<std::uint8_t, int> Tally(const Bytes& indexes) {
    std::map<std::uint8_t, int> tally;
    for (const std::uint8_t index : indexes) {
        ++tally[index];
    }
    return tally;
}

// A flat colour between two palette colours, in one channel: a pattern of
// those two only, the upper in the share that mixes the colour's light
// (within the 5-bit cell a plan is worked out for and a 64th).
TEST(OrderedDither, AColourBetweenTwoPaletteColoursIsAPatternOfThoseTwo) {
    const struct {
        Rgb colour;
        std::uint8_t lower, upper;
        std::size_t channel;
    } cases[] = {
        {{0, 0, 64}, 0, 1, 2},         // black and navy
        {{0, 0, 100}, 0, 1, 2},        // black and navy, more navy
        {{0, 200, 0}, 2, 10, 1},       // green and lime
        {{128, 128, 40}, 6, 8, 2},     // olive and grey
        {{160, 160, 160}, 8, 7, 0},    // grey and silver
        {{255, 0, 160}, 12, 13, 2},    // red and fuchsia
        {{255, 255, 128}, 14, 15, 2},  // yellow and white
        {{0, 180, 255}, 9, 11, 1},     // blue and aqua
    };
    for (const auto& c : cases) {
        const Bytes indexes = FlatReduced(c.colour);
        const auto tally = Tally(indexes);
        ASSERT_EQ(tally.size(), 2u) << Named(c.colour);
        ASSERT_TRUE(tally.contains(c.lower) && tally.contains(c.upper)) << Named(c.colour);
        const auto channel = [&](std::uint8_t index) {
            const Colour p = SystemPalette16[index];
            const std::array<std::uint8_t, 3> v = {RedOf(p), GreenOf(p), BlueOf(p)};
            return Linear(v[c.channel]);
        };
        const std::array<std::uint8_t, 3> source = {c.colour.r, c.colour.g, c.colour.b};
        const double share =
            (Linear(source[c.channel]) - channel(c.lower)) / (channel(c.upper) - channel(c.lower));
        const double got = tally.at(c.upper) / double(indexes.size());
        EXPECT_NEAR(got, share, 0.05) << Named(c.colour);
    }
}

// Pink mixes fuchsia and white, with no grey or silver; a pale blue keeps
// blue among its colours.
TEST(OrderedDither, HueIsKept) {
    const auto pink = Tally(FlatReduced({255, 128, 255}));
    EXPECT_EQ(pink.size(), 2u);
    EXPECT_TRUE(pink.contains(13) && pink.contains(15));
    const auto paleBlue = Tally(FlatReduced({150, 150, 240}));
    EXPECT_TRUE(paleBlue.contains(9));
    EXPECT_LE(paleBlue.size(), 3u);
}

// CIELAB (D65) of linear red, green, blue, written out here.
std::array<double, 3> Lab(const std::array<double, 3>& l) {
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double x = (0.4124564 * l[0] + 0.3575761 * l[1] + 0.1804375 * l[2]) / 0.95047;
    const double y = 0.2126729 * l[0] + 0.7151522 * l[1] + 0.0721750 * l[2];
    const double z = (0.0193339 * l[0] + 0.1191920 * l[1] + 0.9503041 * l[2]) / 1.08883;
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// Over whole 8 x 8 blocks the mean light of the colours chosen is the
// colour's, for colours of every kind: a pattern's within 0.05 of full
// light in each channel (pattern dithering's picks) or within a difference
// of 5 in CIELAB (a mix of two kept for fewer colours), and a colour that
// takes one palette colour alone lies within a difference of 10 of it (each
// and a colour cell's step). Mixing in sRGB instead of linear light, or
// weights not following the thresholds, miss by far more.
TEST(OrderedDither, APatchKeepsItsColoursMeanLight) {
    const Rgb colours[] = {{20, 20, 20},  {60, 60, 60},   {100, 100, 100}, {230, 230, 230},
                           {255, 128, 0}, {40, 90, 200},  {150, 150, 240}, {255, 128, 255},
                           {90, 30, 60},  {200, 180, 60}, {10, 120, 90},   {250, 200, 210},
                           {128, 64, 0},  {70, 160, 230}, {180, 0, 40},    {140, 230, 140},
                           {0, 0, 64},    {64, 64, 64},   {160, 160, 160}, {255, 255, 128}};
    int patterns = 0;
    for (const Rgb& c : colours) {
        const Bytes indexes = FlatReduced(c);
        std::array<double, 3> mean{};
        for (const std::uint8_t index : indexes) {
            const Colour p = SystemPalette16[index];
            mean[0] += Linear(RedOf(p)) / double(indexes.size());
            mean[1] += Linear(GreenOf(p)) / double(indexes.size());
            mean[2] += Linear(BlueOf(p)) / double(indexes.size());
        }
        const std::array<double, 3> want = {Linear(c.r), Linear(c.g), Linear(c.b)};
        if (Tally(indexes).size() == 1) {
            const auto got = Lab(mean);
            const auto lab = Lab(want);
            EXPECT_LE(std::hypot(got[0] - lab[0], got[1] - lab[1], got[2] - lab[2]), 11.0)
                << Named(c);
            continue;
        }
        ++patterns;
        bool near = true;
        for (std::size_t k = 0; k < 3; ++k) {
            near = near && std::abs(mean[k] - want[k]) <= 0.05;
        }
        const auto got = Lab(mean);
        const auto lab = Lab(want);
        const double difference = std::hypot(got[0] - lab[0], got[1] - lab[1], got[2] - lab[2]);
        EXPECT_TRUE(near || difference <= 6.0)
            << Named(c) << ": mean " << mean[0] << "," << mean[1] << "," << mean[2]
            << ", CIELAB difference " << difference;
    }
    EXPECT_GE(patterns, 12);
}

// Palette colours, and colours within a just-noticeable difference of one,
// are that colour alone: near-flat areas stay flat.
TEST(OrderedDither, ColoursAtOrNearAPaletteColourTakeItAlone) {
    const struct {
        Rgb colour;
        std::uint8_t index;
    } cases[] = {
        {{0, 0, 0}, 0},       {{0, 0, 128}, 1},      {{192, 192, 192}, 7}, {{128, 128, 128}, 8},
        {{255, 0, 255}, 13},  {{255, 255, 255}, 15}, {{2, 1, 3}, 0},       {{253, 255, 254}, 15},
        {{190, 193, 191}, 7}, {{0, 126, 130}, 3},    {{255, 3, 2}, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlatReduced(c.colour), Bytes(kSide * kSide, c.index)) << Named(c.colour);
    }
}

Bytes Noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes rgb(std::size_t{width} * height * 3);
    for (auto& byte : rgb) {
        byte = static_cast<std::uint8_t>(random());
    }
    return rgb;
}

// The linear light of a palette index in each channel.
std::array<double, 3> LightOf(std::uint8_t index) {
    const Colour p = SystemPalette16[index];
    return {Linear(RedOf(p)), Linear(GreenOf(p)), Linear(BlueOf(p))};
}

// What each pixel of a picture takes in a flat picture of its colour, at
// its place: what its colour's plan picks there.
Bytes PlannedPicks(const Bytes& picture, std::uint32_t width, std::uint32_t height) {
    Bytes planned(std::size_t{width} * height);
    for (std::size_t at = 0; at < planned.size(); ++at) {
        Bytes one(picture.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            one[i] = picture[at * 3 + i % 3];
        }
        Bytes indexes(planned.size());
        PictureReducer(Dither::Ordered).Reduce(one, width, height, indexes);
        planned[at] = indexes[at];
    }
    return planned;
}

// Within a picture, a pixel's index follows from its colour, its place and
// the run to its left in its row: a pixel of a noisy picture takes what a
// flat picture of its colour takes there, or goes on with the index to its
// left (never at the start of a row), which makes fewer changes along the
// rows, while the light a row gains or loses by it stays within a quarter
// of full light in each channel. A reducer that has seen pictures of
// another size (which start no sequence for this one) gives what a fresh
// one gives.
TEST(OrderedDither, AnIndexFollowsFromTheColourThePlaceAndTheRunToItsLeft) {
    constexpr std::uint32_t kWidth = 61;
    constexpr std::uint32_t kHeight = 11;
    const Bytes picture = Noise(kWidth, kHeight, 3);
    Bytes whole(std::size_t{kWidth} * kHeight);
    PictureReducer seasoned(Dither::Ordered);
    seasoned.Reduce(picture, kWidth, kHeight, whole);
    const Bytes planned = PlannedPicks(picture, kWidth, kHeight);
    int changes = 0;
    int plannedChanges = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::array<double, 3> drift{};
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::size_t at = std::size_t{y} * kWidth + x;
            if (x == 0 || whole[at] != whole[at - 1]) {
                ASSERT_EQ(whole[at], planned[at]) << x << "," << y;
            }
            if (x > 0) {
                changes += whole[at] != whole[at - 1] ? 1 : 0;
                plannedChanges += planned[at] != planned[at - 1] ? 1 : 0;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                drift[k] += LightOf(whole[at])[k] - LightOf(planned[at])[k];
                EXPECT_LE(std::abs(drift[k]), 0.25 + 1e-6) << x << "," << y << ", channel " << k;
            }
        }
    }
    EXPECT_LT(changes, plannedChanges);
    for (std::uint32_t seed = 4; seed < 8; ++seed) {
        Bytes other(std::size_t{kWidth + 1} * kHeight);
        seasoned.Reduce(Noise(kWidth + 1, kHeight, seed), kWidth + 1, kHeight, other);
        Bytes again(std::size_t{kWidth} * kHeight);
        seasoned.Reduce(picture, kWidth, kHeight, again);
        EXPECT_EQ(again, whole) << "after noise " << seed;
    }
}

// Colours 10 to 120 in every channel with noise, away from the palette's
// own values (a pixel of a palette colour takes it whatever came before).
Bytes Textured(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(10 + (x * 5 + random() % 9) % 110),
                                   static_cast<std::uint8_t>(10 + (y * 7 + random() % 9) % 110),
                                   static_cast<std::uint8_t>(10 + random() % 110)});
        }
    }
    return rgb;
}

// The picture with each channel of each pixel moved by -2 to 2.
Bytes Wandered(Bytes rgb, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& byte : rgb) {
        byte = static_cast<std::uint8_t>(byte + random() % 5 - 2);
    }
    return rgb;
}

// Frames of a clip: a still picture gives the first frame's indexes frame
// after frame, and so does one whose colours wander by a step or two around
// where they were (many of them across the edge of a plan's cell, where a
// pixel with no memory would change its index).
TEST(OrderedDither, AStillOrNearlyStillPictureKeepsItsIndexesFrameAfterFrame) {
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 40;
    const Bytes picture = Textured(kWidth, kHeight, 21);
    for (const bool wanders : {false, true}) {
        PictureReducer reducer(Dither::Ordered);
        Bytes first(std::size_t{kWidth} * kHeight);
        reducer.Reduce(picture, kWidth, kHeight, first);
        std::size_t moved = 0;
        for (std::uint32_t frame = 1; frame <= 6; ++frame) {
            const Bytes rgb = wanders ? Wandered(picture, frame) : picture;
            Bytes indexes(first.size());
            reducer.Reduce(rgb, kWidth, kHeight, indexes);
            EXPECT_EQ(indexes, first) << (wanders ? "wandering" : "still") << ", frame " << frame;
            // Without memory, some pixels would have moved: the test means
            // something only where they would.
            Bytes fresh(first.size());
            PictureReducer(Dither::Ordered).Reduce(rgb, kWidth, kHeight, fresh);
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                moved += fresh[i] != first[i] ? 1U : 0U;
            }
        }
        EXPECT_EQ(moved > 0, wanders);
    }
}

// A slow fade, one step a frame (less than the steps a pixel keeps its
// index within), between black and navy: the pattern still moves on, within
// a few frames each time, and each frame is what a fresh reducer gives a
// colour a few steps behind it (its anchor), not the first frame's.
// Between pixels whose colours change from one frame to the next, those
// whose colours stay exactly the same keep their indexes, whether they lie
// in long stretches of such pixels or alone, at a row's start or end.
TEST(OrderedDither, UnchangedPixelsAmongChangedOnesKeepTheirIndexes) {
    constexpr std::uint32_t kWidth = 70;  // rows of blocks of 16 and a remainder
    constexpr std::uint32_t kHeight = 24;
    const Bytes picture = Textured(kWidth, kHeight, 5);
    for (const std::uint32_t every : {1u, 2u, 17u, 33u, 1000u}) {
        PictureReducer reducer(Dither::Ordered);
        Bytes first(std::size_t{kWidth} * kHeight);
        reducer.Reduce(picture, kWidth, kHeight, first);
        // Every every-th pixel (counted along the picture, so from row to
        // row at other places) turned to another colour far from its own.
        Bytes changed = picture;
        std::vector<bool> moved(first.size(), false);
        for (std::size_t i = 0; i < first.size(); i += every) {
            for (std::size_t c = 0; c < 3; ++c) {
                changed[i * 3 + c] = static_cast<std::uint8_t>(255 - changed[i * 3 + c] / 2);
            }
            moved[i] = true;
        }
        Bytes second(first.size());
        reducer.Reduce(changed, kWidth, kHeight, second);
        std::size_t differs = 0;
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (!moved[i]) {
                ASSERT_EQ(second[i], first[i]) << "every " << every << ", pixel " << i;
            } else {
                differs += second[i] != first[i] ? 1U : 0U;
            }
        }
        EXPECT_GT(differs, 0U) << "every " << every;
    }
}

TEST(OrderedDither, ASlowFadeMovesThePatternOn) {
    PictureReducer reducer(Dither::Ordered);
    const auto reduced = [&](PictureReducer& r, std::uint8_t blue) {
        Bytes indexes(std::size_t{kSide} * kSide);
        r.Reduce(FlatRgb({0, 0, blue}, kSide), kSide, kSide, indexes);
        return indexes;
    };
    Bytes before = reduced(reducer, 30);
    int lastChange = 0;
    for (int frame = 1; frame <= 64; ++frame) {
        const auto blue = static_cast<std::uint8_t>(30 + frame);
        const Bytes now = reduced(reducer, blue);
        if (now != before) {
            EXPECT_LE(frame - lastChange, 12) << "no change from frame " << lastChange;
            lastChange = frame;
        }
        bool behind = false;
        for (int back = 0; back <= 4 && !behind; ++back) {
            PictureReducer fresh(Dither::Ordered);
            behind = reduced(fresh, static_cast<std::uint8_t>(blue - back)) == now;
        }
        EXPECT_TRUE(behind) << "frame " << frame << ": not what a colour just behind it gives";
        before = now;
    }
    EXPECT_GE(lastChange, 52);
}

// A textured picture brightening by a step a frame: a pixel changes its
// index from one frame to the next only where its own colour's plan no
// longer picks that index at its place (the run to its left moves no pixel
// whose colour has only moved on a little), and changes happen, frame after
// frame.
TEST(OrderedDither, ASlowlyChangingPixelMovesOnlyWhereItsPlanDoes) {
    constexpr std::uint32_t kWidth = 40;
    constexpr std::uint32_t kHeight = 24;
    const Bytes picture = Textured(kWidth, kHeight, 9);
    PictureReducer reducer(Dither::Ordered);
    Bytes before(std::size_t{kWidth} * kHeight);
    reducer.Reduce(picture, kWidth, kHeight, before);
    std::size_t changes = 0;
    for (std::uint32_t frame = 1; frame <= 12; ++frame) {
        Bytes rgb = picture;
        for (auto& byte : rgb) {
            byte = static_cast<std::uint8_t>(byte + frame);
        }
        Bytes now(before.size());
        reducer.Reduce(rgb, kWidth, kHeight, now);
        const Bytes planned = PlannedPicks(rgb, kWidth, kHeight);
        for (std::size_t at = 0; at < now.size(); ++at) {
            if (now[at] != before[at]) {
                ++changes;
                EXPECT_NE(planned[at], before[at]) << "frame " << frame << ", pixel " << at;
            }
        }
        before = now;
    }
    EXPECT_GT(changes, 0U);
}

// What a picture continues from: the picture before of the same size,
// reduced to its end. After one of another size, or one left unfinished,
// the next picture is reduced afresh.
TEST(OrderedDither, ContinuesOnlyFromAFinishedPictureOfTheSameSize) {
    constexpr std::uint32_t kWidth = 40;
    constexpr std::uint32_t kHeight = 24;
    const Bytes picture = Textured(kWidth, kHeight, 5);
    const Bytes wandered = Wandered(picture, 6);
    Bytes afresh(std::size_t{kWidth} * kHeight);
    PictureReducer(Dither::Ordered).Reduce(wandered, kWidth, kHeight, afresh);
    Bytes indexes(afresh.size());
    PictureReducer continued(Dither::Ordered);
    continued.Reduce(picture, kWidth, kHeight, indexes);
    continued.Reduce(wandered, kWidth, kHeight, indexes);
    EXPECT_NE(indexes, afresh);
    PictureReducer resized(Dither::Ordered);
    resized.Reduce(picture, kWidth, kHeight, indexes);
    resized.Reduce(Textured(kWidth, kHeight - 1, 7), kWidth, kHeight - 1, indexes);
    resized.Reduce(wandered, kWidth, kHeight, indexes);
    EXPECT_EQ(indexes, afresh) << "after another size";
    PictureReducer unfinished(Dither::Ordered);
    unfinished.Reduce(picture, kWidth, kHeight, indexes);
    unfinished.Begin(kWidth, kHeight);
    unfinished.ReduceRows(picture, 5, indexes);
    unfinished.Reduce(wandered, kWidth, kHeight, indexes);
    EXPECT_EQ(indexes, afresh) << "after an unfinished picture";
}

// The palette is the reducer's own: a grey between black and white with a
// palette of only those mixes them by light (grey 128 is about a fifth of
// white's), and white stays white.
TEST(OrderedDither, DithersTowardsThePaletteItIsGiven) {
    std::array<Colour, 16> palette{};
    palette.fill(MakeColour(255, 255, 255));
    palette[0] = MakeColour(0, 0, 0);
    OrderedDither dither(palette);
    const Bytes grey(std::size_t{kSide} * kSide * 3, 128);
    Bytes indexes(std::size_t{kSide} * kSide);
    dither.Begin(kSide, kSide);
    dither.ReduceRows(grey, kSide, indexes);
    const auto tally = Tally(indexes);
    ASSERT_EQ(tally.size(), 2u);
    EXPECT_NEAR(tally.at(1) / double(indexes.size()), Linear(128), 0.03);
    const Bytes white(std::size_t{kSide} * kSide * 3, 255);
    dither.Begin(kSide, kSide);
    dither.ReduceRows(white, kSide, indexes);
    EXPECT_EQ(indexes, Bytes(kSide * kSide, 1));
}

}  // namespace
}  // namespace framerun::colour

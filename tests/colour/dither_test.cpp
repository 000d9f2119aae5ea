// Reducing pictures with and without dithering: without, exactly the rule of
// NearestPaletteIndex; ordered, a fixed pattern by place that a flat colour
// between two palette colours shows; diffusion, the error passed on so that
// an area's average comes close to its colour; palette colours kept always.
#include "framerun/dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framerun/palette.h"

namespace framerun::colour {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Flat(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
           std::uint8_t b) {
    Bytes rgb;
    for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    return rgb;
}

Bytes Reduced(Dither dither, const Bytes& rgb, std::uint32_t width, std::uint32_t height,
              Palette palette = Palette::Format) {
    Bytes indexes(std::size_t{width} * height);
    PictureReducer(dither, palette).Reduce(rgb, width, height, indexes);
    return indexes;
}

TEST(Dither, NamesReadBack) {
    for (const Dither d : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
        EXPECT_EQ(DitherNamed(NameOf(d)), d);
    }
    // The list names every mode once, None first, each with a description
    // of one line.
    std::set<Dither> listed;
    for (const DitherMode& mode : kDitherModes) {
        EXPECT_TRUE(listed.insert(mode.dither).second) << mode.name;
        EXPECT_EQ(DitherNamed(mode.name), mode.dither);
        EXPECT_EQ(NameOf(mode.dither), mode.name);
        EXPECT_FALSE(mode.description.empty()) << mode.name;
        EXPECT_EQ(mode.description.find('\n'), std::string_view::npos) << mode.name;
    }
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(kDitherModes[0].dither, Dither::None);
    EXPECT_EQ(DitherNamed("Ordered"), std::nullopt);
    EXPECT_EQ(DitherNamed(""), std::nullopt);
}

TEST(Dither, TheBayerMatrixHoldsEveryThresholdOnceInEachBlock) {
    for (const std::uint64_t corner : {0u, 8u, 16u}) {
        std::array<int, 64> seen{};
        for (std::uint64_t y = corner; y < corner + 8; ++y) {
            for (std::uint64_t x = corner; x < corner + 8; ++x) {
                ++seen.at(BayerThreshold(x, y));
            }
        }
        for (const int count : seen) {
            EXPECT_EQ(count, 1);
        }
    }
}

TEST(Dither, WithoutDitheringEachPixelTakesItsNearestColour) {
    std::mt19937 random(7);
    constexpr std::uint32_t kWidth = 97;
    constexpr std::uint32_t kHeight = 13;
    Bytes rgb(kWidth * kHeight * 3);
    for (auto& byte : rgb) {
        byte = static_cast<std::uint8_t>(random());
    }
    const Bytes indexes = Reduced(Dither::None, rgb, kWidth, kHeight);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        ASSERT_EQ(indexes[i], NearestPaletteIndex(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) << i;
    }
}

// Between black and navy: navy where the threshold is at or above a cut,
// black below it, the same in every 8 x 8 block, and navy in the share that
// mixes the colour's light (blue 64 is about a quarter of navy's in linear
// light, not a half).
TEST(Dither, OrderedGivesAFlatColourBetweenTwoPaletteColoursTheMatrixPattern) {
    constexpr std::uint32_t kSide = 16;
    const Bytes indexes = Reduced(Dither::Ordered, Flat(kSide, kSide, 0, 0, 64), kSide, kSide);
    int navy = 0;
    for (const std::uint8_t index : indexes) {
        ASSERT_LE(index, 1);
        navy += index;
    }
    EXPECT_GE(navy, kSide * kSide * 13 / 64);
    EXPECT_LE(navy, kSide * kSide * 17 / 64);
    const int cut = 64 - navy / 4;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const std::uint8_t want = BayerThreshold(x, y) >= cut ? 1 : 0;
            ASSERT_EQ(indexes[y * kSide + x], want) << x << "," << y;
        }
    }
}

TEST(Dither, PaletteColoursAreKeptWhateverTheDithering) {
    for (const Dither d : {Dither::Ordered, Dither::Diffusion}) {
        for (std::size_t i = 0; i < SystemPalette16.size(); ++i) {
            const Colour c = SystemPalette16[i];
            const Bytes indexes = Reduced(d, Flat(9, 9, RedOf(c), GreenOf(c), BlueOf(c)), 9, 9);
            EXPECT_EQ(indexes, Bytes(81, static_cast<std::uint8_t>(i))) << NameOf(d) << " " << i;
        }
    }
}

double LinearOf(std::uint8_t byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The mean light of the palette colours of indexes in each channel, over
// the pixels of the rectangle [x0, x1) x [y0, y1) of a picture width wide.
std::array<double, 3> MeanLight(const Bytes& indexes, std::uint32_t width, std::uint32_t x0,
                                std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    std::array<double, 3> sum{};
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            const Colour c = SystemPalette16[indexes[std::size_t{y} * width + x]];
            sum[0] += LinearOf(RedOf(c));
            sum[1] += LinearOf(GreenOf(c));
            sum[2] += LinearOf(BlueOf(c));
        }
    }
    const auto n = static_cast<double>(std::uint64_t{x1 - x0} * (y1 - y0));
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// A flat grey between grey (128) and silver (192), an orange (red and yellow
// by halves in sRGB), a blue, a dark and a pale colour: the mean light of the
// colours chosen comes close to the colour's in every channel, where the
// nearest colour alone misses it, and so does an error carried in sRGB
// values (the grey's mix of grey and silver by halves is 0.02 too light).
TEST(Dither, DiffusionKeepsAnAreasMeanLightCloseToItsColour) {
    constexpr std::uint32_t kSide = 64;
    const struct {
        std::uint8_t r, g, b;
    } colours[] = {{160, 160, 160}, {255, 128, 0}, {40, 90, 200}, {30, 20, 10}, {230, 210, 250}};
    for (const auto& c : colours) {
        const Bytes indexes =
            Reduced(Dither::Diffusion, Flat(kSide, kSide, c.r, c.g, c.b), kSide, kSide);
        // Away from the edges, where the error that leaves the picture is
        // lost.
        const std::array<double, 3> mean = MeanLight(indexes, kSide, 4, kSide - 4, 4, kSide - 4);
        const double within = 0.01;
        const std::string colour =
            std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        EXPECT_NEAR(mean[0], LinearOf(c.r), within) << colour;
        EXPECT_NEAR(mean[1], LinearOf(c.g), within) << colour;
        EXPECT_NEAR(mean[2], LinearOf(c.b), within) << colour;
    }
}

// A picture taken in bands, top to bottom, gives what it gives whole: the
// matrix by the rows' places in the picture, and the error diffusion carries
// passed on from band to band; so does the next frame, which diffusion
// continues from the first. A gradient with noise, then the same with
// part of it changed, in bands of one row, of a few and of uneven heights.
TEST(Dither, BandsOfAnyHeightsGiveTheWholePicturesIndexes) {
    constexpr std::uint32_t kWidth = 37;
    constexpr std::uint32_t kHeight = 29;
    std::mt19937 random(11);
    Bytes rgb;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto noise = static_cast<std::uint8_t>(random() % 24);
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(x * 6 + noise), static_cast<std::uint8_t>(y * 8),
                        static_cast<std::uint8_t>(90 + noise)});
        }
    }
    Bytes next = rgb;
    for (std::size_t at = next.size() / 3; at < next.size() / 2; ++at) {
        next[at] = static_cast<std::uint8_t>(next[at] + random() % 5);
    }
    const std::vector<std::vector<std::uint32_t>> bandings = {
        std::vector<std::uint32_t>(kHeight, 1), {8, 8, 8, 5}, {3, 1, 10, 2, 13}};
    const auto inBands = [&](PictureReducer& reducer, const Bytes& picture,
                             const std::vector<std::uint32_t>& heights) {
        reducer.Begin(kWidth, kHeight);
        Bytes indexes;
        std::uint32_t done = 0;
        for (const std::uint32_t rows : heights) {
            Bytes band(std::size_t{kWidth} * rows);
            reducer.ReduceRows(std::span(picture).subspan(std::size_t{done} * kWidth * 3), rows,
                               band);
            indexes.insert(indexes.end(), band.begin(), band.end());
            done += rows;
        }
        EXPECT_EQ(done, kHeight);
        return indexes;
    };
    for (const Dither d : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
        PictureReducer wholly(d);
        Bytes whole(std::size_t{kWidth} * kHeight);
        Bytes wholeNext(whole.size());
        wholly.Reduce(rgb, kWidth, kHeight, whole);
        wholly.Reduce(next, kWidth, kHeight, wholeNext);
        for (const auto& heights : bandings) {
            PictureReducer reducer(d);
            EXPECT_EQ(inBands(reducer, rgb, heights), whole)
                << NameOf(d) << ", bands of " << heights[0] << " rows first";
            EXPECT_EQ(inBands(reducer, next, heights), wholeNext)
                << NameOf(d) << ", the next frame, bands of " << heights[0] << " rows first";
        }
    }
}

// The rows of a picture at or above 2^18 pixels may be shared among
// threads: one thread or four give the same indexes, whole or in bands of
// uneven heights, frame after frame of a clip whose frames change by a few
// steps (kept indexes) and by more (chosen afresh) in places.
TEST(Dither, TheThreadCountChangesNoIndex) {
    constexpr std::uint32_t kWidth = 643;
    constexpr std::uint32_t kHeight = 411;
    std::mt19937 random(17);
    std::vector<Bytes> frames(1);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto noise = static_cast<std::uint8_t>(random() % 32);
            frames[0].insert(frames[0].end(), {static_cast<std::uint8_t>(x * 255 / kWidth),
                                               static_cast<std::uint8_t>(y * 255 / kHeight),
                                               static_cast<std::uint8_t>(100 + noise)});
        }
    }
    for (std::uint32_t frame = 1; frame < 4; ++frame) {
        Bytes next = frames.back();
        for (auto& byte : next) {
            byte = static_cast<std::uint8_t>(byte + random() % (frame == 2 ? 40 : 5));
        }
        frames.push_back(std::move(next));
    }
    const auto reduce = [&](PictureReducer& reducer, const Bytes& rgb, std::uint32_t band) {
        Bytes indexes(std::size_t{kWidth} * kHeight);
        reducer.Begin(kWidth, kHeight);
        for (std::uint32_t done = 0; done < kHeight;) {
            const std::uint32_t rows = std::min(band + done % 7, kHeight - done);
            const std::size_t at = std::size_t{done} * kWidth;
            reducer.ReduceRows(std::span(rgb).subspan(at * 3), rows,
                               std::span(indexes).subspan(at));
            done += rows;
        }
        return indexes;
    };
    for (const DitherMode& mode : kDitherModes) {
        for (const std::uint32_t band : {kHeight, 57u}) {
            PictureReducer one(mode.dither, Palette::Format, 1);
            PictureReducer four(mode.dither, Palette::Format, 4);
            for (std::size_t frame = 0; frame < frames.size(); ++frame) {
                ASSERT_EQ(reduce(four, frames[frame], band), reduce(one, frames[frame], band))
                    << mode.name << ", bands of " << band << " rows, frame " << frame;
            }
        }
    }
}

// Frames of a clip reduced in turn by one reducer, whole or in bands of
// rows: what diffusion carries from frame to frame.
class FrameSequence {
  public:
    FrameSequence(std::uint32_t width, std::uint32_t height)
        : width_(width), height_(height), reducer_(Dither::Diffusion) {}

    Bytes Next(const Bytes& rgb) {
        Bytes indexes(std::size_t{width_} * height_);
        reducer_.Reduce(rgb, width_, height_, indexes);
        return indexes;
    }

  private:
    std::uint32_t width_;
    std::uint32_t height_;
    PictureReducer reducer_;
};

// A still gradient with noise, 96 x 60: red across, green down, blue
// noisy.
constexpr std::uint32_t kGradientWidth = 96;
constexpr std::uint32_t kGradientHeight = 60;

Bytes NoisyGradient(std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes rgb;
    for (std::uint32_t y = 0; y < kGradientHeight; ++y) {
        for (std::uint32_t x = 0; x < kGradientWidth; ++x) {
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(20 + x * 2),
                                   static_cast<std::uint8_t>(30 + y * 3),
                                   static_cast<std::uint8_t>(100 + random() % 40)});
        }
    }
    return rgb;
}

// The gradient with a 10 x 8 patch of orange whose corner is at (x, y).
Bytes WithPatch(Bytes rgb, std::uint32_t x0, std::uint32_t y0) {
    for (std::uint32_t y = y0; y < y0 + 8; ++y) {
        for (std::uint32_t x = x0; x < x0 + 10; ++x) {
            const std::size_t at = (std::size_t{y} * kGradientWidth + x) * 3;
            rgb[at] = 250;
            rgb[at + 1] = 140;
            rgb[at + 2] = 20;
        }
    }
    return rgb;
}

// A still picture gives the same indexes frame after frame: a gradient, a
// flat colour between palette colours and a picture of random colours.
TEST(Dither, DiffusionGivesAStillPictureTheSameIndexesFrameAfterFrame) {
    std::mt19937 random(3);
    Bytes noise(std::size_t{kGradientWidth} * kGradientHeight * 3);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    const struct {
        const char* name;
        Bytes rgb;
    } pictures[] = {
        {"gradient", NoisyGradient(5)},
        {"flat", Flat(kGradientWidth, kGradientHeight, 160, 100, 60)},
        {"noise", noise},
    };
    for (const auto& picture : pictures) {
        FrameSequence frames(kGradientWidth, kGradientHeight);
        const Bytes first = frames.Next(picture.rgb);
        for (int frame = 1; frame < 4; ++frame) {
            EXPECT_EQ(frames.Next(picture.rgb), first) << picture.name << ", frame " << frame;
        }
    }
}

// A small patch moving over a still gradient: the pixels it never covers
// keep their indexes from frame to frame, where diffusion without memory
// changes every pixel that the error from the patch reaches.
TEST(Dither, DiffusionKeepsTheIndexesAroundAMovingPatch) {
    const Bytes still = NoisyGradient(9);
    FrameSequence frames(kGradientWidth, kGradientHeight);
    Bytes before = frames.Next(WithPatch(still, 10, 20));
    std::size_t changed = 0;
    std::size_t outside = 0;
    for (std::uint32_t step = 1; step <= 8; ++step) {
        const std::uint32_t x0 = 10 + 4 * step;
        const Bytes now = frames.Next(WithPatch(still, x0, 20));
        for (std::uint32_t y = 0; y < kGradientHeight; ++y) {
            for (std::uint32_t x = 0; x < kGradientWidth; ++x) {
                // Outside the patch of this frame and of the one before.
                if (y >= 20 && y < 28 && x + 4 >= x0 && x < x0 + 10) {
                    continue;
                }
                const std::size_t at = std::size_t{y} * kGradientWidth + x;
                ++outside;
                changed += now[at] != before[at] ? 1U : 0U;
            }
        }
        before = now;
    }
    EXPECT_LE(static_cast<double>(changed), 0.002 * static_cast<double>(outside))
        << changed << " of " << outside << " pixels changed";
}

// A slow fade, the source rising by one step a frame (less than the
// tolerance a pixel keeps its index within): the indexes still change
// within a few frames, and the area's mean light follows the source
// instead of staying with the first frame's.
TEST(Dither, DiffusionFollowsASlowFade) {
    constexpr std::uint32_t kSide = 48;
    FrameSequence frames(kSide, kSide);
    const Bytes first = frames.Next(Flat(kSide, kSide, 100, 100, 100));
    Bytes before = first;
    int lastChange = 0;
    for (int frame = 1; frame <= 40; ++frame) {
        const auto level = static_cast<std::uint8_t>(100 + frame);
        const Bytes now = frames.Next(Flat(kSide, kSide, level, level, level));
        if (now != before) {
            EXPECT_LE(frame - lastChange, 6) << "no change from frame " << lastChange;
            lastChange = frame;
        }
        const std::array<double, 3> mean = MeanLight(now, kSide, 4, kSide - 4, 4, kSide - 4);
        for (const double light : mean) {
            EXPECT_NEAR(light, LinearOf(level), 0.012) << "frame " << frame;
        }
        before = now;
    }
    EXPECT_GE(lastChange, 35);
}

// What a picture continues from: the picture before of the same size,
// reduced to its end. One of another size, or one left unfinished, leaves
// nothing to continue, and the next picture is reduced afresh.
TEST(Dither, DiffusionContinuesOnlyFromAFinishedPictureOfTheSameSize) {
    const Bytes picture = NoisyGradient(13);
    const Bytes moved = WithPatch(picture, 40, 30);
    const Bytes afresh = Reduced(Dither::Diffusion, moved, kGradientWidth, kGradientHeight);
    const Bytes other = Flat(kGradientWidth, kGradientHeight - 1, 90, 20, 200);
    Bytes indexes(std::size_t{kGradientWidth} * kGradientHeight);
    // Continued from the picture: not what a fresh reducer gives.
    PictureReducer continued(Dither::Diffusion);
    continued.Reduce(picture, kGradientWidth, kGradientHeight, indexes);
    continued.Reduce(moved, kGradientWidth, kGradientHeight, indexes);
    EXPECT_NE(indexes, afresh);
    // After a picture of another size.
    PictureReducer resized(Dither::Diffusion);
    resized.Reduce(picture, kGradientWidth, kGradientHeight, indexes);
    resized.Reduce(other, kGradientWidth, kGradientHeight - 1, indexes);
    resized.Reduce(moved, kGradientWidth, kGradientHeight, indexes);
    EXPECT_EQ(indexes, afresh) << "after another size";
    // After a picture of which only some rows were reduced.
    PictureReducer unfinished(Dither::Diffusion);
    unfinished.Reduce(picture, kGradientWidth, kGradientHeight, indexes);
    unfinished.Begin(kGradientWidth, kGradientHeight);
    unfinished.ReduceRows(picture, 5, indexes);
    unfinished.Reduce(moved, kGradientWidth, kGradientHeight, indexes);
    EXPECT_EQ(indexes, afresh) << "after an unfinished picture";
}

// The frames of a clip large enough for its rows to be shared among
// threads, reduced by one reducer of each thread count, whole and in bands
// of uneven heights (one row, which one thread takes, a few, many): every
// frame's indexes are those of one thread, the anchors carried from frame
// to frame too. The frames: a noisy gradient, an orange patch moving over
// it, then the whole a step lighter (most pixels keep their anchors' index).
TEST(Dither, DiffusionIndexesDoNotDependOnTheThreadCount) {
    constexpr std::uint32_t kWidth = 640;
    constexpr std::uint32_t kHeight = 416;  // 266240 pixels, at least 2^18
    std::mt19937 random(17);
    Bytes still;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            still.insert(still.end(), {static_cast<std::uint8_t>(x * 255 / kWidth),
                                       static_cast<std::uint8_t>(y * 255 / kHeight),
                                       static_cast<std::uint8_t>(60 + random() % 64)});
        }
    }
    const auto withPatch = [&](std::uint32_t x0, std::uint32_t y0) {
        Bytes rgb = still;
        for (std::uint32_t y = y0; y < y0 + 90; ++y) {
            for (std::uint32_t x = x0; x < x0 + 120; ++x) {
                const std::size_t at = (std::size_t{y} * kWidth + x) * 3;
                rgb[at] = 250;
                rgb[at + 1] = 140;
                rgb[at + 2] = 20;
            }
        }
        return rgb;
    };
    Bytes lighter = still;
    for (auto& byte : lighter) {
        byte = static_cast<std::uint8_t>(std::min(byte + 1, 255));
    }
    const std::vector<Bytes> clip = {still, withPatch(100, 50), withPatch(130, 60), lighter};
    const auto reduceClip = [&](unsigned threads, const std::vector<std::uint32_t>& heights) {
        PictureReducer reducer(Dither::Diffusion, Palette::Format, threads);
        std::vector<Bytes> frames;
        for (const Bytes& rgb : clip) {
            reducer.Begin(kWidth, kHeight);
            Bytes indexes(std::size_t{kWidth} * kHeight);
            std::uint32_t done = 0;
            for (std::size_t band = 0; done < kHeight; ++band) {
                const std::uint32_t rows = std::min(heights[band % heights.size()], kHeight - done);
                const std::size_t from = std::size_t{done} * kWidth;
                reducer.ReduceRows(std::span(rgb).subspan(from * 3), rows,
                                   std::span(indexes).subspan(from));
                done += rows;
            }
            frames.push_back(std::move(indexes));
        }
        return frames;
    };
    const std::vector<Bytes> alone = reduceClip(1, {kHeight});
    ASSERT_NE(alone[1], alone[0]);
    const std::vector<std::vector<std::uint32_t>> bandings = {{kHeight}, {1, 5, 64, 100}, {37}};
    for (const unsigned threads : {2U, 4U, 7U}) {
        for (const auto& heights : bandings) {
            const std::vector<Bytes> shared = reduceClip(threads, heights);
            for (std::size_t frame = 0; frame < clip.size(); ++frame) {
                EXPECT_EQ(shared[frame], alone[frame])
                    << threads << " threads, bands of " << heights[0] << " rows first, frame "
                    << frame;
            }
        }
    }
}

TEST(Dither, TooFewBytesAreRefused) {
    Bytes indexes(4);
    EXPECT_THROW(PictureReducer(Dither::None).Reduce(Bytes(11), 2, 2, indexes),
                 std::invalid_argument);
    PictureReducer reducer(Dither::Diffusion);
    reducer.Begin(2, 3);
    EXPECT_THROW(reducer.ReduceRows(Bytes(12), 3, indexes), std::invalid_argument);
    EXPECT_THROW(reducer.ReduceRows(Bytes(18), 3, indexes), std::invalid_argument);
    // Rows past the picture's height, whatever the dithering.
    for (const Dither d : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
        PictureReducer past(d);
        Bytes four(4);
        past.Begin(2, 3);
        past.ReduceRows(Bytes(12), 2, four);
        EXPECT_THROW(past.ReduceRows(Bytes(12), 2, four), std::invalid_argument) << NameOf(d);
    }
}

// The palette chosen is the one every mode reduces to: without dithering
// each pixel gets its nearest colour there; dithering keeps that palette's
// own colours and not the other's; and diffusion carries the error of the
// colours it chose there, so that an area's average stays its colour.
TEST(Dither, EveryModeReducesToTheChosenPalette) {
    std::mt19937 random(11);
    constexpr std::uint32_t kWidth = 61;
    constexpr std::uint32_t kHeight = 7;
    Bytes noise(kWidth * kHeight * 3);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (const PaletteChoice& choice : kPalettes) {
        SCOPED_TRACE(choice.name);
        const std::array<Colour, 16>& colours = PaletteColours(choice.palette);
        const Bytes nearest = Reduced(Dither::None, noise, kWidth, kHeight, choice.palette);
        for (std::size_t i = 0; i < nearest.size(); ++i) {
            ASSERT_EQ(nearest[i], NearestPaletteIndex(noise[3 * i], noise[3 * i + 1],
                                                      noise[3 * i + 2], choice.palette))
                << i;
        }
        for (const Dither d : {Dither::Ordered, Dither::Diffusion}) {
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const Colour c = colours[i];
                const Bytes indexes =
                    Reduced(d, Flat(9, 9, RedOf(c), GreenOf(c), BlueOf(c)), 9, 9, choice.palette);
                EXPECT_EQ(indexes, Bytes(81, static_cast<std::uint8_t>(i)))
                    << NameOf(d) << " " << i;
            }
        }
        constexpr std::uint32_t kSide = 64;
        const Bytes grey = Reduced(Dither::Diffusion, Flat(kSide, kSide, 128, 128, 128), kSide,
                                   kSide, choice.palette);
        // Diffusion mixes light: the mean of the colours' linear light is
        // grey 128's, whichever palette it is dithered towards.
        const auto linear = [](double v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        double sum = 0;
        for (const std::uint8_t index : grey) {
            sum += linear(RedOf(colours[index])) + linear(GreenOf(colours[index])) +
                   linear(BlueOf(colours[index]));
        }
        EXPECT_NEAR(sum / (3.0 * kSide * kSide), linear(128), 0.01);
    }
    // Brown is no colour of the format's: dithered there, it is not kept.
    EXPECT_NE(Reduced(Dither::Ordered, Flat(8, 8, 0xAA, 0x55, 0), 8, 8), Bytes(64, 6));
    // Under RGBI, a flat grey 128 lies between dark and light grey.
    const Bytes rgbiGrey =
        Reduced(Dither::Diffusion, Flat(16, 16, 128, 128, 128), 16, 16, Palette::Rgbi);
    EXPECT_EQ(std::set<std::uint8_t>(rgbiGrey.begin(), rgbiGrey.end()),
              (std::set<std::uint8_t>{7, 8}));
}

}  // namespace
}  // namespace framerun::colour

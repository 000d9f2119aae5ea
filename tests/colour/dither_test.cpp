// Reducing pictures with and without dithering: without, exactly the rule of
// NearestPaletteIndex; ordered, a fixed pattern by place that a flat colour
// between two palette colours shows; diffusion, the error passed on so that
// an area's average comes close to its colour; palette colours kept always.
#include "framerun/dither.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <span>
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

// A flat grey between grey (128) and silver (192), an orange (red and yellow
// by halves) and a blue: the average of the colours chosen comes close to
// the colour, where the nearest colour alone misses it.
TEST(Dither, DiffusionKeepsAnAreasAverageCloseToItsColour) {
    constexpr std::uint32_t kSide = 64;
    const struct {
        std::uint8_t r, g, b;
    } colours[] = {{160, 160, 160}, {255, 128, 0}, {40, 90, 200}};
    for (const auto& c : colours) {
        for (const Dither d : {Dither::Diffusion}) {
            const Bytes indexes = Reduced(d, Flat(kSide, kSide, c.r, c.g, c.b), kSide, kSide);
            double sum[3] = {};
            for (const std::uint8_t index : indexes) {
                sum[0] += RedOf(SystemPalette16[index]);
                sum[1] += GreenOf(SystemPalette16[index]);
                sum[2] += BlueOf(SystemPalette16[index]);
            }
            const double n = kSide * kSide;
            const double within = 8;
            EXPECT_NEAR(sum[0] / n, c.r, within) << NameOf(d);
            EXPECT_NEAR(sum[1] / n, c.g, within) << NameOf(d);
            EXPECT_NEAR(sum[2] / n, c.b, within) << NameOf(d);
        }
    }
}

// A picture taken in bands, top to bottom, gives what it gives whole: the
// matrix by the rows' places in the picture, and the error diffusion carries
// passed on from band to band. A gradient with noise, in bands of one row,
// of a few and of uneven heights.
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
    const std::vector<std::vector<std::uint32_t>> bandings = {
        std::vector<std::uint32_t>(kHeight, 1), {8, 8, 8, 5}, {3, 1, 10, 2, 13}};
    for (const Dither d : {Dither::None, Dither::Ordered, Dither::Diffusion}) {
        const Bytes whole = Reduced(d, rgb, kWidth, kHeight);
        for (const auto& heights : bandings) {
            PictureReducer reducer(d);
            reducer.Begin(kWidth);
            Bytes indexes;
            std::uint32_t done = 0;
            for (const std::uint32_t rows : heights) {
                Bytes band(std::size_t{kWidth} * rows);
                reducer.ReduceRows(std::span(rgb).subspan(std::size_t{done} * kWidth * 3), rows,
                                   band);
                indexes.insert(indexes.end(), band.begin(), band.end());
                done += rows;
            }
            ASSERT_EQ(done, kHeight);
            EXPECT_EQ(indexes, whole) << NameOf(d) << ", bands of " << heights[0] << " rows first";
        }
    }
}

TEST(Dither, TooFewBytesAreRefused) {
    Bytes indexes(4);
    EXPECT_THROW(PictureReducer(Dither::None).Reduce(Bytes(11), 2, 2, indexes),
                 std::invalid_argument);
    PictureReducer reducer(Dither::Diffusion);
    reducer.Begin(2);
    EXPECT_THROW(reducer.ReduceRows(Bytes(12), 3, indexes), std::invalid_argument);
    EXPECT_THROW(reducer.ReduceRows(Bytes(18), 3, indexes), std::invalid_argument);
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
        double sum = 0;
        for (const std::uint8_t index : grey) {
            sum += RedOf(colours[index]) + GreenOf(colours[index]) + BlueOf(colours[index]);
        }
        EXPECT_NEAR(sum / (3.0 * kSide * kSide), 128, 4);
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

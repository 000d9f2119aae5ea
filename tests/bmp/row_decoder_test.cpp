// Decoding the stored rows of uncompressed pictures: every header kind, bit
// count, orientation and mask layout pixel for pixel, and pixel data cut
// short at every byte.
#include "conversion/bmp/row_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "reference/tbitmap.h"

namespace framerun {

using bmp::BmpInfo;
using bmp::BmpRowDecoder;
using bmp::KeyChanges;
using bmp::ValueMap;
using colour::Colour;

using namespace reference;
namespace {

using namespace bmptest;

class UncompressedRows : public ::testing::TestWithParam<Variant> {};

TEST_P(UncompressedRows, LoadsEveryPixelAsWritten) {
    const Variant& v = GetParam();
    TBitmap bitmap;
    bitmap.LoadFromBytes(v.file);
    ASSERT_EQ(bitmap.Width(), v.width);
    ASSERT_EQ(bitmap.Height(), v.height);
    EXPECT_EQ(LoadedColours(bitmap), v.expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, UncompressedRows, ::testing::ValuesIn(UncompressedVariants()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Pixel data cut short: the missing pixels have value 0, so in a bottom-up
// file the top rows go first

struct CutCase {
    std::string name;
    int bits;
    bool topDown;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutPixelsTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutPixelsTest, MissingPixelsHaveValueZeroAtEveryCut) {
    const CutCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.bits * 10 + c.topDown));
    constexpr int width = 5;
    constexpr int height = 4;
    BmpFields f;
    f.width = width;
    f.height = c.topDown ? -height : height;
    f.bitCount = static_cast<std::uint16_t>(c.bits);
    if (c.bits <= 8) {
        f.table = RandomColours(random, std::size_t{1} << c.bits);
    }
    std::vector<std::uint32_t> values(width * height);
    for (auto& value : values) {
        // Never 0, so that a value read where there is no data shows.
        do {
            value = random() & (c.bits == 32 ? 0xFFFFFFFF : (1u << c.bits) - 1);
        } while (value == 0);
    }
    f.pixels = PackRows(values, width, height, c.bits, c.topDown);
    const Bytes full = WriteBmp(f);
    const std::size_t start = bmptest::PixelStart(f);
    const std::size_t stride = f.pixels.size() / height;
    const auto colourOf = [&](std::uint32_t value) {
        if (c.bits <= 8) {
            return f.table[value];
        }
        if (c.bits == 16) {
            return FromMasks(value, 0x7C00, 0x03E0, 0x001F);
        }
        return FromMasks(value, 0xFF0000, 0x00FF00, 0x0000FF);
    };
    for (std::size_t have = 0; have <= f.pixels.size(); ++have) {
        std::vector<Colour> want;
        for (int y = 0; y < height; ++y) {
            const std::size_t stored = static_cast<std::size_t>(c.topDown ? y : height - 1 - y);
            for (int x = 0; x < width; ++x) {
                // The pixel is there when the data holds its last byte.
                const std::size_t end =
                    stored * stride + (static_cast<std::size_t>(x + 1) * c.bits + 7) / 8;
                want.push_back(colourOf(end <= have ? values[y * width + x] : 0));
            }
        }
        TBitmap bitmap;
        bitmap.LoadFromBytes(Cut(full, start + have));
        EXPECT_EQ(LoadedColours(bitmap), want) << have << " bytes of pixel data";
        std::vector<Colour> reduced;
        for (const Colour colour : want) {
            reduced.push_back(c.bits == 4 ? colour : Reduced(colour));
        }
        bitmap.SetPixelFormat(pf4bit);
        EXPECT_EQ(LoadedColours(bitmap), reduced) << have << " bytes of pixel data";
    }
}

INSTANTIATE_TEST_SUITE_P(CutShort, CutPixelsTest,
                         ::testing::ValuesIn(std::vector<CutCase>{
                             {"bits1_bottom_up", 1, false},
                             {"bits4_bottom_up", 4, false},
                             {"bits8_bottom_up", 8, false},
                             {"bits8_top_down", 8, true},
                             {"bits16_bottom_up", 16, false},
                             {"bits24_bottom_up", 24, false},
                             {"bits24_top_down", 24, true},
                             {"bits32_bottom_up", 32, false},
                         }),
                         [](const auto& row) { return row.param.name; });

}  // namespace
// ---------------------------------------------------------------------------
// Rows decoded as the places where their key changes: the same keys as pixel
// by pixel, for every kind that is decoded that way, at widths around the
// 64-byte blocks the changes are found in, and cut short anywhere.

struct ChangeCase {
    std::string name;
    int bits;
    std::uint32_t red, green, blue;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeChangesTest : public ::testing::TestWithParam<ChangeCase> {};

// A row of runs of random length, of colours from a small set (often
// repeated, as in frames) or any colour.
std::vector<std::uint8_t> RowOfRuns(std::size_t bytes, std::size_t pixelBytes,
                                    std::mt19937& random) {
    std::vector<std::uint8_t> row(bytes);
    std::vector<std::uint8_t> pixel(pixelBytes);
    const std::uint8_t few[4][4] = {
        {0, 0, 0, 0}, {0x40, 0, 0, 9}, {0xC0, 0xC0, 0xC0, 0}, {7, 7, 7, 7}};
    for (std::size_t at = 0; at < bytes;) {
        const std::size_t run = 1 + random() % 12;
        const bool any = random() % 2 == 0;
        for (std::size_t k = 0; k < pixelBytes; ++k) {
            pixel[k] = any ? static_cast<std::uint8_t>(random()) : few[random() % 4][k % 4];
        }
        for (std::size_t r = 0; r < run; ++r) {
            for (std::size_t k = 0; k < pixelBytes && at < bytes; ++k) {
                row[at++] = pixel[k];
            }
        }
    }
    return row;
}

TEST_P(DecodeChangesTest, GivesTheKeysOfDecode) {
    const ChangeCase& c = GetParam();
    BmpInfo info;
    info.bitCount = c.bits;
    info.redMask = c.red;
    info.greenMask = c.green;
    info.blueMask = c.blue;
    ValueMap map{};
    for (std::size_t v = 0; v < map.size(); ++v) {
        map[v] = static_cast<std::uint8_t>((v * 7 + v / 16) % 16);  // shared keys too
    }
    const auto make = [&] { return c.bits <= 8 ? BmpRowDecoder(info, map) : BmpRowDecoder(info); };
    BmpRowDecoder pixelByPixel = make();
    BmpRowDecoder byChanges = make();  // one for every row: what it learns carries over
    ASSERT_TRUE(byChanges.DecodesChanges());
    // Pixels of less than a byte change with their bytes, in runs of bytes.
    const std::size_t pixelBytes = static_cast<std::size_t>(std::max(1, c.bits / 8));
    const auto bytesOf = [&](std::size_t pixels) {
        return (pixels * static_cast<std::size_t>(c.bits) + 7) / 8;
    };
    std::mt19937 random(static_cast<std::uint32_t>(c.bits));
    KeyChanges changes;
    for (const std::size_t width : {1u, 2u, 3u, 21u, 22u, 23u, 63u, 64u, 65u, 100u, 333u}) {
        const std::size_t stride = (bytesOf(width) + 3) / 4 * 4;
        for (const std::size_t cut : {stride, bytesOf(width), bytesOf(width) - 1,
                                      bytesOf(width) / 2, std::size_t{1}, std::size_t{0}}) {
            for (int round = 0; round < 4; ++round) {
                const auto bytes = RowOfRuns(stride, pixelBytes, random);
                const auto given = std::span(bytes).first(cut);
                std::vector<std::uint8_t> want(width, 0xEE);
                pixelByPixel.Decode(given, want);
                byChanges.DecodeChanges(given, width, changes);
                ASSERT_EQ(changes.width, width);
                std::vector<std::uint8_t> got;
                std::uint8_t key = changes.first;
                std::size_t from = 0;
                for (std::size_t k = 0; k <= changes.count; ++k) {
                    const std::size_t to = k < changes.count ? changes.at[k] : width;
                    ASSERT_GT(to, from) << "change " << k << " not after the one before";
                    got.insert(got.end(), to - from, key);
                    if (k < changes.count) {
                        ASSERT_NE(changes.key[k], key) << "change " << k << " keeps the key";
                        key = changes.key[k];
                    }
                    from = to;
                }
                ASSERT_EQ(got, want) << "width " << width << ", " << cut << " bytes";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeChangesTest,
                         ::testing::Values(ChangeCase{"Bits1", 1, 0, 0, 0},
                                           ChangeCase{"Bits2", 2, 0, 0, 0},
                                           ChangeCase{"Bits4", 4, 0, 0, 0},
                                           ChangeCase{"Bits8", 8, 0, 0, 0},
                                           ChangeCase{"Rgb565", 16, 0xF800, 0x07E0, 0x001F},
                                           ChangeCase{"Rgb555", 16, 0x7C00, 0x03E0, 0x001F},
                                           ChangeCase{"Bgr24", 24, 0xFF0000, 0x00FF00, 0x0000FF},
                                           ChangeCase{"Bgr32", 32, 0xFF0000, 0x00FF00, 0x0000FF}),
                         [](const auto& row) { return row.param.name; });

}  // namespace framerun

// Decoding the stored rows of uncompressed pictures: every header kind, bit
// count, orientation and mask layout pixel for pixel, and rows decoded as
// the places where their key changes.
#include "conversion/bmp/row_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "conversion/bmp/header.h"
#include "conversion/colour/reduction.h"
#include "framerun/byte_source.h"

namespace framerun {

using bmp::BmpInfo;
using bmp::BmpRowDecoder;
using bmp::KeyChanges;
using bmp::ValueMap;
using colour::Colour;

namespace {

using namespace bmptest;

// Every uncompressed variant decoded row by row: a colour-table picture's
// values are entries of its table, a direct picture's are the indexes of
// the nearest palette colours.
TEST(BmpRowDecoder, DecodesEveryVariantPixelForPixel) {
    for (const Variant& v : UncompressedVariants()) {
        SCOPED_TRACE(v.name);
        SpanSource source(v.file);
        const BmpInfo info = bmp::ReadBmpInfo(source);
        ASSERT_EQ(info.width, v.width);
        ASSERT_EQ(info.height, v.height);
        const bool table = info.bitCount <= 8;
        BmpRowDecoder decoder =
            table ? BmpRowDecoder(info, bmp::IdentityMap()) : BmpRowDecoder(info);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(info.width));
        std::vector<Colour> got;
        for (std::uint64_t y = 0; y < static_cast<std::uint64_t>(info.height); ++y) {
            const std::uint64_t at = info.pixelOffset + info.StoredRow(y) * info.RowStride();
            decoder.Decode(std::span(v.file).subspan(static_cast<std::size_t>(at),
                                                     static_cast<std::size_t>(info.RowStride())),
                           row);
            for (const std::uint8_t value : row) {
                got.push_back(table ? info.table[value] : colour::SystemPalette16[value]);
            }
        }
        std::vector<Colour> want = v.expected;
        if (!table) {
            for (Colour& c : want) {
                c = Reduced(c);
            }
        }
        EXPECT_EQ(got, want);
    }
}

}  // namespace
// ---------------------------------------------------------------------------
// Rows decoded as the places where their key changes: the same keys as pixel
// by pixel, for every kind that is decoded that way, at widths around the
// 64-byte blocks the changes are found in, and cut short anywhere; pixels
// with an alpha mask laid on a background too.

struct ChangeCase {
    std::string name;
    int bits;
    std::uint32_t red, green, blue;
    std::uint32_t alpha = 0;  // with an alpha mask: laid on navy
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
            // The row of the table is drawn again for each byte, so one pixel can mix several
            // rows. In 32-bit pixels neighbours may differ only in the fourth byte, which the
            // masks leave out: the bytes change but the colour does not.
            pixel[k] = any ? static_cast<std::uint8_t>(random()) : few[random() % 4][k % 4];
        }
        for (std::size_t r = 0; r < run; ++r) {
            // The check on the length also stops inside a pixel, as when a 24-bit row of 4 bytes
            // holds one pixel and one byte of padding.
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
    info.alphaMask = c.alpha;
    const std::optional<Colour> background =
        c.alpha != 0 ? std::optional<Colour>(colour::SystemPalette16[1]) : std::nullopt;
    ValueMap map{};
    for (std::size_t v = 0; v < map.size(); ++v) {
        map[v] = static_cast<std::uint8_t>((v * 7 + v / 16) % 16);  // shared keys too
    }
    const auto make = [&] {
        return c.bits <= 8 ? BmpRowDecoder(info, map)
                           : BmpRowDecoder(info, colour::Palette::Format, background);
    };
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

INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeChangesTest,
    ::testing::Values(ChangeCase{"Bits1", 1, 0, 0, 0}, ChangeCase{"Bits2", 2, 0, 0, 0},
                      ChangeCase{"Bits4", 4, 0, 0, 0}, ChangeCase{"Bits8", 8, 0, 0, 0},
                      ChangeCase{"Rgb565", 16, 0xF800, 0x07E0, 0x001F},
                      ChangeCase{"Rgb555", 16, 0x7C00, 0x03E0, 0x001F},
                      ChangeCase{"Bgr24", 24, 0xFF0000, 0x00FF00, 0x0000FF},
                      ChangeCase{"Bgr32", 32, 0xFF0000, 0x00FF00, 0x0000FF},
                      ChangeCase{"LaidArgb32", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
                      ChangeCase{"LaidRgba32", 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
                      ChangeCase{"LaidArgb4444", 16, 0x0F00, 0x00F0, 0x000F, 0xF000}),
    [](const auto& row) { return row.param.name; });

namespace {

// The keys a row's changes give, pixel by pixel.
std::vector<std::uint8_t> KeysOf(const KeyChanges& changes) {
    std::vector<std::uint8_t> keys;
    std::uint8_t key = changes.first;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= changes.count; ++k) {
        const std::size_t to = k < changes.count ? changes.at[k] : changes.width;
        keys.insert(keys.end(), to - from, key);
        if (k < changes.count) {
            key = changes.key[k];
        }
        from = to;
    }
    return keys;
}

// Rows of blue-green-red pixels whose colours suit first one way of finding
// keys, then the other, then the first again (where the machine's vector
// code does not take them all sixteen at a time, each row takes the way that
// suited the rows before it): colours seen lately, every pixel a new colour
// (nearly all missed among those seen lately, nearly all in cells of one
// index), colours of mixed cells only (each missed among the cells), and new
// colours of mixed cells (missed both ways). Each row gives the keys of
// Decode.
TEST(BmpRowDecoder, DirectRowsGiveTheKeysOfDecodeWhicheverWayTheyTake) {
    const colour::ColourCells& cells = colour::ColourCells::Get();
    std::vector<std::uint32_t> mixed;  // blue in the low byte
    for (std::size_t cell = 0; cell < colour::ColourCells::kCount; ++cell) {
        if (cells.uniform[cell] == colour::ColourCells::kMixed) {
            const auto red = static_cast<std::uint32_t>(cell >> 10 << 3 | 4);
            const auto green = static_cast<std::uint32_t>((cell >> 5 & 31) << 3 | 4);
            const auto blue = static_cast<std::uint32_t>((cell & 31) << 3 | 3);
            mixed.push_back(blue | green << 8 | red << 16);
        }
    }
    ASSERT_GT(mixed.size(), 64u);
    std::mt19937 random(83);
    enum class Colours { Few, New, FewMixed, NewMixed };
    const auto colourOf = [&](Colours colours) -> std::uint32_t {
        switch (colours) {
            case Colours::Few:
                return std::array<std::uint32_t, 4>{0, 0x4000C0, 0xC0C0C0, 0x0707FF}[random() % 4];
            case Colours::New:
                return random() & 0xFFFFFF;
            case Colours::FewMixed:
                return mixed[random() % 8];
            case Colours::NewMixed:
                return mixed[random() % mixed.size()] ^ (random() & 0x030303);
        }
        return 0;
    };
    for (const int bits : {24, 32}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit");
        BmpInfo info;
        info.bitCount = bits;
        info.redMask = 0xFF0000;
        info.greenMask = 0x00FF00;
        info.blueMask = 0x0000FF;
        BmpRowDecoder pixelByPixel(info);
        BmpRowDecoder byChanges(info);
        ASSERT_TRUE(byChanges.DecodesChanges());
        const std::size_t pixelBytes = static_cast<std::size_t>(bits / 8);
        const std::size_t width = 200;
        KeyChanges changes;
        for (const Colours colours : {Colours::Few, Colours::New, Colours::Few, Colours::New,
                                      Colours::FewMixed, Colours::Few, Colours::NewMixed,
                                      Colours::FewMixed, Colours::New, Colours::NewMixed}) {
            for (int row = 0; row < 3; ++row) {
                std::vector<std::uint8_t> bytes(width * pixelBytes);
                for (std::size_t x = 0; x < width; ++x) {
                    // A run now and then, as in frames.
                    const std::uint32_t colour =
                        x > 0 && random() % 4 == 0
                            ? std::uint32_t{bytes[(x - 1) * pixelBytes]} |
                                  std::uint32_t{bytes[(x - 1) * pixelBytes + 1]} << 8 |
                                  std::uint32_t{bytes[(x - 1) * pixelBytes + 2]} << 16
                            : colourOf(colours);
                    for (std::size_t k = 0; k < pixelBytes; ++k) {
                        bytes[x * pixelBytes + k] = static_cast<std::uint8_t>(colour >> (8 * k));
                    }
                }
                std::vector<std::uint8_t> want(width, 0xEE);
                pixelByPixel.Decode(bytes, want);
                byChanges.DecodeChanges(bytes, width, changes);
                ASSERT_EQ(KeysOf(changes), want)
                    << "colours " << static_cast<int>(colours) << ", row " << row;
            }
        }
    }
}

}  // namespace

}  // namespace framerun

namespace framerun {
namespace {

// Pixels with an alpha mask laid on a background, each way a row is
// decoded: clear pixels (raw value 0 first of all, which a decoder knows
// before it has seen any) are the background, opaque ones their own colour,
// half ones the mix to the nearest; the colours are the laid ones too.
TEST(BmpRowDecoder, LaidPixelsAreTheirColoursOnTheBackground) {
    constexpr Colour kBackground = colour::MakeColour(0, 0, 128);  // navy
    constexpr Colour kRed = colour::MakeColour(255, 0, 0);
    const struct {
        const char* name;
        int bits;
        std::uint32_t red, green, blue, alpha;
        std::vector<std::uint32_t> raw;
        std::vector<Colour> laid;
    } cases[] = {
        {"argb32",
         32,
         0xFF0000,
         0xFF00,
         0xFF,
         0xFF000000,
         {0, 0xFFFF0000, 0x80FFFFFF, 0x00FFFFFF, 0x80FF0000, 0},
         {kBackground, kRed, colour::MakeColour(128, 128, 192), kBackground,
          colour::MakeColour(128, 0, 64), kBackground}},
        {"rgba32",
         32,
         0xFF000000,
         0xFF0000,
         0xFF00,
         0xFF,
         {0, 0xFF0000FF, 0xFFFFFF80, 0xFFFFFF00, 0},
         {kBackground, kRed, colour::MakeColour(128, 128, 192), kBackground, kBackground}},
        // 4 bits each: 8 of 15 is alpha 136.
        {"argb4444",
         16,
         0x0F00,
         0x00F0,
         0x000F,
         0xF000,
         {0, 0xFF00, 0x8FFF, 0x0FFF, 0},
         {kBackground, kRed, colour::MakeColour(136, 136, 196), kBackground, kBackground}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpInfo info;
        info.bitCount = c.bits;
        info.redMask = c.red;
        info.greenMask = c.green;
        info.blueMask = c.blue;
        info.alphaMask = c.alpha;
        const int width = static_cast<int>(c.raw.size());
        const std::vector<std::uint8_t> row = bmptest::PackRows(c.raw, width, 1, c.bits);
        std::vector<std::uint8_t> want;
        for (const Colour laid : c.laid) {
            want.push_back(colour::NearestPaletteIndex(laid));
        }
        BmpRowDecoder decoder(info, colour::Palette::Format, kBackground);
        std::vector<std::uint8_t> keys(c.raw.size());
        decoder.Decode(row, keys);
        EXPECT_EQ(keys, want) << "Decode";
        BmpRowDecoder byChanges(info, colour::Palette::Format, kBackground);
        KeyChanges changes;
        byChanges.DecodeChanges(row, c.raw.size(), changes);
        EXPECT_EQ(KeysOf(changes), want) << "DecodeChanges";
        std::vector<std::uint8_t> rgb(c.raw.size() * 3);
        decoder.DecodeColours(row, rgb);
        std::vector<Colour> colours;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            colours.push_back(colour::MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]));
        }
        EXPECT_EQ(colours, c.laid) << "DecodeColours";
        // Without a background, alpha is ignored.
        BmpRowDecoder ignoring(info, colour::Palette::Format, std::nullopt);
        ignoring.DecodeColours(row, rgb);
        BmpRowDecoder plain(info);
        std::vector<std::uint8_t> plainRgb(rgb.size());
        plain.DecodeColours(row, plainRgb);
        EXPECT_EQ(rgb, plainRgb);
        EXPECT_EQ(rgb[3 * 3 + 2], 0xFF) << "the colour under a clear pixel";
    }
}

}  // namespace
}  // namespace framerun

// Reduction to the 16 palette colours: the nearest rule with its ties, the
// table and direct-colour paths against NearestPaletteIndex, and 4-bit
// pictures that keep their own table.
#include "conversion/colour/reduction.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/colour/cell_builder.h"
#include "framerun/palette.h"
#include "reference/tbitmap.h"
#include "support/bmp_writer.h"

namespace framerun {

using colour::BuildColourCells;
using colour::Colour;
using colour::ColourCells;
using colour::DirectColourReducer;
using colour::MakeColour;
using colour::NearestPaletteIndex;
using colour::Palette;
using colour::PaletteChoice;
using colour::PaletteColours;
using colour::ReduceTable;
using colour::SystemPalette16;

using namespace reference;
namespace {

using bmptest::BmpFields;
using bmptest::PackRows;
using bmptest::WriteBmp;

struct NearestCase {
    std::string name;
    std::uint8_t r, g, b;
    std::uint8_t index;  // worked out by hand
};

void PrintTo(const NearestCase& c, std::ostream* os) {
    *os << c.name;
}

class NearestTest : public ::testing::TestWithParam<NearestCase> {};

// Every path to a palette index gives the same answer: a table entry, a
// direct colour, and a pixel of a 24-bit picture.
TEST_P(NearestTest, EveryPathGivesTheNearestIndex) {
    const NearestCase& c = GetParam();
    const Colour colour = MakeColour(c.r, c.g, c.b);
    EXPECT_EQ(NearestPaletteIndex(colour), c.index);
    EXPECT_EQ(ReduceTable(std::vector<Colour>{colour})[0], c.index);
    DirectColourReducer reduce;
    EXPECT_EQ(reduce(c.r, c.g, c.b), c.index);
    EXPECT_EQ(reduce(c.r, c.g, c.b), c.index) << "asked again";
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{colour}));
    bitmap.SetPixelFormat(pf4bit);
    EXPECT_EQ(bitmap.Pixels(0, 0), SystemPalette16[c.index]);
}

INSTANTIATE_TEST_SUITE_P(Nearest, NearestTest,
                         ::testing::ValuesIn(std::vector<NearestCase>{
                             // Equally far from black and maroon (64^2 each): the lower index.
                             {"tie_black_maroon", 0x40, 0x00, 0x00, 0},
                             // Equally far from black, green, maroon and olive.
                             {"tie_four_ways", 0x40, 0x40, 0x00, 0},
                             // Grey 0xA0 is 3 * 32^2 from silver (7) and from grey (8).
                             {"tie_silver_grey", 0xA0, 0xA0, 0xA0, 7},
                             {"just_past_tie_to_grey", 0x9F, 0xA0, 0xA0, 8},
                             {"just_past_tie_to_maroon", 0x41, 0x00, 0x00, 4},
                             {"near_white", 0xFE, 0xFE, 0xF0, 15},
                             {"near_black", 0x01, 0x02, 0x03, 0},
                             {"near_grey", 0x81, 0x7F, 0x80, 8},
                             {"orange_to_red", 0xFF, 0x60, 0x00, 12},
                             {"dark_orange_to_olive", 0x90, 0x70, 0x10, 6},
                             {"sky_to_aqua", 0x20, 0xE0, 0xF0, 11},
                         }),
                         [](const auto& row) { return row.param.name; });

TEST(Reduction, PaletteColoursKeepThemselves) {
    for (const PaletteChoice& choice : colour::kPalettes) {
        const auto& colours = PaletteColours(choice.palette);
        const DirectColourReducer reduce(choice.palette);
        const auto table = ReduceTable(colours, choice.palette);
        for (std::uint8_t i = 0; i < 16; ++i) {
            EXPECT_EQ(reduce(colours[i]), i) << choice.name;
            EXPECT_EQ(table[i], i) << choice.name;
            EXPECT_EQ(NearestPaletteIndex(colours[i], choice.palette), i) << choice.name;
        }
    }
}

TEST(Reduction, TableValuesPastTheEndAreBlack) {
    const auto table = ReduceTable(std::vector<Colour>{0xFFFFFF, 0x00FF00});
    EXPECT_EQ(table[0], 15);
    EXPECT_EQ(table[1], 10);
    for (std::size_t v = 2; v < table.size(); ++v) {
        EXPECT_EQ(table[v], 0) << v;
    }
}

TEST(Reduction, CellTablesOfThePalettesDiffer) {
    // Red (255, 0, 0) and a dark grey (60, 60, 60) lie in cells of one
    // index each, which the palettes give differently: the RGBI's dark red
    // (0xAA, 0, 0) and dark grey (0x55 each) are nearer than its light red
    // and black. A table shared by both would get one of them wrong.
    const ColourCells& format = ColourCells::Get(Palette::Format);
    const ColourCells& rgbi = ColourCells::Get(Palette::Rgbi);
    EXPECT_EQ(format.uniform[ColourCells::IndexOf(255, 0, 0)], 12);
    EXPECT_EQ(rgbi.uniform[ColourCells::IndexOf(255, 0, 0)], 4);
    EXPECT_EQ(format.uniform[ColourCells::IndexOf(60, 60, 60)], 0);
    EXPECT_EQ(rgbi.uniform[ColourCells::IndexOf(60, 60, 60)], 8);
}

void ExpectExactForEveryColour(Palette palette);

// The cell table and memo must give exactly NearestPaletteIndex for every
// 24-bit colour, in each palette.
TEST(Reduction, DirectReducerIsExactForEveryColour) {
    for (const PaletteChoice& choice : colour::kPalettes) {
        SCOPED_TRACE(choice.name);
        ExpectExactForEveryColour(choice.palette);
    }
}

void ExpectExactForEveryColour(Palette palette) {
    const DirectColourReducer reduce(palette);
    std::uint64_t wrong = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const auto red = static_cast<std::uint8_t>(r);
                const auto green = static_cast<std::uint8_t>(g);
                const auto blue = static_cast<std::uint8_t>(b);
                if (reduce(red, green, blue) != NearestPaletteIndex(red, green, blue, palette)) {
                    if (++wrong <= 5) {
                        ADD_FAILURE() << "colour " << r << "," << g << "," << b;
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(Reduction, CellTableIsMostlyUniformAndMarksBoundariesMixed) {
    // Most cells are uniform, or the table would not speed anything up;
    // cells that straddle a boundary must be marked mixed.
    const ColourCells& cells = ColourCells::Get();
    std::size_t mixed = 0;
    for (std::size_t cell = 0; cell < ColourCells::kCount; ++cell) {
        if (cells.uniform[cell] == ColourCells::kMixed) {
            ++mixed;
            EXPECT_GE(std::popcount(cells.candidates[cell]), 2) << "cell " << cell;
        }
    }
    EXPECT_GT(mixed, 0u);
    EXPECT_LT(mixed, ColourCells::kCount / 4);
    // The cell of (0x40, 0, 0), a tie between black and maroon, holds
    // colours nearest to each.
    const std::size_t tie = ColourCells::IndexOf(0x40, 0, 0);
    EXPECT_EQ(cells.uniform[tie], ColourCells::kMixed);
    EXPECT_EQ(cells.candidates[tie] & 0b10001, 0b10001);
    EXPECT_EQ(cells.uniform[ColourCells::IndexOf(0, 0, 0)], 0);
    EXPECT_EQ(cells.uniform[ColourCells::IndexOf(0xFF, 0xFF, 0xFF)], 15);
}

TEST(Reduction, CellTableBuiltIntoTheProgramIsTheOneWorkedOutNow) {
    // The tables are compiled from the output of a build-time program; each
    // must be exactly what the builder gives for its palette, slack bytes
    // included.
    for (const PaletteChoice& choice : colour::kPalettes) {
        const ColourCells& built = ColourCells::Get(choice.palette);
        const auto fresh = BuildColourCells(PaletteColours(choice.palette));
        EXPECT_TRUE(built.uniform == fresh->uniform) << choice.name;
        EXPECT_TRUE(built.candidates == fresh->candidates) << choice.name;
        for (std::size_t i = ColourCells::kCount; i < built.uniform.size(); ++i) {
            EXPECT_EQ(built.uniform[i], ColourCells::kMixed) << "slack byte " << i;
        }
    }
    EXPECT_EQ(&ColourCells::Get(), &ColourCells::Get(Palette::Format));
}

// A 24-bit picture of many colours: each reduced pixel is the nearest
// palette colour of the pixel as loaded.
TEST(Reduction, DirectPictureReducesPixelByPixel) {
    constexpr int width = 256;
    constexpr int height = 48;
    std::vector<Colour> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            colours.push_back(MakeColour(static_cast<std::uint8_t>(x),
                                         static_cast<std::uint8_t>(y * 5),
                                         static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF)));
        }
    }
    const auto file = bmptest::Bmp24(width, height, colours);
    TBitmap bitmap;
    bitmap.LoadFromBytes(file);
    bitmap.SetPixelFormat(pf4bit);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = colours[static_cast<std::size_t>(y * width + x)];
            ASSERT_EQ(bitmap.Pixels(x, y), SystemPalette16[NearestPaletteIndex(c)])
                << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------------------
// Uncompressed 4-bit pictures keep their own table

struct OwnTableCase {
    std::string name;
    bmptest::HeaderKind header;
    std::uint32_t compression;
    std::vector<Colour> table;
    bool keeps;  // whether the picture keeps its own colours
};

void PrintTo(const OwnTableCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnTableTest : public ::testing::TestWithParam<OwnTableCase> {};

TEST_P(OwnTableTest, KeepsOrReducesItsColours) {
    const OwnTableCase& c = GetParam();
    // Every value 0..15, so entries past the table show as black.
    const std::vector<std::uint32_t> values = {0, 1, 2,  3,  4,  5,  6,  7,
                                               8, 9, 10, 11, 12, 13, 14, 15};
    BmpFields f;
    f.header = c.header;
    f.width = 8;
    f.height = 2;
    f.bitCount = 4;
    f.compression = c.compression;
    f.table = c.table;
    f.clrUsed = static_cast<std::uint32_t>(c.table.size());
    if (c.compression == bmptest::kRle4) {
        f.pixels = bmptest::RleStream(4)
                       .Absolute(std::vector<std::uint8_t>{8, 9, 10, 11, 12, 13, 14, 15})
                       .EndOfLine()
                       .Absolute(std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7})
                       .EndOfBitmap()
                       .Data();
    } else {
        f.pixels = PackRows(values, 8, 2, 4);
    }
    TBitmap bitmap;
    bitmap.LoadFromBytes(WriteBmp(f));
    bitmap.SetPixelFormat(pf4bit);
    std::array<Colour, 16> own{};
    for (std::size_t v = 0; v < 16; ++v) {
        const Colour loaded = v < c.table.size() ? c.table[v] : 0;
        own[v] = loaded;
        const Colour want = c.keeps ? loaded : SystemPalette16[NearestPaletteIndex(loaded)];
        EXPECT_EQ(bitmap.Pixels(static_cast<int>(v % 8), static_cast<int>(v / 8)), want)
            << "value " << v;
    }
    const FrameImage frame = bitmap.TakeFrame();
    if (c.keeps) {
        EXPECT_EQ(frame.Table(), own);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.Indexes().begin(), frame.Indexes().end()),
                  std::vector<std::uint8_t>(values.begin(), values.end()));
    } else {
        EXPECT_EQ(frame.Table(), SystemPalette16);
    }
}

const std::vector<Colour> kOddTable = {0x123456, 0x123456, 0x0000FF, 0xFEFEFE, 0x000000, 0x808080,
                                       0x010101, 0x123456, 0xABCDEF, 0x00FF00, 0x0000FF};

INSTANTIATE_TEST_SUITE_P(
    OwnTable, OwnTableTest,
    ::testing::ValuesIn(std::vector<OwnTableCase>{
        {"info_header_keeps", bmptest::HeaderKind::Info, bmptest::kRgb, kOddTable, true},
        {"core_header_keeps", bmptest::HeaderKind::Core, bmptest::kRgb,
         std::vector<Colour>{0x123456, 0x654321, 0x123456, 0xFFFFFF, 0x000080, 0x0A0B0C, 0x0C0B0A,
                             0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                             0x888888, 0x999999},
         true},
        {"v5_header_keeps_palette_colours", bmptest::HeaderKind::V5, bmptest::kRgb,
         std::vector<Colour>(SystemPalette16.rbegin(), SystemPalette16.rend()), true},
        {"one_entry_keeps_black_past_it", bmptest::HeaderKind::Info, bmptest::kRgb,
         std::vector<Colour>{0x00AA55}, true},
        {"rle4_is_reduced", bmptest::HeaderKind::Info, bmptest::kRle4, kOddTable, false},
    }),
    [](const auto& row) { return row.param.name; });

TEST(OwnTable, EightBitPictureIsReduced) {
    const std::vector<std::uint32_t> values = {0, 1, 2, 3};
    TBitmap bitmap;
    bitmap.LoadFromBytes(
        bmptest::BmpWithTable(2, 2, 8, {0x123456, 0xABCDEF, 0x0000FF, 0x7F7F7F}, values));
    bitmap.SetPixelFormat(pf4bit);
    EXPECT_EQ(bitmap.Pixels(0, 0), SystemPalette16[NearestPaletteIndex(0x123456)]);
    EXPECT_EQ(bitmap.Pixels(1, 0), SystemPalette16[NearestPaletteIndex(0xABCDEF)]);
    EXPECT_EQ(bitmap.Pixels(0, 1), 0x0000FFu);
    EXPECT_EQ(bitmap.TakeFrame().Table(), SystemPalette16);
}

}  // namespace
}  // namespace framerun

#include "framerun/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>

namespace framerun {

using colour::Colour;
using colour::ColourToIndex;
using colour::MakeColour;
using colour::NearestPaletteIndex;
using colour::Palette;
using colour::PaletteColours;

namespace {

TEST(ColourToIndex, PaletteColoursGiveTheirTextModeIndex) {
    // Written out independently of the table in the code: (r, g, b) per index.
    const std::array<std::array<int, 3>, 16> rgb = {{{0, 0, 0},
                                                     {0, 0, 128},
                                                     {0, 128, 0},
                                                     {0, 128, 128},
                                                     {128, 0, 0},
                                                     {128, 0, 128},
                                                     {128, 128, 0},
                                                     {192, 192, 192},
                                                     {128, 128, 128},
                                                     {0, 0, 255},
                                                     {0, 255, 0},
                                                     {0, 255, 255},
                                                     {255, 0, 0},
                                                     {255, 0, 255},
                                                     {255, 255, 0},
                                                     {255, 255, 255}}};
    for (std::uint32_t i = 0; i < 16; ++i) {
        const Colour c =
            MakeColour(static_cast<std::uint8_t>(rgb[i][0]), static_cast<std::uint8_t>(rgb[i][1]),
                       static_cast<std::uint8_t>(rgb[i][2]));
        EXPECT_EQ(ColourToIndex(c), i) << "index " << i;
        // A palette colour is at distance zero from itself and the 16 entries all differ, so no
        // tie can arise here.
        EXPECT_EQ(NearestPaletteIndex(c), i) << "index " << i;
    }
}

// The RGBI colours, written out as RRGGBB in index order, independently of
// the table in the code.
constexpr std::array<std::uint32_t, 16> kRgbiHex = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

Colour FromHex(std::uint32_t rrggbb) {
    return MakeColour(static_cast<std::uint8_t>(rrggbb >> 16),
                      static_cast<std::uint8_t>(rrggbb >> 8), static_cast<std::uint8_t>(rrggbb));
}

TEST(RgbiPalette, ColoursAsListedEachItsOwnIndex) {
    const auto& rgbi = PaletteColours(Palette::Rgbi);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rgbi[i], FromHex(kRgbiHex[i])) << "index " << i;
        EXPECT_EQ(ColourToIndex(rgbi[i], rgbi), i) << "index " << i;
        EXPECT_EQ(NearestPaletteIndex(rgbi[i], Palette::Rgbi), i) << "index " << i;
    }
    // Brown at 6, where the format has olive; the format's table is the
    // default and unchanged.
    EXPECT_EQ(rgbi[6], MakeColour(0xAA, 0x55, 0x00));
    EXPECT_EQ(&PaletteColours(Palette::Format), &colour::SystemPalette16);
    // A colour of one palette that is not the other's gives its red
    // component there.
    EXPECT_EQ(ColourToIndex(rgbi[6]), 0xAAu);
    EXPECT_EQ(ColourToIndex(colour::SystemPalette16[6], rgbi), 0x80u);
}

TEST(RgbiPalette, NearestColourByTheSameRule) {
    // Worked out apart from the code: least squared distance to the RGBI
    // colours, ties to the lower index, beside the format's answer for the
    // same colour.
    const struct {
        const char* name;
        std::uint8_t r, g, b;
        std::uint8_t format, rgbi;
    } cases[] = {
        // Olive itself, and 42^2 + 43^2 from brown.
        {"olive-ish", 128, 128, 0, 6, 6},
        {"brown-ish", 170, 85, 0, 6, 6},
        // Dark red AA0000 (85^2) is nearer than light red FF5555 (2 x 85^2).
        {"red", 255, 0, 0, 12, 4},
        {"blue", 0, 0, 255, 9, 1},
        // 3 x 42^2 from light grey, 3 x 43^2 from dark grey.
        {"grey 128", 128, 128, 128, 8, 7},
        {"grey 60", 60, 60, 60, 0, 8},
        {"pale yellow", 255, 255, 128, 7, 14},
        // Halfway between black and dark grey (3 x 42.5^2 is no whole
        // number: 42 and 43): 42 from black, 43 from dark grey.
        {"grey 42", 42, 42, 42, 0, 0},
        {"grey 43", 43, 43, 43, 0, 8},
        // Equally far (85^2) from black and blue 0000AA: the lower index
        // (navy, 43^2 away, in the format).
        {"tie black blue", 0, 0, 0x55, 1, 0},
        {"orange", 255, 128, 0, 6, 6},
        {"sky", 0x20, 0xE0, 0xF0, 11, 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestPaletteIndex(c.r, c.g, c.b), c.format) << c.name;
        EXPECT_EQ(NearestPaletteIndex(c.r, c.g, c.b, Palette::Format), c.format) << c.name;
        EXPECT_EQ(NearestPaletteIndex(c.r, c.g, c.b, Palette::Rgbi), c.rgbi) << c.name;
    }
}

TEST(Palettes, NamedByTheirListFormatFirst) {
    ASSERT_EQ(colour::kPalettes.size(), 2u);
    EXPECT_EQ(colour::kPalettes[0].palette, Palette::Format);
    for (const colour::PaletteChoice& choice : colour::kPalettes) {
        EXPECT_EQ(colour::PaletteNamed(choice.name), choice.palette) << choice.name;
        EXPECT_EQ(colour::NameOf(choice.palette), choice.name);
        EXPECT_FALSE(choice.description.empty());
    }
    EXPECT_EQ(colour::PaletteNamed("rgbi"), Palette::Rgbi);
    for (const char* bad : {"", "RGBI", "cga", "format "}) {
        EXPECT_FALSE(colour::PaletteNamed(bad).has_value()) << bad;
    }
}

TEST(ColourToIndex, OtherColoursGiveTheirRedComponent) {
    EXPECT_EQ(ColourToIndex(MakeColour(0xEF, 0xCD, 0xAB)), 0xEFu);
    EXPECT_EQ(ColourToIndex(MakeColour(3, 0, 0)), 3u);  // near black, still its red byte
    // The result is the same 0 that black gives, so an index below 16 does not prove that the
    // colour is in the palette.
    EXPECT_EQ(ColourToIndex(MakeColour(0, 0, 1)), 0u);
}

}  // namespace
}  // namespace framerun

// The names a user gives the palette's colours: one for each, in palette
// order (the ends and the two greys placed), all different, lower case.
TEST(PaletteColourNames, OneForEachColourInPaletteOrder) {
    std::set<std::string_view> seen;
    for (const std::string_view name : framerun::colour::kPaletteColourNames) {
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_FALSE(name.empty());
        for (const char c : name) {
            EXPECT_TRUE(c >= 'a' && c <= 'z') << name;
        }
    }
    EXPECT_EQ(framerun::colour::kPaletteColourNames[0], "black");
    EXPECT_EQ(framerun::colour::kPaletteColourNames[7], "silver");
    EXPECT_EQ(framerun::colour::kPaletteColourNames[8], "gray");
    EXPECT_EQ(framerun::colour::kPaletteColourNames[15], "white");
}

// Every name either palette gives an index, each once: the format's in
// palette order, then the RGBI names the format has not (brown is 6, as
// olive is; blue and red stay the format's 9 and 12).
TEST(PaletteColourNames, TheNamesOfBothPalettesEachOnce) {
    std::set<std::string_view> seen;
    for (const framerun::colour::ColourName& name : framerun::colour::kColourNames) {
        EXPECT_TRUE(seen.insert(name.name).second) << name.name;
        EXPECT_LT(name.index, 16) << name.name;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(framerun::colour::kColourNames[i].name, framerun::colour::kPaletteColourNames[i]);
        EXPECT_EQ(framerun::colour::kColourNames[i].index, i);
    }
    const auto indexOf = [](std::string_view wanted) -> int {
        for (const framerun::colour::ColourName& name : framerun::colour::kColourNames) {
            if (name.name == wanted) {
                return name.index;
            }
        }
        return -1;
    };
    const std::pair<std::string_view, int> expected[] = {
        {"brown", 6},       {"olive", 6},      {"cyan", 3},           {"magenta", 5},
        {"light-gray", 7},  {"dark-gray", 8},  {"light-blue", 9},     {"light-green", 10},
        {"light-cyan", 11}, {"light-red", 12}, {"light-magenta", 13}, {"blue", 9},
        {"red", 12},        {"yellow", 14},    {"white", 15},         {"black", 0},
    };
    for (const auto& [name, index] : expected) {
        EXPECT_EQ(indexOf(name), index) << name;
    }
    EXPECT_EQ(framerun::colour::kColourNames.size(), 26u);
}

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
        EXPECT_EQ(NearestPaletteIndex(c), i) << "index " << i;
    }
}

TEST(ColourToIndex, OtherColoursGiveTheirRedComponent) {
    EXPECT_EQ(ColourToIndex(MakeColour(0xEF, 0xCD, 0xAB)), 0xEFu);
    EXPECT_EQ(ColourToIndex(MakeColour(3, 0, 0)), 3u);  // near black, still its red byte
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

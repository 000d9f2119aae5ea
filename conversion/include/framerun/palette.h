// The 16-colour text-mode palette of the classic PC that every frame is
// reduced to, and the mapping from colour values to its indexes.
//
// Part of the library's public face: the window draws its icon from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace framerun::colour {

// A colour value 0x00BBGGRR: red in the low byte, blue in the third.
using Colour = std::uint32_t;

constexpr Colour MakeColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Colour{r} | (Colour{g} << 8) | (Colour{b} << 16);
}
constexpr std::uint8_t RedOf(Colour c) {
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t GreenOf(Colour c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t BlueOf(Colour c) {
    return static_cast<std::uint8_t>(c >> 16);
}

// Palette order: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright; light grey
// at 7 and dark grey at 8.
inline constexpr std::array<Colour, 16> SystemPalette16 = {
    0x000000,  // clBlack
    0x800000,  // clNavy
    0x008000,  // clGreen
    0x808000,  // clTeal
    0x000080,  // clMaroon
    0x800080,  // clPurple
    0x008080,  // clOlive
    0xC0C0C0,  // clSilver
    0x808080,  // clGray
    0xFF0000,  // clBlue
    0x00FF00,  // clLime
    0xFFFF00,  // clAqua
    0x0000FF,  // clRed
    0xFF00FF,  // clFuchsia
    0x00FFFF,  // clYellow
    0xFFFFFF,  // clWhite
};

// The names of the palette's colours, in palette order, as a user names
// them (a front end may take others for them too, such as "grey").
inline constexpr std::array<std::string_view, 16> kPaletteColourNames = {
    "black", "navy", "green", "teal", "maroon", "purple",  "olive",  "silver",
    "gray",  "blue", "lime",  "aqua", "red",    "fuchsia", "yellow", "white",
};

// The palette index of a colour value; for a value outside the palette, its
// low byte (the red component). Only the low byte is ever written.
constexpr std::uint32_t ColourToIndex(Colour c) {
    for (std::uint32_t i = 0; i < SystemPalette16.size(); ++i) {
        if (SystemPalette16[i] == c) {
            return i;
        }
    }
    return c & 0xFF;
}

// The squared distance from (red, green, blue) to palette colour index: the
// measure of NearestPaletteIndex.
constexpr int PaletteDistance(std::size_t index, int red, int green, int blue) {
    const Colour p = SystemPalette16[index];
    const int dr = red - RedOf(p);
    const int dg = green - GreenOf(p);
    const int db = blue - BlueOf(p);
    return dr * dr + dg * dg + db * db;
}

// The index of the palette colour nearest to (r, g, b) by squared distance,
// ties going to the lower index. A palette colour maps to itself.
std::uint8_t NearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b);

inline std::uint8_t NearestPaletteIndex(Colour c) {
    return NearestPaletteIndex(RedOf(c), GreenOf(c), BlueOf(c));
}

}  // namespace framerun::colour

// The 16-colour text-mode palette of the classic PC that every frame is
// reduced to, and the mapping from colour values to its indexes; and the
// palettes a user may choose instead of the format's own colours (which
// shows the same indexes in other colours).
//
// Part of the library's public face: the window draws its icon from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// The same indexes as a PC's text mode, CGA, EGA and the console show them:
// levels 0, 0x55, 0xAA and 0xFF, with brown (0xAA, 0x55, 0) at 6 where the
// format has olive. Index by index, the colour of each position of
// SystemPalette16: 1 navy is blue (0, 0, 0xAA), 7 silver light grey, 8 grey
// dark grey (0x55 each), 9 to 15 the bright ones with 0x55 for the channels
// that are off.
inline constexpr std::array<Colour, 16> RgbiPalette16 = {
    MakeColour(0x00, 0x00, 0x00), MakeColour(0x00, 0x00, 0xAA), MakeColour(0x00, 0xAA, 0x00),
    MakeColour(0x00, 0xAA, 0xAA), MakeColour(0xAA, 0x00, 0x00), MakeColour(0xAA, 0x00, 0xAA),
    MakeColour(0xAA, 0x55, 0x00), MakeColour(0xAA, 0xAA, 0xAA), MakeColour(0x55, 0x55, 0x55),
    MakeColour(0x55, 0x55, 0xFF), MakeColour(0x55, 0xFF, 0x55), MakeColour(0x55, 0xFF, 0xFF),
    MakeColour(0xFF, 0x55, 0x55), MakeColour(0xFF, 0x55, 0xFF), MakeColour(0xFF, 0xFF, 0x55),
    MakeColour(0xFF, 0xFF, 0xFF),
};

// Which 16 colours the indexes stand for: those colours are matched and
// dithered towards when frames are reduced, and indexes are drawn in them
// when frames are shown. The index written is the same position either way.
enum class Palette : std::uint8_t { Format, Rgbi };

// A palette by the name a user gives it, with what it is in a few words (the
// front ends show them).
struct PaletteChoice {
    Palette palette;
    std::string_view name;
    std::string_view description;
};

// Every palette, the format's own first.
inline constexpr std::array<PaletteChoice, 2> kPalettes = {{
    {Palette::Format, "format", "the format's colours: olive at 6, greys at 128 and 192"},
    {Palette::Rgbi, "rgbi", "a PC's text-mode colours: levels 0, 0x55, 0xAA, 0xFF, brown at 6"},
}};

// By the names of kPalettes: "format", "rgbi".
std::optional<Palette> PaletteNamed(std::string_view name);
std::string_view NameOf(Palette palette);

// The 16 colours of a palette, in index order.
constexpr const std::array<Colour, 16>& PaletteColours(Palette palette) {
    return palette == Palette::Rgbi ? RgbiPalette16 : SystemPalette16;
}

// The names of the palette's colours, in palette order, as a user names
// them (a front end may take others for them too, such as "grey").
inline constexpr std::array<std::string_view, 16> kPaletteColourNames = {
    "black", "navy", "green", "teal", "maroon", "purple",  "olive",  "silver",
    "gray",  "blue", "lime",  "aqua", "red",    "fuchsia", "yellow", "white",
};

// The names of the RGBI colours, in index order.
inline constexpr std::array<std::string_view, 16> kRgbiColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light-gray",    "dark-gray", "light-blue", "light-green", "light-cyan",
    "light-red", "light-magenta", "yellow",    "white",
};

// A colour name and the index it names.
struct ColourName {
    std::string_view name;
    std::uint8_t index;
};

// Every name of an index that either palette gives, each once: the
// format's names, then the RGBI names that are not among them ("brown" is
// 6, as "olive" is). "blue" and "red" are the format's 9 and 12.
inline constexpr auto kColourNames = [] {
    constexpr auto isFormatName = [](std::string_view name) {
        for (const std::string_view format : kPaletteColourNames) {
            if (format == name) {
                return true;
            }
        }
        return false;
    };
    constexpr std::size_t kRgbiOwn = [&] {
        std::size_t count = 0;
        for (const std::string_view name : kRgbiColourNames) {
            count += isFormatName(name) ? 0u : 1u;
        }
        return count;
    }();
    std::array<ColourName, kPaletteColourNames.size() + kRgbiOwn> names{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < kPaletteColourNames.size(); ++i) {
        names[at++] = {kPaletteColourNames[i], static_cast<std::uint8_t>(i)};
    }
    for (std::size_t i = 0; i < kRgbiColourNames.size(); ++i) {
        if (!isFormatName(kRgbiColourNames[i])) {
            names[at++] = {kRgbiColourNames[i], static_cast<std::uint8_t>(i)};
        }
    }
    return names;
}();

// The index of a colour value in palette colours; for a value outside
// them, its low byte (the red component). Only the low byte is ever written.
constexpr std::uint32_t ColourToIndex(Colour c, const std::array<Colour, 16>& colours) {
    for (std::uint32_t i = 0; i < colours.size(); ++i) {
        if (colours[i] == c) {
            return i;
        }
    }
    return c & 0xFF;
}

// The same in the format's palette.
constexpr std::uint32_t ColourToIndex(Colour c) {
    return ColourToIndex(c, SystemPalette16);
}

// The squared distance from (red, green, blue) to colour index of palette
// colours: the measure of NearestPaletteIndex.
constexpr int PaletteDistance(const std::array<Colour, 16>& colours, std::size_t index, int red,
                              int green, int blue) {
    const Colour p = colours[index];
    const int dr = red - RedOf(p);
    const int dg = green - GreenOf(p);
    const int db = blue - BlueOf(p);
    return dr * dr + dg * dg + db * db;
}

// The same in the format's palette.
constexpr int PaletteDistance(std::size_t index, int red, int green, int blue) {
    return PaletteDistance(SystemPalette16, index, red, green, blue);
}

// The index of the palette colour nearest to (r, g, b) by squared distance,
// ties going to the lower index. A palette colour maps to itself.
std::uint8_t NearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                 Palette palette = Palette::Format);

inline std::uint8_t NearestPaletteIndex(Colour c, Palette palette = Palette::Format) {
    return NearestPaletteIndex(RedOf(c), GreenOf(c), BlueOf(c), palette);
}

}  // namespace framerun::colour

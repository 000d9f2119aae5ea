/*
 * Looks palettes up by name and back through kPalettes, and finds a colour's nearest entry by
 * measuring all 16.
 */
#include "framerun/palette.h"

namespace framerun::colour {

std::optional<Palette> PaletteNamed(std::string_view name) {
    for (const PaletteChoice& choice : kPalettes) {
        if (choice.name == name) {
            return choice.palette;
        }
    }
    return std::nullopt;
}

std::string_view NameOf(Palette palette) {
    for (const PaletteChoice& choice : kPalettes) {
        if (choice.palette == palette) {
            return choice.name;
        }
    }
    // A value not listed in kPalettes gets the first entry's name.
    return kPalettes[0].name;
}

std::uint8_t NearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b, Palette palette) {
    const std::array<Colour, 16>& colours = PaletteColours(palette);
    std::uint8_t best = 0;
    int bestDistance = -1;
    for (std::uint8_t i = 0; i < colours.size(); ++i) {
        const int distance = PaletteDistance(colours, i, r, g, b);
        // The negative start admits the first colour; the strict comparison then leaves a tie with
        // the lower index, as DirectColourReducer::Nearest does.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace framerun::colour

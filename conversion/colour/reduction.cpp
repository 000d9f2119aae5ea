#include "conversion/colour/reduction.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace framerun::colour {

std::uint8_t DirectColourReducer::Nearest(const std::array<Colour, 16>& colours,
                                          std::uint16_t candidates, std::uint8_t red,
                                          std::uint8_t green, std::uint8_t blue) {
    // In index order with a strict comparison: a tie keeps the lower index.
    std::uint8_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (unsigned left = candidates; left != 0; left &= left - 1) {
        const auto index = static_cast<std::size_t>(std::countr_zero(left));
        const int distance = PaletteDistance(colours, index, red, green, blue);
        if (distance < bestDistance) {
            best = static_cast<std::uint8_t>(index);
            bestDistance = distance;
        }
    }
    return best;
}

std::array<std::uint8_t, 256> ReduceTable(std::span<const Colour> table, Palette palette) {
    // Through the colour cells: most entries then cost one look-up, which
    // counts for a table read with every frame.
    const DirectColourReducer reduce(palette);
    std::array<std::uint8_t, 256> indexes{};
    const std::uint8_t black = reduce(0, 0, 0);
    for (std::size_t v = 0; v < indexes.size(); ++v) {
        indexes[v] = v < table.size() ? reduce(table[v]) : black;
    }
    return indexes;
}

std::array<Colour, 16> OwnFrameTable(std::span<const Colour> table) {
    std::array<Colour, 16> own{};  // black past the table's end
    std::copy_n(table.begin(), std::min(table.size(), own.size()), own.begin());
    return own;
}

}  // namespace framerun::colour

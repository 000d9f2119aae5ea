#include "conversion/colour/cell_builder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace framerun::colour {

namespace {

struct Cell {
    int low[3];  // the lowest colour of the cell; the highest is low + 7
};

// Whether palette entry a is nearer than entry b for every colour of the
// cell, counting a tie as a win for the lower index. Distance(a) - Distance(b)
// is linear in the colour, so it is largest at a corner of the cell: it is
// enough to look at the eight corners.
bool Beats(const std::array<Colour, 16>& colours, std::size_t a, std::size_t b, const Cell& cell) {
    for (int k = 0; k < 8; ++k) {
        const int r = cell.low[0] + ((k >> 2) & 1) * 7;
        const int g = cell.low[1] + ((k >> 1) & 1) * 7;
        const int bl = cell.low[2] + (k & 1) * 7;
        const int difference =
            PaletteDistance(colours, a, r, g, bl) - PaletteDistance(colours, b, r, g, bl);
        if (difference > 0 || (difference == 0 && a > b)) {
            return false;
        }
    }
    return true;
}

// The palette entries that can be nearest somewhere in the cell. A first cut
// by distance bounds: an entry whose nearest point of the cell is farther
// than some other entry's farthest point never wins. Then every entry beaten
// throughout the cell by another goes too.
std::uint16_t Candidates(const std::array<Colour, 16>& colours, const Cell& cell) {
    std::array<int, 16> nearest{};
    std::array<int, 16> farthest{};
    int bound = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < 16; ++i) {
        const Colour p = colours[i];
        const int channel[3] = {RedOf(p), GreenOf(p), BlueOf(p)};
        for (int c = 0; c < 3; ++c) {
            const int low = cell.low[c];
            const int high = low + 7;
            const int in =
                channel[c] < low ? low - channel[c] : (channel[c] > high ? channel[c] - high : 0);
            const int out = std::max(std::abs(channel[c] - low), std::abs(channel[c] - high));
            nearest[i] += in * in;
            farthest[i] += out * out;
        }
        bound = std::min(bound, farthest[i]);
    }
    std::uint16_t kept = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (nearest[i] <= bound) {
            kept = static_cast<std::uint16_t>(kept | (1u << i));
        }
    }
    std::uint16_t result = kept;
    for (std::size_t b = 0; b < 16; ++b) {
        if ((kept >> b & 1) == 0) {
            continue;
        }
        for (std::size_t a = 0; a < 16; ++a) {
            if (a != b && (kept >> a & 1) != 0 && Beats(colours, a, b, cell)) {
                result = static_cast<std::uint16_t>(result & ~(1u << b));
                break;
            }
        }
    }
    return result;
}

}  // namespace

std::unique_ptr<ColourCells> BuildColourCells(const std::array<Colour, 16>& colours) {
    auto cells = std::make_unique<ColourCells>();
    for (int r = 0; r < 32; ++r) {
        for (int g = 0; g < 32; ++g) {
            for (int b = 0; b < 32; ++b) {
                const Cell cell{{r * 8, g * 8, b * 8}};
                const std::uint16_t candidates = Candidates(colours, cell);
                const std::size_t at = ColourCells::IndexOf(static_cast<std::uint8_t>(r * 8),
                                                            static_cast<std::uint8_t>(g * 8),
                                                            static_cast<std::uint8_t>(b * 8));
                cells->candidates[at] = candidates;
                cells->uniform[at] = std::has_single_bit(candidates)
                                         ? static_cast<std::uint8_t>(std::countr_zero(candidates))
                                         : ColourCells::kMixed;
            }
        }
    }
    std::fill(cells->uniform.begin() + ColourCells::kCount, cells->uniform.end(),
              ColourCells::kMixed);
    return cells;
}

}  // namespace framerun::colour

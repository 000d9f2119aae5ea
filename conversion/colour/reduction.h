// Reduction of colours to the 16 colours of a palette, with exactly the
// answers of NearestPaletteIndex: a colour table is reduced once, direct
// colours through a table of colour cells (one for each palette), so that a
// frame of millions of pixels reduces in a few milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "conversion/base/layers.h"
#include "framerun/palette.h"

namespace framerun::colour {

// The palette index of every pixel value of a colour-table picture: entry v
// of the result reduces table[v]; values past the table's end are black.
std::array<std::uint8_t, 256> ReduceTable(std::span<const Colour> table,
                                          Palette palette = Palette::Format);

// The frame table of an uncompressed 4-bit picture, which keeps its own
// colours: its table entries, padded with black to 16.
std::array<Colour, 16> OwnFrameTable(std::span<const Colour> table);

// What is known about each cell of the colour space: 32 x 32 x 32 cells of
// 8 x 8 x 8 colours, keyed by the top five bits of each channel.
struct ColourCells {
    static constexpr std::size_t kCount = 32 * 32 * 32;
    static constexpr std::uint8_t kMixed = 0xFF;
    // Bytes past the last cell of uniform, kMixed, so that four bytes can be
    // read at any cell (by vector gathers).
    static constexpr std::size_t kSlack = 3;

    static constexpr std::size_t IndexOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return (std::size_t{red} >> 3) << 10 | (std::size_t{green} >> 3) << 5 |
               (std::size_t{blue} >> 3);
    }

    // The palette index every colour of the cell reduces to, or kMixed.
    std::array<std::uint8_t, kCount + kSlack> uniform;
    // For a mixed cell, bit i set for each palette index that is the nearest
    // for at least one of its colours (possibly a few more).
    std::array<std::uint16_t, kCount> candidates;

    // The table of a palette, worked out when the program is built.
    static const ColourCells& Get(Palette palette = Palette::Format);
};

// Reduces direct colours, one at a time, to NearestPaletteIndex. Most colours
// lie in a cell whose colours all share one nearest index; the others are
// measured against the few candidates of their cell only.
class DirectColourReducer {
  public:
    explicit DirectColourReducer(Palette palette = Palette::Format)
        : cells_(ColourCells::Get(palette)), colours_(PaletteColours(palette)) {}

    std::uint8_t operator()(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
        const std::size_t cell = ColourCells::IndexOf(red, green, blue);
        const std::uint8_t index = cells_.uniform[cell];
        return index != ColourCells::kMixed
                   ? index
                   : Nearest(colours_, cells_.candidates[cell], red, green, blue);
    }
    std::uint8_t operator()(Colour colour) const {
        return (*this)(RedOf(colour), GreenOf(colour), BlueOf(colour));
    }

  private:
    static std::uint8_t Nearest(const std::array<Colour, 16>& colours, std::uint16_t candidates,
                                std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    const ColourCells& cells_;
    const std::array<Colour, 16>& colours_;
};

}  // namespace framerun::colour

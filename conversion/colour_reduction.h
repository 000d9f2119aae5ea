// Reduction of colours to the 16 palette colours, with exactly the answers of
// NearestPaletteIndex: a colour table is reduced once, direct colours go
// through a cache so that a frame of millions of pixels reduces in a few ms.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "conversion/palette.h"

namespace framerun {

// The palette index of every pixel value of a colour-table picture: entry v
// of the result reduces table[v]; values past the table's end are black.
std::array<std::uint8_t, 256> ReduceTable(std::span<const Colour> table);

// The frame table of an uncompressed 4-bit picture, which keeps its own
// colours: its table entries, padded with black to 16.
std::array<Colour, 16> OwnFrameTable(std::span<const Colour> table);

// Reduces direct colours one at a time. Meant to live for one frame; each
// instance keeps a small memo of its own.
class DirectColourReducer {
  public:
    DirectColourReducer();

    std::uint8_t operator()(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        const std::uint8_t cell = cells_[CellIndex(red, green, blue)];
        return cell != kMixedCell ? cell : Memoised(red, green, blue);
    }
    std::uint8_t operator()(Colour colour) {
        return (*this)(RedOf(colour), GreenOf(colour), BlueOf(colour));
    }

    // The colour space split into 32 x 32 x 32 cells of 8 x 8 x 8 colours,
    // keyed by the top five bits of each channel.
    static constexpr std::size_t kCellCount = 32 * 32 * 32;
    static constexpr std::uint8_t kMixedCell = 0xFF;
    static constexpr std::size_t CellIndex(std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue) {
        return (std::size_t{red} >> 3) << 10 | (std::size_t{green} >> 3) << 5 |
               (std::size_t{blue} >> 3);
    }
    // For each cell, the palette index that every colour in it reduces to,
    // or kMixedCell when its colours do not all agree. Built once, then
    // read-only.
    static const std::array<std::uint8_t, kCellCount>& Cells();

  private:
    std::uint8_t Memoised(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    std::span<const std::uint8_t, kCellCount> cells_;
    // Direct-mapped: colour in the low 24 bits, palette index + 1 in the top
    // byte, 0 for an empty slot.
    std::vector<std::uint32_t> memo_;
};

}  // namespace framerun

#include "conversion/colour_reduction.h"

#include <algorithm>

namespace framerun {

namespace {

constexpr int kMemoBits = 12;

// The nearest palette index of every cell corner: channel values 8c and
// 8c + 7 for c = 0 .. 31, indexed by 2c and 2c + 1.
std::vector<std::uint8_t> CornerIndexes() {
    constexpr int kSide = 64;
    std::vector<std::uint8_t> corners(std::size_t{kSide} * kSide * kSide);
    const auto value = [](int i) { return static_cast<std::uint8_t>((i / 2) * 8 + (i % 2) * 7); };
    std::size_t at = 0;
    for (int r = 0; r < kSide; ++r) {
        for (int g = 0; g < kSide; ++g) {
            for (int b = 0; b < kSide; ++b) {
                corners[at++] = NearestPaletteIndex(value(r), value(g), value(b));
            }
        }
    }
    return corners;
}

// A cell is uniform when its eight corners share their nearest index. That
// is exact, not a guess: the colours that reduce to one index are those
// meeting a set of linear inequalities (closer than each lower index, no
// farther than each higher one), so they form a convex region, and a cell
// whose corners all lie in it lies in it entirely.
std::array<std::uint8_t, DirectColourReducer::kCellCount> BuildCells() {
    const std::vector<std::uint8_t> corners = CornerIndexes();
    const auto corner = [&corners](int r, int g, int b) {
        return corners[(static_cast<std::size_t>(r) * 64 + static_cast<std::size_t>(g)) * 64 +
                       static_cast<std::size_t>(b)];
    };
    std::array<std::uint8_t, DirectColourReducer::kCellCount> cells{};
    std::size_t at = 0;
    for (int r = 0; r < 32; ++r) {
        for (int g = 0; g < 32; ++g) {
            for (int b = 0; b < 32; ++b) {
                const std::uint8_t first = corner(2 * r, 2 * g, 2 * b);
                bool uniform = true;
                for (int k = 1; k < 8 && uniform; ++k) {
                    uniform =
                        corner(2 * r + (k >> 2), 2 * g + ((k >> 1) & 1), 2 * b + (k & 1)) == first;
                }
                cells[at++] = uniform ? first : DirectColourReducer::kMixedCell;
            }
        }
    }
    return cells;
}

}  // namespace

std::array<std::uint8_t, 256> ReduceTable(std::span<const Colour> table) {
    std::array<std::uint8_t, 256> indexes{};
    const std::uint8_t black = NearestPaletteIndex(0, 0, 0);
    for (std::size_t v = 0; v < indexes.size(); ++v) {
        indexes[v] = v < table.size() ? NearestPaletteIndex(table[v]) : black;
    }
    return indexes;
}

std::array<Colour, 16> OwnFrameTable(std::span<const Colour> table) {
    std::array<Colour, 16> own{};  // black past the table's end
    std::copy_n(table.begin(), std::min(table.size(), own.size()), own.begin());
    return own;
}

const std::array<std::uint8_t, DirectColourReducer::kCellCount>& DirectColourReducer::Cells() {
    static const std::array<std::uint8_t, kCellCount> cells = BuildCells();
    return cells;
}

DirectColourReducer::DirectColourReducer()
    : cells_(Cells()), memo_(std::size_t{1} << kMemoBits, 0) {}

std::uint8_t DirectColourReducer::Memoised(std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue) {
    const Colour colour = MakeColour(red, green, blue);
    const std::size_t slot = (colour * 0x9E3779B1u) >> (32 - kMemoBits);
    const std::uint32_t entry = memo_[slot];
    if ((entry >> 24) != 0 && (entry & 0xFFFFFF) == colour) {
        return static_cast<std::uint8_t>((entry >> 24) - 1);
    }
    const std::uint8_t index = NearestPaletteIndex(red, green, blue);
    memo_[slot] = colour | (std::uint32_t{index} + 1) << 24;
    return index;
}

}  // namespace framerun

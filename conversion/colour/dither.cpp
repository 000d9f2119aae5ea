#include "framerun/dither.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "conversion/colour/ordered_dither.h"
#include "conversion/colour/reduction.h"
#include "framerun/palette.h"

namespace framerun::colour {
namespace {

// The recursive Bayer matrix of order 8.
constexpr std::array<std::array<std::uint8_t, 8>, 8> kBayer = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// The index of a colour that is one of the palette's own, which dithering
// leaves as it is: flat areas of palette colours stay flat.
std::optional<std::uint8_t> PaletteIndexOf(const std::array<Colour, 16>& colours,
                                           const std::uint8_t* p) {
    const Colour c = MakeColour(p[0], p[1], p[2]);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (colours[i] == c) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

// How far a colour with the error carried to it may go.
constexpr int kLowest = -128;
constexpr int kHighest = 255 + 128;

// NearestPaletteIndex's rule for a colour whose channels may lie outside 0
// to 255.
std::uint8_t NearestOf(const std::array<Colour, 16>& colours, const std::array<int, 3>& value) {
    std::uint8_t best = 0;
    int bestDistance = PaletteDistance(colours, 0, value[0], value[1], value[2]);
    for (std::uint8_t i = 1; i < colours.size(); ++i) {
        const int distance = PaletteDistance(colours, i, value[0], value[1], value[2]);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

std::optional<Dither> DitherNamed(std::string_view name) {
    for (const DitherMode& mode : kDitherModes) {
        if (mode.name == name) {
            return mode.dither;
        }
    }
    return std::nullopt;
}

std::string_view NameOf(Dither dither) {
    for (const DitherMode& mode : kDitherModes) {
        if (mode.dither == dither) {
            return mode.name;
        }
    }
    return kDitherModes[0].name;
}

std::uint8_t BayerThreshold(std::uint64_t x, std::uint64_t y) {
    return kBayer[y % 8][x % 8];
}

PictureReducer::PictureReducer(Dither dither, Palette palette)
    : dither_(dither), palette_(palette) {
    if (dither_ == Dither::Ordered) {
        ordered_ = std::make_unique<OrderedDither>(PaletteColours(palette_));
    }
}

PictureReducer::~PictureReducer() = default;
PictureReducer::PictureReducer(PictureReducer&&) noexcept = default;
PictureReducer& PictureReducer::operator=(PictureReducer&&) noexcept = default;

void PictureReducer::Reduce(std::span<const std::uint8_t> rgb, std::uint32_t width,
                            std::uint32_t height, std::span<std::uint8_t> indexes) {
    Begin(width);
    ReduceRows(rgb, height, indexes);
}

void PictureReducer::Begin(std::uint32_t width) {
    width_ = width;
    row_ = 0;
    if (dither_ == Dither::Diffusion) {
        const std::size_t slots = (std::size_t{width} + 2) * 3;
        here_.assign(slots, 0);
        next_.assign(slots, 0);
    }
}

void PictureReducer::ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                                std::span<std::uint8_t> indexes) {
    const std::uint64_t pixels = std::uint64_t{width_} * rows;
    if (rgb.size() < pixels * 3 || indexes.size() < pixels) {
        throw std::invalid_argument("PictureReducer: " + std::to_string(rows) + " rows of " +
                                    std::to_string(width_) + " pixels need more bytes");
    }
    if (dither_ == Dither::Diffusion) {
        Diffuse(rgb, rows, indexes);
        row_ += rows;
        return;
    }
    if (dither_ == Dither::Ordered) {
        ordered_->ReduceRows(rgb, width_, row_, rows, indexes);
        row_ += rows;
        return;
    }
    const DirectColourReducer nearest(palette_);
    for (std::size_t at = 0; at < pixels; ++at) {
        const std::uint8_t* p = rgb.data() + at * 3;
        indexes[at] = nearest(p[0], p[1], p[2]);
    }
    row_ += rows;
}

void PictureReducer::Diffuse(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                             std::span<std::uint8_t> indexes) {
    const std::uint32_t width = width_;
    const std::array<Colour, 16>& colours = PaletteColours(palette_);
    for (std::uint32_t k = 0; k < rows; ++k) {
        // Rows alternate by their place in the picture, not in the band.
        const bool forward = (row_ + k) % 2 == 0;
        for (std::uint32_t n = 0; n < width; ++n) {
            const std::uint32_t x = forward ? n : width - 1 - n;
            const std::size_t at = std::size_t{k} * width + x;
            const std::uint8_t* p = rgb.data() + at * 3;
            // Slot of pixel x, one pixel of room on each side.
            const std::size_t slot = (std::size_t{x} + 1) * 3;
            if (const auto own = PaletteIndexOf(colours, p)) {
                // Kept, and the error that reached it goes no further.
                indexes[at] = *own;
                continue;
            }
            // The colour with the error carried to it, rounded to whole
            // steps. It may leave 0 to 255 (bounded to half that again
            // beyond): clamping it would lose the error of a colour that
            // needs a channel past the palette's, such as orange, whose
            // nearest colours lie on both sides.
            std::array<int, 3> value{};
            for (std::size_t c = 0; c < 3; ++c) {
                const int carried = here_[slot + c];
                value[c] = std::clamp(p[c] + (carried >= 0 ? carried + 8 : carried - 7) / 16,
                                      kLowest, kHighest);
            }
            const std::uint8_t index = NearestOf(colours, value);
            indexes[at] = index;
            const Colour chosen = colours[index];
            const std::array<int, 3> got = {RedOf(chosen), GreenOf(chosen), BlueOf(chosen)};
            // Ahead and behind in the direction of this row.
            const std::size_t ahead = forward ? slot + 3 : slot - 3;
            const std::size_t behind = forward ? slot - 3 : slot + 3;
            for (std::size_t c = 0; c < 3; ++c) {
                const int error = value[c] - got[c];
                here_[ahead + c] += 7 * error;
                next_[behind + c] += 3 * error;
                next_[slot + c] += 5 * error;
                next_[ahead + c] += error;
            }
        }
        std::swap(here_, next_);
        std::fill(next_.begin(), next_.end(), 0);
    }
}

}  // namespace framerun::colour

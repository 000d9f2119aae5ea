// One frame after loading and reduction to 16 colours: a plane of one-byte
// indexes into a 16-entry colour table. The table is normally the palette, but
// an uncompressed 4-bit frame file keeps the colours of its own table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "framerun/palette.h"

namespace framerun::reference {

class FrameImage {
  public:
    FrameImage() = default;  // an empty frame, 0 x 0

    // indexes: width * height values below 16, rows top to bottom.
    FrameImage(int width, int height, const std::array<colour::Colour, 16>& table,
               std::vector<std::uint8_t> indexes);

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }

    // The colour of column x, row y; (0, 0) is the top-left pixel.
    colour::Colour Pixels(int x, int y) const {
        return table_[indexes_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(x)]];
    }

    const std::array<colour::Colour, 16>& Table() const noexcept { return table_; }
    std::span<const std::uint8_t> Indexes() const noexcept { return indexes_; }

  private:
    int width_ = 0;
    int height_ = 0;
    std::array<colour::Colour, 16> table_ = colour::SystemPalette16;
    std::vector<std::uint8_t> indexes_;
};

}  // namespace framerun::reference

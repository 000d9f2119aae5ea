// The reference pictures of the conformance corpus read through libspng: PNGs
// of every colour type and bit depth, read as 8-bit colours (16-bit samples
// rounded to 8 bits), with alpha kept apart (255 without an alpha channel; a
// tRNS chunk is not applied).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framerun/palette.h"

namespace framerun::pngtest {

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<colour::Colour> pixels;  // rows from top to bottom
    std::vector<std::uint8_t> alpha;     // per pixel; 255 without an alpha channel

    std::uint8_t AlphaAt(int x, int y) const {
        return alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    }

    colour::Colour At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Throws std::runtime_error, saying why, for anything it cannot read.
PngImage DecodePng(std::span<const std::uint8_t> bytes);
PngImage ReadPng(const std::string& path);

}  // namespace framerun::pngtest

// Whole-picture decoding for the reference loader: every pixel of a picture
// at once, straight from the stored data, without the row-at-a-time path the
// converter takes. The tests compare that path against this one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "conversion/bmp/header.h"
#include "conversion/bmp/row_decoder.h"
#include "framerun/palette.h"

namespace framerun::reference {

using bmp::BmpInfo;
using bmp::ValueMap;
using colour::Colour;

// The pixel values of a colour-table picture (1, 2, 4 or 8 bits, or RLE), one
// byte per pixel, rows from top to bottom, each passed through map. Pixels
// the data does not reach have value 0, so map[0].
std::vector<std::uint8_t> DecodeTableValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                                            const ValueMap& map);

// The colour of column x, row y (0 = top) of a direct picture as loaded. A
// pixel whose bytes are not all in the data is black.
Colour DirectColourAt(const BmpInfo& info, std::span<const std::uint8_t> data, int x, int y);

// A direct picture reduced straight to palette indexes, one byte per pixel,
// rows from top to bottom; equal to the nearest palette index of
// DirectColourAt.
std::vector<std::uint8_t> DecodeDirectIndexes(const BmpInfo& info,
                                              std::span<const std::uint8_t> data);

}  // namespace framerun::reference

// Decoding RLE4 and RLE8 pixel data, which is decoded whole: its runs may
// move anywhere in the picture, so rows cannot be taken one at a time.
#pragma once

#include <cstdint>
#include <span>

#include "conversion/base/layers.h"
#include "conversion/bmp/header.h"
#include "conversion/bmp/row_decoder.h"

namespace framerun::bmp {

// The pixel values of an RLE picture into plane (Pixels() bytes, rows top to
// bottom), each passed through map. plane is filled with map[0] first, which
// pixels the data does not reach keep.
void DecodeRleValuesInto(const BmpInfo& info, std::span<const std::uint8_t> data,
                         const ValueMap& map, std::span<std::uint8_t> plane);

}  // namespace framerun::bmp

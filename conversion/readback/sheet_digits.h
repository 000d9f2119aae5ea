// A small built-in font of the digits 0-9, three pixels wide and five high,
// for the frame numbers under a contact sheet's cells.
#pragma once

#include <cstdint>
#include <span>

#include "conversion/base/layers.h"

namespace framerun::readback {

inline constexpr std::uint32_t kDigitWidth = 3;
inline constexpr std::uint32_t kDigitHeight = 5;
// From one digit's left edge to the next one's.
inline constexpr std::uint32_t kDigitAdvance = kDigitWidth + 1;

// The pixels of number's decimal digits that lie on glyph row glyphRow
// (0 to kDigitHeight - 1), set to ink in row from index left on, no further
// than width pixels from left: the digits that do not fit whole are left out.
void DrawNumberRow(std::span<std::uint8_t> row, std::uint64_t left, std::uint32_t width,
                   std::uint64_t number, std::uint32_t glyphRow, std::uint8_t ink);

// How many pixels wide number is when drawn (its last digit without the
// space after it).
std::uint32_t NumberWidth(std::uint64_t number);

}  // namespace framerun::readback

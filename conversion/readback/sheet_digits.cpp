/*
 * Draws decimal numbers into rows of one byte per pixel, a single glyph row per call, so a caller
 * that makes its picture row by row needs no buffer for the text. NumberWidth tells beforehand
 * whether a number fits.
 */
#include "conversion/readback/sheet_digits.h"

#include <array>
#include <string>

namespace framerun::readback {

namespace {

// Each digit's rows top to bottom, the leftmost pixel in bit 2.
constexpr std::array<std::array<std::uint8_t, kDigitHeight>, 10> kGlyphs = {{
    {0b111, 0b101, 0b101, 0b101, 0b111},  // 0
    {0b010, 0b110, 0b010, 0b010, 0b111},  // 1
    {0b111, 0b001, 0b111, 0b100, 0b111},  // 2
    {0b111, 0b001, 0b111, 0b001, 0b111},  // 3
    {0b101, 0b101, 0b111, 0b001, 0b001},  // 4
    {0b111, 0b100, 0b111, 0b001, 0b111},  // 5
    {0b111, 0b100, 0b111, 0b101, 0b111},  // 6
    {0b111, 0b001, 0b001, 0b010, 0b010},  // 7
    {0b111, 0b101, 0b111, 0b101, 0b111},  // 8
    {0b111, 0b101, 0b111, 0b001, 0b111},  // 9
}};

}  // namespace

// Three digits take 3 * 4 - 1 = 11 pixels.
std::uint32_t NumberWidth(std::uint64_t number) {
    const auto digits = static_cast<std::uint32_t>(std::to_string(number).size());
    return digits * kDigitAdvance - 1;
}

void DrawNumberRow(std::span<std::uint8_t> row, std::uint64_t left, std::uint32_t width,
                   std::uint64_t number, std::uint32_t glyphRow, std::uint8_t ink) {
    if (glyphRow >= kDigitHeight) {
        return;
    }
    const std::string digits = std::to_string(number);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::uint64_t x = i * kDigitAdvance;
        // In a width of 10, 123 is drawn as 12: its third digit starts at 8 and would end at 11.
        if (x + kDigitWidth > width) {
            break;
        }
        const std::uint8_t bits = kGlyphs[static_cast<std::size_t>(digits[i] - '0')][glyphRow];
        for (std::uint32_t dx = 0; dx < kDigitWidth; ++dx) {
            const std::uint64_t at = left + x + dx;
            // dx 0 tests bit 2, the leftmost pixel. Clear bits leave the row as it was, so the
            // background shows through.
            if ((bits >> (kDigitWidth - 1 - dx) & 1) != 0 && at < row.size()) {
                row[at] = ink;
            }
        }
    }
}

}  // namespace framerun::readback

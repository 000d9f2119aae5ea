// Looking into the BMP files that the picture writer and decode produce:
// header fields, the colour table as stored, and the colours the
// converter's own loader sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framerun/palette.h"
#include "reference/tbitmap.h"

namespace framerun::testkit {

inline std::uint32_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | (std::uint32_t{b.at(at + 1)} << 8);
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return U16At(b, at) | (U16At(b, at + 2) << 16);
}

// The colours of a BMP file's table as stored (blue, green, red, 0).
inline std::vector<colour::Colour> StoredTable(const std::vector<std::uint8_t>& file) {
    std::vector<colour::Colour> table;
    const std::size_t entries = U32At(file, 46);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = 54 + 4 * i;
        table.push_back(colour::MakeColour(file.at(at + 2), file.at(at + 1), file.at(at)));
    }
    return table;
}

// The colours of a picture file as the converter's bitmap loads them,
// before any reduction: rows top to bottom.
inline std::vector<colour::Colour> LoadColours(const std::string& path, int& width, int& height) {
    reference::TBitmap bitmap;
    bitmap.LoadFromFile(path);
    width = bitmap.Width();
    height = bitmap.Height();
    std::vector<colour::Colour> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            colours.push_back(bitmap.Pixels(x, y));
        }
    }
    return colours;
}

// The colour a table entry of a decoded picture stands for.
inline colour::Colour EntryColour(std::uint8_t entry) {
    return entry < 16 ? colour::SystemPalette16[entry] : colour::MakeColour(entry, 0, 0);
}

}  // namespace framerun::testkit

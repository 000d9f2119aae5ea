// Builds BMP files in memory for tests: every header kind and size, bit count,
// mask layout and RLE escape, and files broken on purpose (odd offsets, bad
// fields, cut short). Nothing here checks what it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framerun/palette.h"

namespace framerun::bmptest {

enum class HeaderKind {
    Core,  // 12 bytes: 16-bit width and height, 3-byte table entries
    Info,  // 40 bytes, or any other size >= 40 given as headerSize
    V4,    // 108 bytes
    V5,    // 124 bytes
};

inline constexpr std::uint32_t kRgb = 0;
inline constexpr std::uint32_t kRle8 = 1;
inline constexpr std::uint32_t kRle4 = 2;
inline constexpr std::uint32_t kBitFields = 3;
inline constexpr std::uint32_t kAlphaBitFields = 6;

// Every field of a BMP file, written as given.
struct BmpFields {
    HeaderKind header = HeaderKind::Info;
    std::uint32_t headerSize = 0;  // 0: the kind's own size
    std::int32_t width = 1;        // the core header keeps the low 16 bits
    std::int32_t height = 1;       // negative for top-down
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = kRgb;   // not in the core header
    std::uint32_t clrUsed = 0;          // not in the core header
    std::vector<colour::Colour> table;  // entries B,G,R,0 (B,G,R for the core header)
    // Written from file offset 54: after a 40-byte header, or over the mask
    // fields inside a longer one. The table follows the header and masks.
    std::vector<std::uint32_t> masks;
    // bfOffBits; by default the offset where the pixels are written. When it
    // points past the table, the gap up to it is filled with 0xEE bytes; when
    // it points before, the pixels are still written right after the table.
    std::optional<std::uint32_t> pixelOffset;
    std::vector<std::uint8_t> pixels;  // the stored pixel data
};

// The whole file: file header, info header, masks, table, pixels.
std::vector<std::uint8_t> WriteBmp(const BmpFields& fields);

// Offset of the first byte after the header, masks and table: where
// WriteBmp puts the pixels unless pixelOffset points further.
std::uint32_t PixelStart(const BmpFields& fields);

// The stored rows of an uncompressed picture. values: width * height pixel
// values, rows from top to bottom; a table index for 1 to 8 bits, the raw
// 16- or 32-bit word, or Raw24(colour) for 24 bits. Rows are padded to 4
// bytes and stored bottom-up unless topDown.
std::vector<std::uint8_t> PackRows(std::span<const std::uint32_t> values, int width, int height,
                                   int bitCount, bool topDown = false);

// The raw 24-bit word of a colour (stored as blue, green, red).
constexpr std::uint32_t Raw24(colour::Colour c) {
    return std::uint32_t{colour::BlueOf(c)} | (std::uint32_t{colour::GreenOf(c)} << 8) |
           (std::uint32_t{colour::RedOf(c)} << 16);
}

// The RLE4 or RLE8 data (bitCount 4 or 8) of a picture: values as PackRows
// takes them, below 2^bitCount, each row from the bottom up as runs of 3 or
// more equal values, absolute runs of the values between them, or runs of
// one where fewer than 3 lie between, then an end of line; an end of bitmap
// after the last row.
std::vector<std::uint8_t> PackRle(std::span<const std::uint32_t> values, int width, int height,
                                  int bitCount);

// An RLE4 or RLE8 pixel stream, escape by escape.
class RleStream {
  public:
    explicit RleStream(int bitCount) : rle4_(bitCount == 4) {}

    // count pixels of one value; in RLE4 value holds two pixel values, high
    // nibble first, that alternate.
    RleStream& Run(std::uint8_t count, std::uint8_t value);
    // An absolute run of 3 to 255 pixel values (nibbles in RLE4), with its
    // padding to a 16-bit boundary.
    RleStream& Absolute(std::span<const std::uint8_t> values);
    RleStream& EndOfLine();
    RleStream& EndOfBitmap();
    RleStream& Delta(std::uint8_t dx, std::uint8_t dy);
    // Any bytes, for streams no well-formed call sequence makes.
    RleStream& Bytes(std::span<const std::uint8_t> bytes);

    const std::vector<std::uint8_t>& Data() const { return data_; }

  private:
    bool rle4_;
    std::vector<std::uint8_t> data_;
};

// Shorthands for other tests.
// A bottom-up 24-bit picture of the given colours, rows top to bottom.
std::vector<std::uint8_t> Bmp24(int width, int height, std::span<const colour::Colour> colours);
// A bottom-up picture of 1 to 8 bits with a 40-byte header and this table.
std::vector<std::uint8_t> BmpWithTable(int width, int height, int bitCount,
                                       std::vector<colour::Colour> table,
                                       std::span<const std::uint32_t> values);

}  // namespace framerun::bmptest

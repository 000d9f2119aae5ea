// Writing frames out as uncompressed BMP files whose colour table starts with
// the 16 palette colours, so that each pixel byte is a palette index that the
// converter reads back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "conversion/errors.h"
#include "conversion/palette.h"

namespace framerun {

inline constexpr std::uint32_t kBmpFileHeaderSize = 14;
inline constexpr std::uint32_t kBmpInfoHeaderSize = 40;

// Where everything of an uncompressed bottom-up BMP of 4 or 8 bits goes.
struct IndexedBmpLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 4;      // 4 or 8
    std::uint32_t tableEntries = 0;  // 16 or 256
    std::uint32_t rowStride = 0;     // bytes per stored row, padded to 4
    std::uint32_t pixelOffset = 0;   // headers and table come first
    std::uint32_t fileSize = 0;
};

// The layout of a width x height picture of bitCount (4 or 8) bits. Raises
// BmpWriteError when the file would not fit the format's 32-bit sizes.
IndexedBmpLayout LayoutIndexedBmp(std::uint32_t width, std::uint32_t height,
                                  std::uint16_t bitCount);

// The colours of the table: the 16 palette colours, and for 8 bits then
// (entry, 0, 0) for the entries 16 to 255, since a colour byte above 15 is
// the red component of a colour outside the palette.
std::vector<Colour> IndexedBmpTable(std::uint16_t bitCount);

// The bytes before the pixels: file header, 40-byte info header, table.
std::vector<std::uint8_t> IndexedBmpHeaders(const IndexedBmpLayout& layout);

// Fills its argument, width bytes, with the next row's pixel bytes, rows
// from top to bottom; each byte is a table entry (below 16 for 4 bits).
using RowSource = std::function<void(std::span<std::uint8_t> row)>;

// Writes the picture to path, replacing any file there. Rows are asked for
// top to bottom and stored bottom-up, a block at a time, so a picture never
// has to be held whole. A failure raises BmpWriteError and removes the
// incomplete file.
void WriteIndexedBmp(const std::string& path, std::uint32_t width, std::uint32_t height,
                     std::uint16_t bitCount, const RowSource& nextRow);

// Writes a file of 0 bytes at path, which the converter reads as a frame
// without pixels. Raises BmpWriteError.
void WriteEmptyFile(const std::string& path);

// "cannot write out/10000.bmp: No space left on device".
class BmpWriteError : public Exception {
  public:
    using Exception::Exception;
};

}  // namespace framerun

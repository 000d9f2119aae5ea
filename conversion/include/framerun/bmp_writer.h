// Writing uncompressed BMP files of 4 or 8 bits per pixel with a given colour
// table, a block of rows at a time, each into a new file that replaces its
// name only once complete. Used to write frames back out.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framerun/failures.h"
#include "framerun/palette.h"

namespace framerun::bmp {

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

// The palette table of bitCount bits: the 16 colours of palette, and for 8
// bits then (entry, 0, 0) for the entries 16 to 255, since a colour byte above
// 15 is the red component of a colour outside the palette.
std::vector<colour::Colour> IndexedBmpTable(std::uint16_t bitCount,
                                            colour::Palette palette = colour::Palette::Format);

// The bytes before the pixels: file header, 40-byte info header, table. The
// table has the layout's number of entries.
std::vector<std::uint8_t> IndexedBmpHeaders(const IndexedBmpLayout& layout,
                                            std::span<const colour::Colour> table);

// Fills its argument, width bytes, with the next row's pixel bytes, rows
// from top to bottom; each byte is a table entry (below 16 for 4 bits).
using RowSource = std::function<void(std::span<std::uint8_t> row)>;

enum class WriteOutcome {
    Written,
    Stopped,  // the stop flag was seen before the picture was complete
};

// Writes the picture to path: 4 bits per pixel with a table of 16 colours,
// 8 bits with 256. Rows are asked for top to bottom and stored bottom-up, a
// block at a time, so a picture never has to be held whole.
//
// The picture goes to a new file of its own beside path, which replaces
// whatever has that name once the picture is complete: a link or a pipe of
// that name is replaced, never written through, and no part of a picture is
// ever seen under its name. When stop is given and becomes true, the picture
// is abandoned between blocks of rows. A failure raises BmpWriteError; on a
// failure or a stop the new file is removed and anything at path is left as
// it was.
WriteOutcome WriteIndexedBmp(const std::string& path, std::uint32_t width, std::uint32_t height,
                             std::span<const colour::Colour> table, const RowSource& nextRow,
                             const std::atomic<bool>* stop = nullptr);

// Puts a file of 0 bytes at path, which the converter reads as a frame
// without pixels, the same way: a new file that replaces the name. Raises
// BmpWriteError.
void WriteEmptyFile(const std::string& path);

// "cannot write out/10000.bmp: No space left on device".
class BmpWriteError : public Exception {
  public:
    explicit BmpWriteError(const std::string& message)
        : Exception(FailureKind::WriteBmp, message) {}
};

}  // namespace framerun::bmp

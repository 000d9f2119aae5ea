// The checked description of a BMP file: its headers, bit-field masks and
// colour table, read and validated before any memory is sized from them.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/base/layers.h"
#include "framerun/byte_source.h"
#include "framerun/palette.h"

namespace framerun::bmp {

enum class BmpCompression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6,
};

// Everything about a picture except its pixel data. Only ReadBmpInfo makes
// one, so its fields always satisfy the limits checked there.
struct BmpInfo {
    int width = 0;   // 0 only for the empty picture of a 0-byte file
    int height = 0;  // the number of rows, positive even for a top-down file
    bool topDown = false;
    int bitCount = 0;
    BmpCompression compression = BmpCompression::Rgb;

    // Pictures of 1 to 8 bits: the colours of the table, 1 to 2^bitCount of
    // them. A pixel value past the end has the colour black.
    std::vector<colour::Colour> table;

    // Pictures of 16 to 32 bits: where each channel lies in a pixel value
    // (the defaults for BI_RGB). Each is contiguous or 0; they do not overlap.
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    // Where a pixel's alpha lies, when the header has an alpha mask: the
    // fourth mask of BI_ALPHABITFIELDS, or the alpha field of a header of 56
    // bytes or more (V3, V4, V5) with BI_BITFIELDS. Kept only when it is
    // contiguous, not 0 and apart from the colour masks; 0 otherwise. Alpha
    // is ignored unless a background is asked for (row_decoder.h).
    std::uint32_t alphaMask = 0;

    // File offset of the pixel data.
    std::uint64_t pixelOffset = 0;

    bool Empty() const noexcept { return width == 0 || height == 0; }
    bool HasTable() const noexcept { return bitCount <= 8; }
    bool IsRle() const noexcept {
        return compression == BmpCompression::Rle8 || compression == BmpCompression::Rle4;
    }
    // Uncompressed 4-bit pictures keep the colours of their own table.
    bool KeepsOwnTable() const noexcept {
        return bitCount == 4 && compression == BmpCompression::Rgb;
    }
    std::uint64_t Pixels() const noexcept {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    }
    // Bytes of one stored row of uncompressed data, padding included.
    std::uint64_t RowStride() const noexcept {
        return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) /
               32 * 4;
    }
    // Bytes of pixel data the picture can use: every row for uncompressed
    // data, everything up to the end of the file for RLE.
    std::uint64_t PixelDataSize() const noexcept;

    // Rows are stored bottom-up unless the picture is top-down. The stored
    // row (0 first in the data) that holds picture row row (0 at the top).
    std::uint64_t StoredRow(std::uint64_t row) const noexcept {
        return topDown ? row : static_cast<std::uint64_t>(height) - 1 - row;
    }
    // The picture row that stored row stored holds: the same reordering,
    // which is its own inverse.
    std::uint64_t PictureRow(std::uint64_t stored) const noexcept { return StoredRow(stored); }
};

// The most pixels a picture may have; larger ones are refused from the header.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;

// Reads and checks the headers, masks and colour table; an empty source gives
// the empty picture. Each failure is one of three exceptions, raised by the
// first check that fails, in this order: the file header (short: EReadError;
// no "BM": EInvalidGraphic), the info header (size field short: EReadError;
// size neither 12 nor >= 40: EInvalidGraphic; rest short: EReadError), its
// fields (EInvalidGraphic), the pixel count (over kMaxPicturePixels:
// NotEnoughMemory()), the masks (short: EReadError; not contiguous or
// overlapping: EInvalidGraphic), the colour table (short: EReadError).
BmpInfo ReadBmpInfo(ByteSource& source);

}  // namespace framerun::bmp

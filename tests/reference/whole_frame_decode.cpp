/*
 * Decodes a whole stored picture at once, either into a plane of one byte per pixel or into the
 * colour of a single pixel. Table pictures go through the RLE decoder or, like direct pictures
 * reduced to indexes, through a row decoder that is handed one stored row after another. Both
 * kinds of plane are filled beforehand with the value for absent pixels, so rows without data need
 * no step of their own. DirectColourAt builds no plane: it works out the byte offset of its pixel
 * and reads it there.
 */
#include "reference/whole_frame_decode.h"

#include <algorithm>
#include <optional>

#include "conversion/base/byte_cursor.h"
#include "conversion/bmp/rle.h"

namespace framerun::reference {

using bmp::ChannelMask;
using colour::MakeColour;

namespace {

std::size_t PlaneSize(const BmpInfo& info) {
    return static_cast<std::size_t>(info.Pixels());
}

// The bytes of one stored row of uncompressed data that the data holds: all
// of it, the start of it when the data ends inside it, or nothing.
std::span<const std::uint8_t> StoredRow(const BmpInfo& info, std::span<const std::uint8_t> data,
                                        std::size_t storedRow) {
    const std::uint64_t stride = info.RowStride();
    const std::uint64_t start = stride * storedRow;
    // Tested before the subtraction below, which would wrap round for a start past the end. With a
    // stride of 8 and 20 bytes of data, row 2 gets the 4 bytes from 16 on and row 3 gets none.
    if (start >= data.size()) {
        return {};
    }
    const std::uint64_t present = std::min<std::uint64_t>(stride, data.size() - start);
    return data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(present));
}

// How many stored rows have at least one byte of data.
std::size_t RowsWithData(const BmpInfo& info, std::size_t dataSize) {
    const std::uint64_t stride = info.RowStride();
    // Rounds up so that a row cut short still counts: 20 bytes at a stride of 8 give (20 + 7) / 8
    // = 3 rows. The cap below leaves out bytes that follow the last row.
    const std::uint64_t rows = (dataSize + stride - 1) / stride;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(info.height)));
}

// Rows past the data are not visited and keep what plane already holds, so the caller fills it
// first.
void DecodeUncompressedValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                              std::span<std::uint8_t> plane, bmp::BmpRowDecoder& decoder) {
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t rows = RowsWithData(info, data.size());
    for (std::size_t s = 0; s < rows; ++s) {
        decoder.Decode(StoredRow(info, data, s),
                       plane.subspan(static_cast<std::size_t>(info.PictureRow(s)) * width, width));
    }
}

// How a raw pixel of a direct picture becomes a colour.
class DirectFormat {
  public:
    explicit DirectFormat(const BmpInfo& info)
        : red_(info.redMask), green_(info.greenMask), blue_(info.blueMask) {}

    Colour ColourOf(std::uint32_t raw) const {
        return MakeColour(red_.Widen(raw), green_.Widen(raw), blue_.Widen(raw));
    }

  private:
    ChannelMask red_;
    ChannelMask green_;
    ChannelMask blue_;
};

std::optional<std::uint32_t> ReadRaw(ByteCursor& cursor, int bits) {
    switch (bits) {
        case 16: {
            const auto raw = cursor.read_u16();
            return raw ? std::optional<std::uint32_t>(*raw) : std::nullopt;
        }
        case 24:
            return cursor.read_u24();
        default:
            return cursor.read_u32();
    }
}

}  // namespace

std::vector<std::uint8_t> DecodeTableValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                                            const ValueMap& map) {
    std::vector<std::uint8_t> plane(PlaneSize(info), map[0]);
    if (info.IsRle()) {
        bmp::DecodeRleValuesInto(info, data, map, plane);
    } else {
        bmp::BmpRowDecoder decoder(info, map);
        DecodeUncompressedValues(info, data, plane, decoder);
    }
    return plane;
}

Colour DirectColourAt(const BmpInfo& info, std::span<const std::uint8_t> data, int x, int y) {
    const std::uint64_t storedRow = info.StoredRow(static_cast<std::uint64_t>(y));
    const std::uint64_t offset =
        info.RowStride() * storedRow +
        static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(info.bitCount / 8);
    ByteCursor cursor(data);
    // Compared in 64 bits before the cast, which could cut a huge offset down to one inside the
    // data where size_t is narrower.
    if (offset > data.size() || !cursor.seek(static_cast<std::size_t>(offset))) {
        return 0;
    }
    const auto raw = ReadRaw(cursor, info.bitCount);
    return raw ? DirectFormat(info).ColourOf(*raw) : 0;
}

std::vector<std::uint8_t> DecodeDirectIndexes(const BmpInfo& info,
                                              std::span<const std::uint8_t> data) {
    bmp::BmpRowDecoder decoder(info);
    // The decoder is made first because it supplies the fill for pixels without data.
    std::vector<std::uint8_t> plane(PlaneSize(info), decoder.Missing());
    DecodeUncompressedValues(info, data, plane, decoder);
    return plane;
}

}  // namespace framerun::reference

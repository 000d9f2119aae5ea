// RLE4 and RLE8 pixel data decoded into the places where each row's key
// changes, without a plane of pixels: the runs of the data are mostly the
// runs of the record already. Decoded whole, as rle.h decodes, because runs
// may move anywhere in the picture; gives the same keys as that decoder, row
// by row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "conversion/base/byte_buffer.h"
#include "conversion/base/layers.h"
#include "conversion/bmp/header.h"
#include "conversion/bmp/key_changes.h"
#include "conversion/bmp/row_decoder.h"

namespace framerun::bmp {

class RleRowChanges {
  public:
    // Decodes the pixel data of an RLE picture: each value passed through
    // map, pixels the data does not reach map[0]. Keeps the buffers for the
    // next picture.
    void Decode(const BmpInfo& info, std::span<const std::uint8_t> data, const ValueMap& map);

    // Picture row row (0 at the top) of the last picture decoded: its
    // changes where they are held, until the next Decode.
    KeyChangesView Row(std::uint64_t row) const;

    // Memory held, in bytes.
    std::size_t Capacity() const noexcept;
    // Gives back the memory held.
    void Release() noexcept;

  private:
    class Painter;  // the decoding, row by row

    struct StoredRow {
        std::uint32_t begin = 0;  // its first change in at_ and key_
        std::uint32_t count = 0;
        std::uint8_t first = 0;  // the key of its first pixel
    };

    std::uint64_t width_ = 0;
    bool topDown_ = false;
    std::vector<StoredRow> rows_;  // by stored row, 0 first in the data
    std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> at_;
    ByteBuffer key_;
};

}  // namespace framerun::bmp

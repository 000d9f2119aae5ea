#include "conversion/bmp/rle.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/byte_cursor.h"
#include "conversion/bmp/rle_stream.h"

namespace framerun::bmp {

namespace {

// Writes 16 bytes of value at to.
void Fill16(std::uint8_t* to, std::uint8_t value) {
    const std::uint64_t eight = 0x0101010101010101u * value;
    std::memcpy(to, &eight, 8);
    std::memcpy(to + 8, &eight, 8);
}

// RLE4 and RLE8 into a plane of values. Rows are stored bottom-up. Runs
// never wrap onto the next row: what would fall past the row's end is
// dropped, though the stream still moves over every byte of it. Decoding
// stops at end-of-bitmap, at the end of the data, or once the position has
// left the picture's last row.
class PlanePainter {
  public:
    PlanePainter(const BmpInfo& info, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t> plane, const ValueMap& map)
        : info_(info),
          data_(data),
          plane_(plane),
          map_(map),
          width_(info.width),
          height_(info.height) {
        MoveToRow(0);
    }
    PlanePainter(const PlanePainter&) = delete;
    PlanePainter& operator=(const PlanePainter&) = delete;
    ~PlanePainter() { Settle(); }

    bool InPicture() const { return y_ < height_; }

    void Run(unsigned count, std::uint8_t value, ByteCursor& stream) {
        // Encoded run: one value, filled up to the row's end.
        const std::int64_t n = std::min<std::int64_t>(count, width_ - x_);
        std::uint8_t* const row = plane_.data() + rowStart_;
        if (n <= 16 && width_ - x_ >= 16) {
            Fill16(row + x_, map_[value]);
            written_ = std::max(written_, x_ + 16);
        } else {
            std::fill_n(row + x_, n, map_[value]);
        }
        x_ += n;
        // The short encoded runs that follow, while the row has room for 16
        // bytes: most of a detailed picture, with no more checks than these.
        // In locals: a store into the plane could change any member, as far
        // as the compiler knows.
        const std::uint8_t* const stored = data_.data();
        const std::size_t size = data_.size();
        const ValueMap& map = map_;
        const std::int64_t width = width_;
        std::size_t at = stream.position();
        std::int64_t x = x_;
        std::int64_t written = written_;
        while (size - at >= 2 && stored[at] != 0 && stored[at] <= 16 && width - x >= 16) {
            Fill16(row + x, map[stored[at + 1]]);
            written = x + 16;
            x += stored[at];
            at += 2;
        }
        x_ = x;
        written_ = written;
        stream.seek(at);
    }

    void Fill(unsigned count, std::uint8_t value) {
        const std::int64_t n = std::min<std::int64_t>(count, width_ - x_);
        std::fill_n(plane_.data() + rowStart_ + static_cast<std::size_t>(x_), n, map_[value]);
        x_ += n;
    }

    void Values(std::span<const std::uint8_t> bytes) {
        // The values there are, those up to the row's end kept.
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), width_ - x_);
        std::uint8_t* const to = plane_.data() + rowStart_ + static_cast<std::size_t>(x_);
        for (std::int64_t i = 0; i < n; ++i) {
            to[i] = map_[bytes[static_cast<std::size_t>(i)]];
        }
        x_ += n;
    }

    void Put(std::uint8_t value) {
        if (x_ < width_) {
            plane_[rowStart_ + static_cast<std::size_t>(x_)] = map_[value];
            ++x_;
        }
    }

    void EndOfLine() {
        Settle();
        x_ = 0;
        MoveToRow(y_ + 1);
    }

    void Delta(unsigned right, unsigned up) {
        Settle();
        x_ = std::min<std::int64_t>(x_ + right, width_);
        MoveToRow(y_ + up);
    }

  private:
    // Short encoded runs are written 16 bytes at a time, without a branch on
    // their length, where the row has room: the bytes of the row from x up
    // to written are then not yet the picture's, until the next run writes
    // over them or x leaves them behind, when they get map[0] as pixels the
    // data does not reach.
    void Settle() {
        if (written_ > x_) {
            std::fill_n(plane_.data() + rowStart_ + static_cast<std::size_t>(x_), written_ - x_,
                        map_[0]);
        }
        written_ = 0;
    }

    void MoveToRow(std::int64_t stored) {
        Settle();
        y_ = stored;
        if (y_ < height_) {
            rowStart_ = static_cast<std::size_t>(info_.PictureRow(static_cast<std::uint64_t>(y_)) *
                                                 static_cast<std::uint64_t>(width_));
        }
    }

    const BmpInfo& info_;
    std::span<const std::uint8_t> data_;
    std::span<std::uint8_t> plane_;
    const ValueMap& map_;
    const std::int64_t width_;
    const std::int64_t height_;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;        // stored row, 0 first in the data
    std::size_t rowStart_ = 0;  // where stored row y lies in plane, while y < height
    std::int64_t written_ = 0;
};

}  // namespace

void DecodeRleValuesInto(const BmpInfo& info, std::span<const std::uint8_t> data,
                         const ValueMap& map, std::span<std::uint8_t> plane) {
    std::fill(plane.begin(), plane.end(), map[0]);
    PlanePainter painter(info, data, plane, map);
    WalkRle(info.compression == BmpCompression::Rle4, data, painter);
}

}  // namespace framerun::bmp

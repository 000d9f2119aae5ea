#include "conversion/bmp/rle_changes.h"

#include <algorithm>

#include "conversion/base/byte_cursor.h"
#include "conversion/bmp/rle_pairs.h"
#include "conversion/bmp/rle_stream.h"

namespace framerun::bmp {

// The stream told as changes, as the plane decoder of rle.cpp paints it:
// rows are stored bottom-up, runs never wrap onto the next row (what would
// fall past its end is dropped, though the stream still moves over it), and
// pixels the data does not reach are map[0]. Within a row the position only
// moves right, so each row's changes come in order.
class RleRowChanges::Painter {
  public:
    Painter(const BmpInfo& info, std::span<const std::uint8_t> data, const ValueMap& map,
            RleRowChanges& into)
        : data_(data),
          map_(map),
          rows_(into.rows_),
          at_(into.at_),
          key_(into.key_),
          width_(info.width),
          height_(info.height),
          blank_(map[0]) {
        if (InPicture()) {
            StartRow();
        }
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Tells the row the stream ended on.
    void Finish() {
        if (InPicture()) {
            FinishRow();
        }
    }

    bool InPicture() const { return y_ < height_; }

    void Run(unsigned count, std::uint8_t value, ByteCursor& stream) {
        if (!Fill(count, value)) {
            return;
        }
        // The encoded runs that follow, while they end within the row: most
        // of a detailed picture.
        const std::uint8_t* const stored = data_.data();
        const std::size_t size = data_.size();
        // Long strings of them many at a time where the machine can; the
        // rest one by one.
        RunsAt runs{stream.position(), static_cast<std::uint64_t>(x_), kept_, last_};
        EncodedRuns()(stored, size, static_cast<std::uint64_t>(width_), map_.data(), at_.data(),
                      key_.data(), runs);
        x_ = static_cast<std::int64_t>(runs.x);
        painted_ = x_;
        kept_ = runs.kept;
        last_ = runs.last;
        std::size_t next = runs.next;
        Follow([&](std::int64_t x, std::uint8_t& runValue, std::int64_t& length) {
            if (size - next < 2 || stored[next] == 0 || x + stored[next] > width_) {
                return false;
            }
            length = stored[next];
            runValue = stored[next + 1];
            next += 2;
            return true;
        });
        stream.seek(next);
    }

    // Whether it painted anything.
    bool Fill(unsigned count, std::uint8_t value) {
        const std::int64_t n = std::min<std::int64_t>(count, width_ - x_);
        if (n <= 0) {
            return false;
        }
        Paint(n, map_[value]);
        return true;
    }

    void Put(std::uint8_t value) {
        if (x_ < width_) {
            Paint(1, map_[value]);
        }
    }

    void Values(std::span<const std::uint8_t> values) {
        // Those up to the row's end: the first as a run (it may follow a
        // gap), the rest one pixel each.
        const std::int64_t kept =
            std::min<std::int64_t>(static_cast<std::int64_t>(values.size()), width_ - x_);
        if (kept <= 0) {
            return;
        }
        const auto n = static_cast<std::size_t>(kept);
        Paint(1, map_[values[0]]);
        std::size_t i = 1;
        Follow([&](std::int64_t, std::uint8_t& pixelValue, std::int64_t& length) {
            if (i == n) {
                return false;
            }
            pixelValue = values[i++];
            length = 1;
            return true;
        });
    }

    void EndOfLine() {
        x_ = 0;
        MoveDown(1);
    }

    void Delta(unsigned right, unsigned up) {
        x_ = std::min<std::int64_t>(x_ + right, width_);
        if (up != 0) {
            MoveDown(up);
        }
    }

  private:
    // Runs right after the last painted, each a change where its key
    // differs from the one before, without a branch on it: most of a
    // detailed picture. next(x, value, length) gives the value and length of
    // the run at x, or false when there is none to take.
    template <typename Next>
    void Follow(Next next) {
        // In locals: a store of a key could change any member, as far as the
        // compiler knows.
        std::uint32_t* const at = at_.data();
        std::uint8_t* const keys = key_.data();
        const ValueMap& map = map_;
        std::size_t kept = kept_;
        std::uint8_t last = last_;
        std::int64_t x = x_;
        std::uint8_t value = 0;
        std::int64_t length = 0;
        while (next(x, value, length)) {
            const std::uint8_t k = map[value];
            at[kept] = static_cast<std::uint32_t>(x);
            keys[kept] = k;
            kept += k != last ? 1 : 0;
            last = k;
            x += length;
        }
        x_ = x;
        painted_ = x;
        kept_ = kept;
        last_ = last;
    }

    void StartRow() {
        rows_[static_cast<std::size_t>(y_)].begin = static_cast<std::uint32_t>(kept_);
        painted_ = 0;
        last_ = blank_;
        // A row has at most one change a pixel; the runs taken many at a
        // time write past their changes.
        const std::size_t need = kept_ + static_cast<std::size_t>(width_) + kRunsSlack;
        if (at_.size() < need) {
            at_.resize(std::max(need, 2 * at_.size()));
            key_.resize(at_.size());
        }
    }

    void FinishRow() {
        // What the stream did not reach keeps the blank key.
        if (painted_ < width_ && last_ != blank_) {
            Push(painted_, blank_);
        }
        StoredRow& row = rows_[static_cast<std::size_t>(y_)];
        row.count = static_cast<std::uint32_t>(kept_ - row.begin);
    }

    void MoveDown(std::int64_t rows) {
        FinishRow();
        y_ += rows;
        if (InPicture()) {
            StartRow();
        }
    }

    void Push(std::int64_t x, std::uint8_t k) {
        at_[kept_] = static_cast<std::uint32_t>(x);
        key_[kept_] = k;
        ++kept_;
    }

    // Pixels from x on, n of them (up to the row's end), of key k.
    void Paint(std::int64_t n, std::uint8_t k) {
        if (x_ > painted_ && last_ != blank_) {
            Push(painted_, blank_);
            last_ = blank_;
        }
        if (k != last_) {
            if (x_ == 0) {
                rows_[static_cast<std::size_t>(y_)].first = k;
            } else {
                Push(x_, k);
            }
            last_ = k;
        }
        x_ += n;
        painted_ = x_;
    }

    std::span<const std::uint8_t> data_;
    const ValueMap& map_;
    std::vector<StoredRow>& rows_;
    std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& at_;
    ByteBuffer& key_;
    const std::int64_t width_;
    const std::int64_t height_;
    const std::uint8_t blank_;
    std::size_t kept_ = 0;      // changes kept, in at_ and key_
    std::int64_t x_ = 0;        // where the stream puts the next pixel
    std::int64_t y_ = 0;        // stored row
    std::int64_t painted_ = 0;  // the row's pixels before it are told
    std::uint8_t last_ = 0;     // the key of pixel painted - 1
};

void RleRowChanges::Decode(const BmpInfo& info, std::span<const std::uint8_t> data,
                           const ValueMap& map) {
    width_ = static_cast<std::uint64_t>(info.width);
    topDown_ = info.topDown;
    rows_.assign(static_cast<std::size_t>(info.height), StoredRow{0, 0, map[0]});
    if (info.width <= 0) {
        return;
    }
    Painter painter(info, data, map, *this);
    WalkRle(info.compression == BmpCompression::Rle4, data, painter);
    painter.Finish();
}
KeyChangesView RleRowChanges::Row(std::uint64_t row) const {
    const std::uint64_t stored = topDown_ ? row : rows_.size() - 1 - row;
    const StoredRow& r = rows_[static_cast<std::size_t>(stored)];
    return {width_, r.first, at_.data() + r.begin, key_.data() + r.begin, r.count};
}

std::size_t RleRowChanges::Capacity() const noexcept {
    return rows_.capacity() * sizeof(StoredRow) + at_.capacity() * sizeof(std::uint32_t) +
           key_.capacity();
}

void RleRowChanges::Release() noexcept {
    rows_ = {};
    at_ = {};
    key_ = {};
}

}  // namespace framerun::bmp

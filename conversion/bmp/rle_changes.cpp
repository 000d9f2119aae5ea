#include "conversion/bmp/rle_changes.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/byte_cursor.h"

namespace framerun::bmp {

void RleRowChanges::Decode(const BmpInfo& info, std::span<const std::uint8_t> data,
                           const ValueMap& map) {
    // The same stream as DecodeRleValues in rle.cpp reads, told as changes:
    // rows are stored bottom-up, runs never wrap onto the next row (what
    // would fall past its end is dropped, though the stream still moves over
    // it), and decoding stops at end-of-bitmap, at the end of the data, or
    // once the position has left the picture's last row. Within a row the
    // position only moves right, so each row's changes come in order.
    const bool rle4 = info.compression == BmpCompression::Rle4;
    const std::int64_t width = info.width;
    const std::int64_t height = info.height;
    const std::uint8_t blank = map[0];
    width_ = static_cast<std::uint64_t>(width);
    topDown_ = info.topDown;
    rows_.assign(static_cast<std::size_t>(height), StoredRow{0, 0, blank});
    std::size_t count = 0;  // changes kept, in at_ and key_

    std::int64_t x = 0;         // where the stream puts the next pixel
    std::int64_t y = 0;         // stored row, while below height
    std::int64_t painted = 0;   // the row's pixels before it are told
    std::uint8_t last = blank;  // the key of pixel painted - 1
    std::uint32_t* at = nullptr;
    std::uint8_t* keys = nullptr;
    const auto startRow = [&] {
        rows_[static_cast<std::size_t>(y)].begin = static_cast<std::uint32_t>(count);
        painted = 0;
        last = blank;
        // A row has at most one change a pixel.
        const std::size_t need = count + static_cast<std::size_t>(width);
        if (at_.size() < need) {
            at_.resize(std::max(need, 2 * at_.size()));
            key_.resize(at_.size());
        }
        at = at_.data();
        keys = key_.data();
    };
    const auto finishRow = [&] {
        // What the stream did not reach keeps the blank key.
        if (painted < width && last != blank) {
            at[count] = static_cast<std::uint32_t>(painted);
            keys[count] = blank;
            ++count;
        }
        StoredRow& row = rows_[static_cast<std::size_t>(y)];
        row.count = static_cast<std::uint32_t>(count - row.begin);
    };
    // Pixels from x on, n of them (up to the row's end), of key k.
    const auto paint = [&](std::int64_t n, std::uint8_t k) {
        if (x > painted && last != blank) {
            at[count] = static_cast<std::uint32_t>(painted);
            keys[count] = blank;
            ++count;
            last = blank;
        }
        if (k != last) {
            if (x == 0) {
                rows_[static_cast<std::size_t>(y)].first = k;
            } else {
                at[count] = static_cast<std::uint32_t>(x);
                keys[count] = k;
                ++count;
            }
            last = k;
        }
        x += n;
        painted = x;
    };
    const auto put = [&](std::uint8_t value) {
        if (x < width) {
            paint(1, map[value]);
        }
    };
    const auto moveDown = [&](std::int64_t rows) {
        finishRow();
        y += rows;
        if (y < height) {
            startRow();
        }
    };

    const auto decode = [&] {
        ByteCursor stream(data);
        while (y < height) {
            const auto first = stream.read_u8();
            const auto second = stream.read_u8();
            if (!first || !second) {
                return;
            }
            if (*first != 0) {
                if (!rle4 || (*second >> 4) == (*second & 15)) {
                    // One value (RLE4: the same in both nibbles), up to the
                    // row's end.
                    const std::int64_t n = std::min<std::int64_t>(*first, width - x);
                    if (n <= 0) {
                        continue;
                    }
                    paint(n, map[rle4 ? *second & 15 : *second]);
                    if (!rle4) {
                        // The encoded runs that follow, while they end
                        // within the row: most of a detailed picture, one
                        // change each where the key changes, without a
                        // branch on it.
                        const std::uint8_t* const stored = data.data();
                        std::size_t next = stream.position();
                        while (data.size() - next >= 2 && stored[next] != 0 &&
                               x + stored[next] <= width) {
                            const std::uint8_t k = map[stored[next + 1]];
                            at[count] = static_cast<std::uint32_t>(x);
                            keys[count] = k;
                            count += k != last ? 1 : 0;
                            last = k;
                            x += stored[next];
                            next += 2;
                        }
                        painted = x;
                        stream.seek(next);
                    }
                    continue;
                }
                // RLE4 alternates the two nibbles of its byte.
                for (unsigned i = 0; i < *first && x < width; ++i) {
                    put(static_cast<std::uint8_t>((i % 2 == 0) ? (*second >> 4) : (*second & 15)));
                }
                continue;
            }
            switch (*second) {
                case 0:  // end of line
                    x = 0;
                    moveDown(1);
                    break;
                case 1:  // end of bitmap
                    return;
                case 2: {  // delta: move right and up
                    const auto dx = stream.read_u8();
                    const auto dy = stream.read_u8();
                    if (!dx || !dy) {
                        return;
                    }
                    x = std::min<std::int64_t>(x + *dx, width);
                    if (*dy != 0) {
                        moveDown(*dy);
                    }
                    break;
                }
                default: {  // absolute run of *second pixels, padded to 16 bits
                    const unsigned pixels = *second;
                    const unsigned bytes = rle4 ? (pixels + 1) / 2 : pixels;
                    const auto values =
                        stream.read_bytes(std::min<std::size_t>(bytes, stream.remaining()));
                    if (rle4) {
                        for (unsigned i = 0; i < values->size(); ++i) {
                            const std::uint8_t byte = (*values)[i];
                            put(static_cast<std::uint8_t>(byte >> 4));
                            if (2 * i + 1 < pixels) {
                                put(static_cast<std::uint8_t>(byte & 15));
                            }
                        }
                    } else {
                        // The values there are, those up to the row's end
                        // kept: the first as a run (it may follow a gap),
                        // the rest one change each where the key changes.
                        const std::int64_t n = std::min<std::int64_t>(
                            static_cast<std::int64_t>(values->size()), width - x);
                        if (n > 0) {
                            paint(1, map[(*values)[0]]);
                            for (std::int64_t i = 1; i < n; ++i) {
                                const std::uint8_t k = map[(*values)[static_cast<std::size_t>(i)]];
                                at[count] = static_cast<std::uint32_t>(x);
                                keys[count] = k;
                                count += k != last ? 1 : 0;
                                last = k;
                                ++x;
                            }
                            painted = x;
                        }
                    }
                    if (values->size() < bytes) {
                        return;  // the data ends inside the run
                    }
                    if (bytes % 2 != 0 && !stream.skip(1)) {
                        return;
                    }
                    break;
                }
            }
        }
    };
    if (height > 0 && width > 0) {
        startRow();
        decode();
        if (y < height) {
            finishRow();
        }
    }
}

void RleRowChanges::Row(std::uint64_t row, KeyChanges& changes) const {
    const std::uint64_t stored = topDown_ ? row : rows_.size() - 1 - row;
    const StoredRow& r = rows_[static_cast<std::size_t>(stored)];
    changes.Start(width_, r.first);
    std::memcpy(changes.at.data(), at_.data() + r.begin, r.count * sizeof(std::uint32_t));
    std::memcpy(changes.key.data(), key_.data() + r.begin, r.count);
    changes.count = r.count;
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

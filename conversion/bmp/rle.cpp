#include "conversion/bmp/rle.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/byte_cursor.h"

namespace framerun::bmp {

namespace {

// Writes 16 bytes of value at to.
void Fill16(std::uint8_t* to, std::uint8_t value) {
    const std::uint64_t eight = 0x0101010101010101u * value;
    std::memcpy(to, &eight, 8);
    std::memcpy(to + 8, &eight, 8);
}

// RLE4 and RLE8. Rows are stored bottom-up. Runs never wrap onto the next row:
// what would fall past the row's end is dropped, though the stream still
// moves over every byte of it. Decoding stops at end-of-bitmap, at the end of
// the data, or once the position has left the picture's last row.
void DecodeRleValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                     std::span<std::uint8_t> plane, const ValueMap& map) {
    const bool rle4 = info.compression == BmpCompression::Rle4;
    const std::int64_t width = info.width;
    const std::int64_t height = info.height;
    std::int64_t x = 0;
    std::int64_t y = 0;        // stored row, 0 first in the data
    std::size_t rowStart = 0;  // where stored row y lies in plane, while y < height
    // Short encoded runs are written 16 bytes at a time, without a branch on
    // their length, where the row has room: the bytes of the row from x up
    // to written are then not yet the picture's, until the next run writes
    // over them or x leaves them behind, when they get map[0] as pixels
    // the data does not reach.
    std::int64_t written = 0;
    const auto settle = [&] {
        if (written > x) {
            std::fill_n(plane.data() + rowStart + static_cast<std::size_t>(x), written - x, map[0]);
        }
        written = 0;
    };
    struct SettleAtEnd {
        const decltype(settle)& run;
        ~SettleAtEnd() { run(); }
    } settleAtEnd{settle};
    const auto moveToRow = [&](std::int64_t stored) {
        settle();
        y = stored;
        if (y < height) {
            rowStart = static_cast<std::size_t>(info.PictureRow(static_cast<std::uint64_t>(y)) *
                                                static_cast<std::uint64_t>(width));
        }
    };
    const auto put = [&](std::uint8_t value) {
        if (x < width) {
            plane[rowStart + static_cast<std::size_t>(x)] = map[value];
            ++x;
        }
    };
    moveToRow(0);
    ByteCursor stream(data);
    while (y < height) {
        const auto first = stream.read_u8();
        const auto second = stream.read_u8();
        if (!first || !second) {
            return;
        }
        if (*first != 0) {
            if (!rle4) {
                // Encoded run: one value, filled up to the row's end.
                const std::int64_t n = std::min<std::int64_t>(*first, width - x);
                std::uint8_t* const row = plane.data() + rowStart;
                if (n <= 16 && width - x >= 16) {
                    Fill16(row + x, map[*second]);
                    written = std::max(written, x + 16);
                } else {
                    std::fill_n(row + x, n, map[*second]);
                }
                x += n;
                // The short encoded runs that follow, while the row has room
                // for 16 bytes: most of a detailed picture, with no more
                // checks than these.
                const std::uint8_t* const stored = data.data();
                std::size_t at = stream.position();
                while (data.size() - at >= 2 && stored[at] != 0 && stored[at] <= 16 &&
                       width - x >= 16) {
                    Fill16(row + x, map[stored[at + 1]]);
                    written = x + 16;
                    x += stored[at];
                    at += 2;
                }
                stream.seek(at);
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
                settle();
                x = 0;
                moveToRow(y + 1);
                break;
            case 1:  // end of bitmap
                return;
            case 2: {  // delta: move right and up
                const auto dx = stream.read_u8();
                const auto dy = stream.read_u8();
                if (!dx || !dy) {
                    return;
                }
                settle();
                x = std::min<std::int64_t>(x + *dx, width);
                moveToRow(y + *dy);
                break;
            }
            default: {  // absolute run of *second pixels, padded to 16 bits
                const unsigned count = *second;
                const unsigned bytes = rle4 ? (count + 1) / 2 : count;
                if (!rle4) {
                    // The values there are, those up to the row's end kept.
                    const auto values =
                        stream.read_bytes(std::min<std::size_t>(bytes, stream.remaining()));
                    const std::int64_t n = std::min<std::int64_t>(
                        static_cast<std::int64_t>(values->size()), width - x);
                    std::uint8_t* const to = plane.data() + rowStart + static_cast<std::size_t>(x);
                    for (std::int64_t i = 0; i < n; ++i) {
                        to[i] = map[(*values)[static_cast<std::size_t>(i)]];
                    }
                    x += n;
                    if (values->size() < bytes) {
                        return;  // the data ends inside the run
                    }
                    if (bytes % 2 != 0 && !stream.skip(1)) {
                        return;
                    }
                    break;
                }
                for (unsigned i = 0; i < bytes; ++i) {
                    const auto byte = stream.read_u8();
                    if (!byte) {
                        return;
                    }
                    if (rle4) {
                        put(static_cast<std::uint8_t>(*byte >> 4));
                        if (2 * i + 1 < count) {
                            put(static_cast<std::uint8_t>(*byte & 15));
                        }
                    } else {
                        put(*byte);
                    }
                }
                if (bytes % 2 != 0 && !stream.skip(1)) {
                    return;
                }
                break;
            }
        }
    }
}

}  // namespace

void DecodeRleValuesInto(const BmpInfo& info, std::span<const std::uint8_t> data,
                         const ValueMap& map, std::span<std::uint8_t> plane) {
    std::fill(plane.begin(), plane.end(), map[0]);
    DecodeRleValues(info, data, plane, map);
}

}  // namespace framerun::bmp

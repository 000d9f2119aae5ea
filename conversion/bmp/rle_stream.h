// The grammar of RLE4 and RLE8 pixel data, walked once for every decoder:
// pairs of bytes that are encoded runs or escapes (end of line, end of
// bitmap, delta, absolute run). What each does to the pixels is the
// painter's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "conversion/base/byte_cursor.h"
#include "conversion/base/layers.h"

namespace framerun::bmp {

// Walks data until end-of-bitmap, the end of the data, or the painter's
// position leaves the picture. RLE4's nibbles are handed on as values. A
// Painter has:
//   bool InPicture() const;  // whether the position is on a row of the picture
//   void Run(unsigned count, std::uint8_t value, ByteCursor& stream);
//       an RLE8 encoded run; the painter may go on to the encoded runs that
//       follow, read straight from the stream, and leave it after the last
//       it took
//   void Fill(unsigned count, std::uint8_t value);  // a run of one value
//   void Put(std::uint8_t value);                   // one pixel
//   void Values(std::span<const std::uint8_t> values);
//       an RLE8 absolute run, as far as the data holds it
//   void EndOfLine();
//   void Delta(unsigned right, unsigned up);
// What would fall past a row's end is the painter's to drop.
template <typename Painter>
void WalkRle(bool rle4, std::span<const std::uint8_t> data, Painter& painter) {
    ByteCursor stream(data);
    while (painter.InPicture()) {
        const auto first = stream.read_u8();
        const auto second = stream.read_u8();
        if (!first || !second) {
            return;
        }
        if (*first != 0) {
            const unsigned high = *second >> 4;
            const unsigned low = *second & 15u;
            if (!rle4) {
                painter.Run(*first, *second, stream);
            } else if (high == low) {
                painter.Fill(*first, static_cast<std::uint8_t>(low));
            } else {
                // RLE4 alternates the two nibbles of its byte.
                for (unsigned i = 0; i < *first; ++i) {
                    painter.Put(static_cast<std::uint8_t>(i % 2 == 0 ? high : low));
                }
            }
            continue;
        }
        switch (*second) {
            case 0:
                painter.EndOfLine();
                break;
            case 1:  // end of bitmap
                return;
            case 2: {
                const auto right = stream.read_u8();
                const auto up = stream.read_u8();
                if (!right || !up) {
                    return;
                }
                painter.Delta(*right, *up);
                break;
            }
            default: {  // absolute run, padded to 16 bits
                const unsigned pixels = *second;
                const unsigned bytes = rle4 ? (pixels + 1) / 2 : pixels;
                const auto values =
                    stream.read_bytes(std::min<std::size_t>(bytes, stream.remaining()));
                if (rle4) {
                    for (std::size_t i = 0; i < values->size(); ++i) {
                        painter.Put(static_cast<std::uint8_t>((*values)[i] >> 4));
                        if (2 * i + 1 < pixels) {
                            painter.Put(static_cast<std::uint8_t>((*values)[i] & 15));
                        }
                    }
                } else {
                    painter.Values(*values);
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
}

}  // namespace framerun::bmp

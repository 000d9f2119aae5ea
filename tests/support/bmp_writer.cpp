/*
 * Lays out BMP files and their pixel data in memory. WriteBmp takes its offsets from a chain of
 * helpers, each resting on the one before: header size, end of header, start of table, start of
 * pixels. It sizes the buffer from them, then writes header, masks, table and pixels in that
 * order, as masks may lie over part of a long header. PackRows and PackRle turn values listed from
 * the top row down into stored bytes, PackRle by way of RleStream, and the two shorthands at the
 * end join packing and writing.
 */
#include "support/bmp_writer.h"

#include <algorithm>
#include <utility>

#include "conversion/base/little_endian.h"

namespace framerun::bmptest {

using colour::BlueOf;
using colour::Colour;
using colour::GreenOf;
using colour::RedOf;

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kMaskOffset = 54;

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    StoreLe16(out.data() + at, value);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    StoreLe32(out.data() + at, value);
}

// A nonzero headerSize replaces the size of the kind but not its layout: WriteBmp still chooses
// the fields by kind.
std::uint32_t HeaderSize(const BmpFields& fields) {
    if (fields.headerSize != 0) {
        return fields.headerSize;
    }
    switch (fields.header) {
        case HeaderKind::Core:
            return 12;
        case HeaderKind::V4:
            return 108;
        case HeaderKind::V5:
            return 124;
        case HeaderKind::Info:
            break;
    }
    return 40;
}

// At least the size field is written, whatever size it gives.
std::uint32_t HeaderEnd(const BmpFields& fields) {
    return kFileHeaderSize + std::max<std::uint32_t>(HeaderSize(fields), 4);
}

std::uint32_t TableStart(const BmpFields& fields) {
    std::uint32_t end = HeaderEnd(fields);
    if (!fields.masks.empty()) {
        // Three masks end at 54 + 12 = 66, which moves the table there after a 40-byte header. A
        // 108-byte header ends at 122, so there the masks lie inside it and the table stays at
        // 122.
        end = std::max(end, kMaskOffset + 4 * static_cast<std::uint32_t>(fields.masks.size()));
    }
    return end;
}

}  // namespace

std::uint32_t PixelStart(const BmpFields& fields) {
    const std::uint32_t entrySize = fields.header == HeaderKind::Core ? 3 : 4;
    return TableStart(fields) + entrySize * static_cast<std::uint32_t>(fields.table.size());
}

std::vector<std::uint8_t> WriteBmp(const BmpFields& fields) {
    const std::uint32_t headerSize = HeaderSize(fields);
    const std::uint32_t tableStart = TableStart(fields);
    const std::uint32_t naturalStart = PixelStart(fields);
    const std::uint32_t offset = fields.pixelOffset.value_or(naturalStart);
    // The file states offset as given, but the pixels never start before the table's end. With a
    // natural start of 70, an offset of 80 leaves a gap of 10 bytes to fill, while one of 60 still
    // puts the pixels at 70 and leaves the fill range empty.
    const std::uint32_t pixelsAt = std::max(offset, naturalStart);

    std::vector<std::uint8_t> out(pixelsAt + fields.pixels.size(), 0);
    std::fill(out.begin() + naturalStart, out.begin() + pixelsAt, std::uint8_t{0xEE});
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, offset);
    Put32(out, 14, headerSize);
    if (fields.header == HeaderKind::Core) {
        Put16(out, 18, static_cast<std::uint32_t>(fields.width));
        Put16(out, 20, static_cast<std::uint32_t>(fields.height));
        Put16(out, 22, fields.planes);
        Put16(out, 24, fields.bitCount);
    } else {
        // Header sizes under 40 are written as far as they go.
        std::vector<std::uint8_t> info(std::max<std::uint32_t>(headerSize, 40) - 4, 0);
        // Positions in info are 18 lower than in the file, because it begins after the 14-byte
        // file header and the 4-byte size field: bitCount at 10 lands at file offset 28.
        Put32(info, 0, static_cast<std::uint32_t>(fields.width));
        Put32(info, 4, static_cast<std::uint32_t>(fields.height));
        Put16(info, 8, fields.planes);
        Put16(info, 10, fields.bitCount);
        Put32(info, 12, fields.compression);
        Put32(info, 16, static_cast<std::uint32_t>(fields.pixels.size()));
        Put32(info, 20, 2835);  // 72 dpi
        Put32(info, 24, 2835);
        Put32(info, 28, fields.clrUsed);
        // A header size of 16 gives 30 - 18 = 12 bytes, enough for width, height, planes and
        // bitCount, and the later fields are dropped. HeaderEnd is at least 18, so the subtraction
        // cannot wrap.
        const std::size_t room = std::min<std::size_t>(info.size(), HeaderEnd(fields) - 18);
        std::copy_n(info.begin(), room, out.begin() + 18);
    }
    // Has to follow the header copy, which would otherwise put zeros over the masks inside a
    // longer header.
    for (std::size_t i = 0; i < fields.masks.size(); ++i) {
        Put32(out, kMaskOffset + 4 * i, fields.masks[i]);
    }
    std::size_t at = tableStart;
    for (const Colour colour : fields.table) {
        out[at++] = BlueOf(colour);
        out[at++] = GreenOf(colour);
        out[at++] = RedOf(colour);
        if (fields.header != HeaderKind::Core) {
            out[at++] = 0;
        }
    }
    std::copy(fields.pixels.begin(), fields.pixels.end(), out.begin() + pixelsAt);
    return out;
}

std::vector<std::uint8_t> PackRows(std::span<const std::uint32_t> values, int width, int height,
                                   int bitCount, bool topDown) {
    const std::size_t w = static_cast<std::size_t>(width);
    // Rounds the bits of a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 words, so 16 bytes.
    const std::size_t stride = (w * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const int stored = topDown ? y : height - 1 - y;
        const std::size_t rowStart = static_cast<std::size_t>(stored) * stride;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t value = values[static_cast<std::size_t>(y) * w + x];
            if (bitCount < 8) {
                const std::size_t bit = x * static_cast<std::size_t>(bitCount);
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 has shift 4 and x =
                // 1 has shift 0 in the same byte. The values are merged by OR, so out must start
                // as zeros and a value wider than bitCount would spill into its neighbour.
                const int shift = 8 - bitCount - static_cast<int>(bit % 8);
                out[rowStart + bit / 8] |= static_cast<std::uint8_t>(value << shift);
            } else {
                const std::size_t bytes = static_cast<std::size_t>(bitCount) / 8;
                for (std::size_t k = 0; k < bytes; ++k) {
                    out[rowStart + x * bytes + k] = static_cast<std::uint8_t>(value >> (8 * k));
                }
            }
        }
    }
    return out;
}

RleStream& RleStream::Run(std::uint8_t count, std::uint8_t value) {
    data_.push_back(count);
    data_.push_back(value);
    return *this;
}

RleStream& RleStream::Absolute(std::span<const std::uint8_t> values) {
    data_.push_back(0);
    // Counts 0, 1 and 2 in this place are the escapes that EndOfLine, EndOfBitmap and Delta write,
    // so an absolute run needs at least 3 values, and at most 255 fit the byte.
    data_.push_back(static_cast<std::uint8_t>(values.size()));
    std::size_t written = 0;
    if (rle4_) {
        for (std::size_t i = 0; i < values.size(); i += 2) {
            const std::uint8_t low = i + 1 < values.size() ? values[i + 1] & 15 : 0;
            data_.push_back(static_cast<std::uint8_t>((values[i] & 15) << 4 | low));
            ++written;
        }
    } else {
        data_.insert(data_.end(), values.begin(), values.end());
        written = values.size();
    }
    // Padding goes by the bytes written, not by the values: 5 values in RLE4 fill 3 bytes and get
    // a pad byte, while 7 fill 4 and get none.
    if (written % 2 != 0) {
        data_.push_back(0);
    }
    return *this;
}

RleStream& RleStream::EndOfLine() {
    return Bytes(std::vector<std::uint8_t>{0, 0});
}

RleStream& RleStream::EndOfBitmap() {
    return Bytes(std::vector<std::uint8_t>{0, 1});
}

RleStream& RleStream::Delta(std::uint8_t dx, std::uint8_t dy) {
    return Bytes(std::vector<std::uint8_t>{0, 2, dx, dy});
}

RleStream& RleStream::Bytes(std::span<const std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<std::uint8_t> PackRle(std::span<const std::uint32_t> values, int width, int height,
                                  int bitCount) {
    RleStream stream(bitCount);
    const std::size_t w = static_cast<std::size_t>(width);
    // A run's byte: in RLE4 the value in both nibbles.
    const auto runByte = [&](std::uint32_t value) {
        return static_cast<std::uint8_t>(bitCount == 4 ? (value & 15) * 0x11 : value);
    };
    for (int y = height - 1; y >= 0; --y) {
        const auto row = values.subspan(static_cast<std::size_t>(y) * w, w);
        // The length of the run of equal values from x, at most 255.
        const auto runAt = [&](std::size_t x) {
            std::size_t n = 1;
            while (x + n < w && n < 255 && row[x + n] == row[x]) {
                ++n;
            }
            return n;
        };
        for (std::size_t x = 0; x < w;) {
            // A run longer than 255 is split: 300 equal pixels become runs of 255 and 45. Of 257,
            // the 2 left over go on to the code below.
            if (const std::size_t n = runAt(x); n >= 3) {
                stream.Run(static_cast<std::uint8_t>(n), runByte(row[x]));
                x += n;
                continue;
            }
            std::size_t end = x;
            // Gathers pixels up to the next place where 3 equal ones begin. The first test holds
            // because runAt(x) was just found to be under 3, so end moves on by at least one and
            // the outer loop cannot stall. For 1 2 3 3 3 it stops after two pixels, which become
            // two runs of one.
            while (end < w && end - x < 255 && runAt(end) < 3) {
                ++end;
            }
            if (end - x >= 3) {
                std::vector<std::uint8_t> absolute;
                for (std::size_t k = x; k < end; ++k) {
                    absolute.push_back(static_cast<std::uint8_t>(row[k]));
                }
                stream.Absolute(absolute);
            } else {
                for (std::size_t k = x; k < end; ++k) {
                    stream.Run(1, runByte(row[k]));
                }
            }
            x = end;
        }
        stream.EndOfLine();
    }
    stream.EndOfBitmap();
    return stream.Data();
}

std::vector<std::uint8_t> Bmp24(int width, int height, std::span<const Colour> colours) {
    std::vector<std::uint32_t> values(colours.size());
    std::transform(colours.begin(), colours.end(), values.begin(), Raw24);
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = 24;
    fields.pixels = PackRows(values, width, height, 24);
    return WriteBmp(fields);
}

std::vector<std::uint8_t> BmpWithTable(int width, int height, int bitCount,
                                       std::vector<Colour> table,
                                       std::span<const std::uint32_t> values) {
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = static_cast<std::uint16_t>(bitCount);
    // Read before the move below, after which the size of table can no longer be relied on.
    fields.clrUsed = static_cast<std::uint32_t>(table.size());
    fields.table = std::move(table);
    fields.pixels = PackRows(values, width, height, bitCount);
    return WriteBmp(fields);
}

}  // namespace framerun::bmptest

#include "conversion/bmp_pixels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>

#include "conversion/byte_cursor.h"
#include "conversion/colour_reduction.h"

namespace framerun {

namespace {

std::size_t PlaneSize(const BmpInfo& info) {
    return static_cast<std::size_t>(info.Pixels());
}

// Stored rows come bottom-up unless the picture is top-down.
std::size_t TopDownRow(const BmpInfo& info, std::size_t storedRow) {
    return info.topDown ? storedRow : static_cast<std::size_t>(info.height) - 1 - storedRow;
}

// The bytes of one stored row of uncompressed data that the data holds: all
// of it, the start of it when the data ends inside it, or nothing.
ByteCursor StoredRow(const BmpInfo& info, std::span<const std::uint8_t> data,
                     std::size_t storedRow) {
    const std::uint64_t stride = info.RowStride();
    const std::uint64_t start = stride * storedRow;
    ByteCursor all(data);
    if (!all.seek(static_cast<std::size_t>(std::min<std::uint64_t>(start, data.size())))) {
        return {};
    }
    const auto row =
        all.read_bytes(static_cast<std::size_t>(std::min<std::uint64_t>(stride, all.remaining())));
    return row ? ByteCursor(*row) : ByteCursor();
}

// How many stored rows have at least one byte of data.
std::size_t RowsWithData(const BmpInfo& info, std::size_t dataSize) {
    const std::uint64_t stride = info.RowStride();
    const std::uint64_t rows = (dataSize + stride - 1) / stride;
    return static_cast<std::size_t>(std::min<std::uint64_t>(rows, info.height));
}

void UnpackRow(ByteCursor row, int bits, std::span<std::uint8_t> out, const ValueMap& map) {
    if (bits == 8) {
        for (auto& value : out) {
            const auto byte = row.read_u8();
            if (!byte) {
                return;
            }
            value = map[*byte];
        }
        return;
    }
    // 1, 2 or 4 bits: several pixels per byte, the leftmost in the high bits.
    const unsigned valueMask = (1u << bits) - 1;
    const std::size_t perByte = static_cast<std::size_t>(8 / bits);
    for (std::size_t x = 0; x < out.size();) {
        const auto byte = row.read_u8();
        if (!byte) {
            return;
        }
        for (std::size_t k = 0; k < perByte && x < out.size(); ++k, ++x) {
            const int shift = 8 - bits * static_cast<int>(k + 1);
            out[x] = map[(*byte >> shift) & valueMask];
        }
    }
}

void DecodeUncompressedValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                              std::span<std::uint8_t> plane, const ValueMap& map) {
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t rows = RowsWithData(info, data.size());
    for (std::size_t s = 0; s < rows; ++s) {
        UnpackRow(StoredRow(info, data, s), info.bitCount,
                  plane.subspan(TopDownRow(info, s) * width, width), map);
    }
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
    std::int64_t y = 0;  // stored row, 0 at the bottom
    const auto put = [&](std::uint8_t value) {
        if (x < width) {
            plane[static_cast<std::size_t>((height - 1 - y) * width + x)] = map[value];
            ++x;
        }
    };
    ByteCursor stream(data);
    while (y < height) {
        const auto first = stream.read_u8();
        const auto second = stream.read_u8();
        if (!first || !second) {
            return;
        }
        if (*first != 0) {
            // Encoded run: RLE4 alternates the two nibbles of its byte.
            for (unsigned i = 0; i < *first && x < width; ++i) {
                put(rle4 ? static_cast<std::uint8_t>((i % 2 == 0) ? (*second >> 4) : (*second & 15))
                         : *second);
            }
            continue;
        }
        switch (*second) {
            case 0:  // end of line
                x = 0;
                ++y;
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
                y += *dy;
                break;
            }
            default: {  // absolute run of *second pixels, padded to 16 bits
                const unsigned count = *second;
                const unsigned bytes = rle4 ? (count + 1) / 2 : count;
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

// The raw pixel at byte offset at of a row known to hold it.
template <int Bits>
std::uint32_t RawAt(std::span<const std::uint8_t> row, std::size_t at) {
    const std::uint32_t b0 = row[at];
    const std::uint32_t b1 = row[at + 1];
    if constexpr (Bits == 16) {
        return b0 | b1 << 8;
    } else if constexpr (Bits == 24) {
        return b0 | b1 << 8 | std::uint32_t{row[at + 2]} << 16;
    } else {
        return b0 | b1 << 8 | std::uint32_t{row[at + 2]} << 16 | std::uint32_t{row[at + 3]} << 24;
    }
}

// Reduces the rows of a direct picture to indexes. indexOf maps a raw pixel
// to its index; runs of equal raw pixels, common in frames, are mapped once.
template <int Bits, typename IndexOf>
void ReduceDirectRows(const BmpInfo& info, std::span<const std::uint8_t> data,
                      std::span<std::uint8_t> plane, IndexOf&& indexOf) {
    constexpr std::size_t kBytes = Bits / 8;
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t rows = RowsWithData(info, data.size());
    const std::uint8_t black = indexOf(0);
    for (std::size_t s = 0; s < rows; ++s) {
        ByteCursor cursor = StoredRow(info, data, s);
        const auto row =
            cursor.read_bytes(cursor.remaining()).value_or(std::span<const std::uint8_t>());
        const auto out = plane.subspan(TopDownRow(info, s) * width, width);
        // A row cut short keeps its whole pixels; the rest stay black.
        const std::size_t present = std::min(width, row.size() / kBytes);
        std::uint32_t lastRaw = 0;
        std::uint8_t lastIndex = black;
        for (std::size_t x = 0; x < present; ++x) {
            const std::uint32_t raw = RawAt<Bits>(row, x * kBytes);
            if (raw != lastRaw) {
                lastRaw = raw;
                lastIndex = indexOf(raw);
            }
            out[x] = lastIndex;
        }
    }
}

bool HasByteChannels(const BmpInfo& info) {
    return info.redMask == 0xFF0000 && info.greenMask == 0x00FF00 && info.blueMask == 0x0000FF;
}

}  // namespace

ChannelMask::ChannelMask(std::uint32_t mask) noexcept : mask_(mask) {
    if (mask != 0) {
        shift_ = std::countr_zero(mask);
        max_ = std::uint64_t{mask} >> shift_;
    }
}

ValueMap IdentityMap() {
    ValueMap map{};
    for (std::size_t v = 0; v < map.size(); ++v) {
        map[v] = static_cast<std::uint8_t>(v);
    }
    return map;
}

std::vector<std::uint8_t> DecodeTableValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                                            const ValueMap& map) {
    std::vector<std::uint8_t> plane(PlaneSize(info), map[0]);
    if (info.IsRle()) {
        DecodeRleValues(info, data, plane, map);
    } else {
        DecodeUncompressedValues(info, data, plane, map);
    }
    return plane;
}

Colour DirectColourAt(const BmpInfo& info, std::span<const std::uint8_t> data, int x, int y) {
    const std::size_t storedRow =
        info.topDown ? static_cast<std::size_t>(y) : static_cast<std::size_t>(info.height - 1 - y);
    const std::uint64_t offset =
        info.RowStride() * storedRow + static_cast<std::uint64_t>(x) * (info.bitCount / 8);
    ByteCursor cursor(data);
    if (offset > data.size() || !cursor.seek(static_cast<std::size_t>(offset))) {
        return 0;
    }
    const auto raw = ReadRaw(cursor, info.bitCount);
    return raw ? DirectFormat(info).ColourOf(*raw) : 0;
}

std::vector<std::uint8_t> DecodeDirectIndexes(const BmpInfo& info,
                                              std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> plane(PlaneSize(info), 0);
    DirectColourReducer reduce;
    const DirectFormat format(info);
    if (info.bitCount == 16) {
        // At most 65536 raw values: each is reduced once, when first seen.
        constexpr std::uint8_t kUnknown = 0xFF;
        std::vector<std::uint8_t> known(std::size_t{1} << 16, kUnknown);
        ReduceDirectRows<16>(info, data, plane, [&](std::uint32_t raw) {
            std::uint8_t& index = known[raw & 0xFFFF];
            if (index == kUnknown) {
                index = reduce(format.ColourOf(raw));
            }
            return index;
        });
    } else if (HasByteChannels(info)) {
        // Stored as blue, green, red: the common case, read without masks.
        const auto byBytes = [&](std::uint32_t raw) {
            return reduce(static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 8),
                          static_cast<std::uint8_t>(raw));
        };
        if (info.bitCount == 24) {
            ReduceDirectRows<24>(info, data, plane, byBytes);
        } else {
            ReduceDirectRows<32>(info, data, plane, byBytes);
        }
    } else {
        ReduceDirectRows<32>(info, data, plane,
                             [&](std::uint32_t raw) { return reduce(format.ColourOf(raw)); });
    }
    return plane;
}

}  // namespace framerun

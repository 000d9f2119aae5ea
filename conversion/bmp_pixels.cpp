#include "conversion/bmp_pixels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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
std::span<const std::uint8_t> StoredRow(const BmpInfo& info, std::span<const std::uint8_t> data,
                                        std::size_t storedRow) {
    const std::uint64_t stride = info.RowStride();
    const std::uint64_t start = stride * storedRow;
    if (start >= data.size()) {
        return {};
    }
    const std::uint64_t present = std::min<std::uint64_t>(stride, data.size() - start);
    return data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(present));
}

// How many stored rows have at least one byte of data.
std::size_t RowsWithData(const BmpInfo& info, std::size_t dataSize) {
    const std::uint64_t stride = info.RowStride();
    const std::uint64_t rows = (dataSize + stride - 1) / stride;
    return static_cast<std::size_t>(std::min<std::uint64_t>(rows, info.height));
}

void DecodeUncompressedValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                              std::span<std::uint8_t> plane, RowDecoder& decoder) {
    const std::size_t width = static_cast<std::size_t>(info.width);
    const std::size_t rows = RowsWithData(info, data.size());
    for (std::size_t s = 0; s < rows; ++s) {
        decoder.Decode(StoredRow(info, data, s), plane.subspan(TopDownRow(info, s) * width, width));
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

// The end of the bytes from p on that repeat the bytes kPeriod before them:
// where a run of equal pixels of kPeriod bytes, which p continues, ends (at
// most at end). Sixteen bytes at a time.
template <std::size_t kPeriod>
const std::uint8_t* RepeatEnd(const std::uint8_t* p, const std::uint8_t* end) {
    while (end - p >= 16) {
        std::uint64_t a[2];
        std::uint64_t b[2];
        std::memcpy(a, p, 16);
        std::memcpy(b, p - kPeriod, 16);
        if (((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0) {
            break;
        }
        p += 16;
    }
    while (p < end && *p == *(p - kPeriod)) {
        ++p;
    }
    return p;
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

RowDecoder::RowDecoder(const BmpInfo& info, const ValueMap& map)
    : kind_(info.bitCount == 1   ? Kind::Bits1
            : info.bitCount == 2 ? Kind::Bits2
            : info.bitCount == 4 ? Kind::Bits4
                                 : Kind::Bits8),
      missing_(map[0]),
      map_(map) {
    const int bits = info.bitCount;
    if (bits < 8) {
        const unsigned valueMask = (1u << bits) - 1;
        const int perByte = 8 / bits;
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (int k = 0; k < perByte; ++k) {
                const unsigned value = (byte >> (8 - bits * (k + 1))) & valueMask;
                unpacked_[byte][static_cast<std::size_t>(k)] = map[value];
            }
        }
    }
}

RowDecoder::RowDecoder(const BmpInfo& info)
    : kind_(info.bitCount == 16      ? Kind::Direct16
            : !HasByteChannels(info) ? Kind::Masked32
            : info.bitCount == 24    ? Kind::Bgr24
                                     : Kind::Bgr32),
      red_(info.redMask),
      green_(info.greenMask),
      blue_(info.blueMask) {
    missing_ = reduce_(0, 0, 0);
    lastIndex_ = missing_;  // the index of raw value 0
    if (kind_ == Kind::Direct16) {
        known16_.assign(std::size_t{1} << 16, ColourCells::kMixed);
    }
}

template <int Bits>
void RowDecoder::UnpackBits(std::span<const std::uint8_t> bytes,
                            std::span<std::uint8_t> out) const {
    constexpr std::size_t kPerByte = 8 / Bits;
    // Whole bytes whose pixels all fit, one store each; then the last few.
    const std::size_t whole = std::min(bytes.size(), out.size() / kPerByte);
    std::uint8_t* to = out.data();
    for (std::size_t i = 0; i < whole; ++i, to += kPerByte) {
        std::memcpy(to, unpacked_[bytes[i]].data(), kPerByte);
    }
    std::size_t x = whole * kPerByte;
    if (whole < bytes.size()) {
        const auto& values = unpacked_[bytes[whole]];
        for (std::size_t k = 0; x < out.size() && k < kPerByte; ++x, ++k) {
            out[x] = values[k];
        }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(x), out.end(), missing_);
}

template <int Bits, typename IndexOf>
void RowDecoder::ReduceDirect(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out,
                              IndexOf&& indexOf) {
    constexpr std::size_t kBytes = Bits / 8;
    // A row cut short keeps its whole pixels; the rest are missing.
    const std::size_t present = std::min(out.size(), bytes.size() / kBytes);
    const std::uint8_t* const end = bytes.data() + present * kBytes;
    // Runs of equal raw pixels, common in frames, are reduced once and
    // found by comparing bytes, many pixels at a time. The last pixel
    // reduced carries over from row to row.
    std::uint32_t lastRaw = lastRaw_;
    std::uint8_t lastIndex = lastIndex_;
    const std::uint8_t* from = bytes.data();
    std::uint8_t* to = out.data();
    while (from != end) {
        const std::uint32_t raw = RawAt<Bits>(std::span<const std::uint8_t>(from, kBytes), 0);
        if (raw != lastRaw) {
            lastRaw = raw;
            lastIndex = indexOf(raw);
        }
        const std::uint8_t* next = from + kBytes;
        if (next == end || RawAt<Bits>(std::span<const std::uint8_t>(next, kBytes), 0) != raw) {
            *to++ = lastIndex;  // a pixel on its own, as in noise
            from = next;
            continue;
        }
        next = from + (RepeatEnd<kBytes>(next + kBytes, end) - from) / kBytes * kBytes;
        const std::size_t pixels = static_cast<std::size_t>(next - from) / kBytes;
        std::memset(to, lastIndex, pixels);
        to += pixels;
        from = next;
    }
    lastRaw_ = lastRaw;
    lastIndex_ = lastIndex;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(present), out.end(), missing_);
}

void RowDecoder::Decode(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
    switch (kind_) {
        case Kind::Bits1:
            UnpackBits<1>(bytes, out);
            return;
        case Kind::Bits2:
            UnpackBits<2>(bytes, out);
            return;
        case Kind::Bits4:
            UnpackBits<4>(bytes, out);
            return;
        case Kind::Bits8: {
            const std::size_t present = std::min(out.size(), bytes.size());
            for (std::size_t x = 0; x < present; ++x) {
                out[x] = map_[bytes[x]];
            }
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(present), out.end(), missing_);
            return;
        }
        case Kind::Direct16:
            // At most 65536 raw values: each is reduced once, when first seen.
            ReduceDirect<16>(bytes, out, [this](std::uint32_t raw) {
                std::uint8_t& index = known16_[raw & 0xFFFF];
                if (index == ColourCells::kMixed) {
                    index = reduce_(ColourOf(raw));
                }
                return index;
            });
            return;
        case Kind::Bgr24:
        case Kind::Bgr32: {
            // Stored as blue, green, red: the common case, read without masks.
            const auto byBytes = [this](std::uint32_t raw) {
                return reduce_(static_cast<std::uint8_t>(raw >> 16),
                               static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw));
            };
            if (kind_ == Kind::Bgr24) {
                ReduceDirect<24>(bytes, out, byBytes);
            } else {
                ReduceDirect<32>(bytes, out, byBytes);
            }
            return;
        }
        case Kind::Masked32:
            ReduceDirect<32>(bytes, out,
                             [this](std::uint32_t raw) { return reduce_(ColourOf(raw)); });
            return;
    }
}

std::vector<std::uint8_t> DecodeTableValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                                            const ValueMap& map) {
    std::vector<std::uint8_t> plane(PlaneSize(info), map[0]);
    if (info.IsRle()) {
        DecodeRleValues(info, data, plane, map);
    } else {
        RowDecoder decoder(info, map);
        DecodeUncompressedValues(info, data, plane, decoder);
    }
    return plane;
}

void DecodeRleValuesInto(const BmpInfo& info, std::span<const std::uint8_t> data,
                         const ValueMap& map, std::span<std::uint8_t> plane) {
    std::fill(plane.begin(), plane.end(), map[0]);
    DecodeRleValues(info, data, plane, map);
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
    RowDecoder decoder(info);
    std::vector<std::uint8_t> plane(PlaneSize(info), decoder.Missing());
    DecodeUncompressedValues(info, data, plane, decoder);
    return plane;
}

}  // namespace framerun

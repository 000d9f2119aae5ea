#include "conversion/bmp/row_decoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "conversion/bmp/byte_changes.h"
#include "conversion/bmp/colour_turn.h"
#include "conversion/bmp/nibble_unpack.h"
#include "conversion/bmp/recent_colours.h"
#include "conversion/colour/reduction.h"

namespace framerun::bmp {

using colour::ColourCells;

namespace {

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

BmpRowDecoder::BmpRowDecoder(const BmpInfo& info, const ValueMap& map)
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

BmpRowDecoder::BmpRowDecoder(const BmpInfo& info, colour::Palette palette)
    : kind_(info.bitCount == 16      ? Kind::Direct16
            : !HasByteChannels(info) ? Kind::Masked32
            : info.bitCount == 24    ? Kind::Bgr24
                                     : Kind::Bgr32),
      red_(info.redMask),
      green_(info.greenMask),
      blue_(info.blueMask),
      palette_(palette),
      reduce_(palette) {
    missing_ = reduce_(0, 0, 0);
    lastIndex_ = missing_;  // the index of raw value 0
    if (kind_ == Kind::Direct16) {
        known16_.assign(std::size_t{1} << 16, ColourCells::kMixed);
    }
}

BmpRowDecoder::BmpRowDecoder(const BmpInfo& info, colour::Palette palette,
                             std::optional<colour::Colour> background)
    : BmpRowDecoder(info, palette) {
    if (!background || info.alphaMask == 0) {
        return;
    }
    laid_ = true;
    alpha_ = ChannelMask(info.alphaMask);
    background_ = *background;
    lastIndex_ = reduce_(ColourOf(0));  // raw value 0 is clear: the background
    // 16-bit pixels keep their table of raw values; 32-bit ones are looked
    // up by their colour once laid.
    if (kind_ != Kind::Direct16) {
        kind_ = Kind::Laid32;
    }
}

std::uint8_t BmpRowDecoder::LaidIndex(std::uint32_t raw) {
    const colour::Colour laid = ColourOf(raw);
    std::uint32_t& slot = recentColours_[RecentSlot(laid)];
    if ((slot & 0xFFFFFF) != laid) {
        slot = laid | std::uint32_t{reduce_(laid)} << 24;
    }
    return static_cast<std::uint8_t>(slot >> 24);
}

template <int Bits>
void BmpRowDecoder::UnpackBits(std::span<const std::uint8_t> bytes,
                               std::span<std::uint8_t> out) const {
    constexpr std::size_t kPerByte = 8 / Bits;
    // Whole bytes whose pixels all fit, one store each (4 bits: many at a
    // time); then the last few.
    const std::size_t whole = std::min(bytes.size(), out.size() / kPerByte);
    if constexpr (Bits == 4) {
        UnpackNibbles()(bytes.data(), whole, map_.data(), out.data());
    } else {
        std::uint8_t* to = out.data();
        for (std::size_t i = 0; i < whole; ++i, to += kPerByte) {
            std::memcpy(to, unpacked_[bytes[i]].data(), kPerByte);
        }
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
void BmpRowDecoder::ReduceDirect(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out,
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
        // The run's end lies past next, so after from.
        next = from + static_cast<std::size_t>(RepeatEnd<kBytes>(next + kBytes, end) - from) /
                          kBytes * kBytes;
        const std::size_t pixels = static_cast<std::size_t>(next - from) / kBytes;
        std::memset(to, lastIndex, pixels);
        to += pixels;
        from = next;
    }
    lastRaw_ = lastRaw;
    lastIndex_ = lastIndex;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(present), out.end(), missing_);
}

template <std::size_t kBytes, bool kInVectors, typename KeyOf>
std::size_t BmpRowDecoder::ScanChanges(std::span<const std::uint8_t> bytes, std::uint64_t width,
                                       KeyOf&& keyOf, KeyChanges& changes) {
    // A row cut short keeps its whole pixels; the rest are missing.
    const std::size_t present =
        static_cast<std::size_t>(std::min<std::uint64_t>(width, bytes.size() / kBytes));
    if (present == 0) {
        changes.Start(width, missing_);
        return 0;
    }
    const std::uint8_t* const row = bytes.data();
    const std::size_t rowBytes = present * kBytes;
    std::uint8_t key = 0;
    if constexpr (kBytes == 1) {
        key = keyOf(row[0]);
    } else {
        key = keyOf(RawAt<static_cast<int>(kBytes * 8)>(bytes, 0));
    }
    changes.Start(width, key);
    // The pixels that differ from the one before, listed in changes.at;
    // each is looked up and written back over the list, moved on only when
    // its key changes (whether it does is no more predictable than the
    // picture, so no branch asks).
    std::uint32_t* const changeAt = changes.at.data();
    std::uint8_t* const changeKey = changes.key.data();
    const std::size_t listed = ChangedPixelList()(row, rowBytes, kBytes, changeAt);
    std::size_t count = 0;
    const auto lookUp = [&](std::size_t i) {
        const std::size_t x = changeAt[i];
        // Its raw value in one load, from the byte before it for 3-byte
        // pixels (pixel 0 is never listed).
        std::uint32_t raw = 0;
        if constexpr (kBytes == 3) {
            std::memcpy(&raw, row + x * 3 - 1, 4);
            raw >>= 8;
        } else if constexpr (kBytes == 1) {
            raw = row[x];
        } else {
            std::uint16_t low = 0;
            std::memcpy(kBytes == 2 ? static_cast<void*>(&low) : static_cast<void*>(&raw),
                        row + x * kBytes, kBytes);
            raw |= low;
        }
        const std::uint8_t k = keyOf(raw);
        changeAt[count] = static_cast<std::uint32_t>(x);
        changeKey[count] = k;
        count += k != key ? 1 : 0;
        key = k;
    };
    std::size_t i = 0;
    if constexpr (kInVectors) {
        // Sixteen at a time; the last few one by one.
        i = RecentKeys()(row, kBytes, changeAt, 0, listed, recentColours_.data(), changeKey, &key,
                         &count, palette_);
    }
    for (; i < listed; ++i) {
        lookUp(i);
    }
    changes.count = count;
    if (present < width && missing_ != key) {
        changes.Push(present, missing_);
    }
    return listed + 1;
}

template <std::size_t kBytes>
void BmpRowDecoder::DirectChanges(std::span<const std::uint8_t> bytes, std::uint64_t width,
                                  KeyChanges& changes) {
    // The key of a direct pixel of bytes blue, green, red (raw: blue in the
    // low byte; a fourth byte is not part of the colour), two ways.
    // Pictures of few colours (text, drawings) find nearly every colour
    // among the colours seen lately; pictures of many (photographs,
    // gradients) rarely do, and most of their colours lie in cells of one
    // index. Each row takes the way that suited the rows before it.
    const ColourCells& cells = ColourCells::Get(palette_);
    std::size_t misses = 0;  // seen colours missed, or mixed cells met
    // The slot of a colour among the colours seen lately: the colour in its
    // low 24 bits and its index above when it is there.
    const auto slotOf = [this](std::uint32_t colour) -> std::uint32_t& {
        return recentColours_[RecentSlot(colour)];
    };
    const auto reduceInto = [this](std::uint32_t& slot, std::uint32_t colour) {
        const std::uint8_t index =
            reduce_(static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour));
        slot = colour | std::uint32_t{index} << 24;
        return index;
    };
    const auto seenFirst = [&](std::uint32_t raw) {
        const std::uint32_t colour = raw & 0xFFFFFF;
        std::uint32_t& slot = slotOf(colour);
        if ((slot & 0xFFFFFF) == colour) {
            return static_cast<std::uint8_t>(slot >> 24);
        }
        ++misses;
        return reduceInto(slot, colour);
    };
    const auto cellsFirst = [&](std::uint32_t raw) {
        const std::uint8_t index = cells.uniform[ColourCells::IndexOf(
            static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 8),
            static_cast<std::uint8_t>(raw))];
        if (index != ColourCells::kMixed) {
            return index;
        }
        ++misses;
        const std::uint32_t colour = raw & 0xFFFFFF;
        std::uint32_t& slot = slotOf(colour);
        return (slot & 0xFFFFFF) == colour ? static_cast<std::uint8_t>(slot >> 24)
                                           : reduceInto(slot, colour);
    };
    if (RecentKeysTakeVectors()) {
        // Colours seen lately or not, sixteen at a time: no choice to
        // make.
        ScanChanges<kBytes, true>(bytes, width, seenFirst, changes);
        return;
    }
    const std::size_t looks = seenFirst_
                                  ? ScanChanges<kBytes, false>(bytes, width, seenFirst, changes)
                                  : ScanChanges<kBytes, false>(bytes, width, cellsFirst, changes);
    // More than a quarter missed: the other way next time.
    if (misses * 4 > looks) {
        seenFirst_ = !seenFirst_;
    }
}

void BmpRowDecoder::Bits8Changes(std::span<const std::uint8_t> bytes, std::uint64_t width,
                                 KeyChanges& changes) {
    // A row cut short keeps its whole pixels; the rest are missing.
    const std::size_t present =
        static_cast<std::size_t>(std::min<std::uint64_t>(width, bytes.size()));
    if (present == 0) {
        changes.Start(width, missing_);
        return;
    }
    changes.Start(width, map_[bytes[0]]);
    changes.count =
        KeyChangeList()(bytes.data(), present, map_.data(), changes.at.data(), changes.key.data());
    const std::uint8_t last = changes.count == 0 ? changes.first : changes.key[changes.count - 1];
    if (present < width && missing_ != last) {
        changes.Push(present, missing_);
    }
}

void BmpRowDecoder::DecodeChanges(std::span<const std::uint8_t> bytes, std::uint64_t width,
                                  KeyChanges& changes) {
    switch (kind_) {
        case Kind::Bits8:
            Bits8Changes(bytes, width, changes);
            return;
        case Kind::Direct16:
            ScanChanges<2, false>(
                bytes, width,
                [this](std::uint32_t raw) {
                    std::uint8_t& index = known16_[raw & 0xFFFF];
                    if (index == ColourCells::kMixed) {
                        index = reduce_(ColourOf(raw));
                    }
                    return index;
                },
                changes);
            return;
        case Kind::Bgr24:
            DirectChanges<3>(bytes, width, changes);
            return;
        case Kind::Bgr32:
            DirectChanges<4>(bytes, width, changes);
            return;
        case Kind::Laid32:
            ScanChanges<4, false>(
                bytes, width, [this](std::uint32_t raw) { return LaidIndex(raw); }, changes);
            return;
        case Kind::Bits1:
        case Kind::Bits2:
        case Kind::Bits4:
            // Unpacked first (a table per byte), then scanned as keys.
            unpackedRow_.resize(static_cast<std::size_t>(width));
            Decode(bytes, unpackedRow_);
            FindKeyChanges(unpackedRow_, changes);
            return;
        default:
            return;  // not for other kinds
    }
}

void BmpRowDecoder::Decode(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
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
        case Kind::Laid32:
            ReduceDirect<32>(bytes, out, [this](std::uint32_t raw) { return LaidIndex(raw); });
            return;
    }
}

void BmpRowDecoder::DecodeColours(std::span<const std::uint8_t> bytes,
                                  std::span<std::uint8_t> rgb) const {
    const std::size_t pixelBytes = kind_ == Kind::Direct16 ? 2 : kind_ == Kind::Bgr24 ? 3 : 4;
    const std::size_t pixels = rgb.size() / 3;
    const std::size_t present = std::min(pixels, bytes.size() / pixelBytes);
    if (kind_ == Kind::Bgr24 || kind_ == Kind::Bgr32) {
        TurnColours()(bytes.data(), present, pixelBytes, rgb.data());
        std::fill(rgb.begin() + static_cast<std::ptrdiff_t>(present * 3), rgb.end(), 0);
        return;
    }
    for (std::size_t x = 0; x < present; ++x) {
        const std::size_t at = x * pixelBytes;
        const std::uint32_t raw = pixelBytes == 2   ? RawAt<16>(bytes, at)
                                  : pixelBytes == 3 ? RawAt<24>(bytes, at)
                                                    : RawAt<32>(bytes, at);
        const colour::Colour c = ColourOf(raw);
        rgb[x * 3] = colour::RedOf(c);
        rgb[x * 3 + 1] = colour::GreenOf(c);
        rgb[x * 3 + 2] = colour::BlueOf(c);
    }
    std::fill(rgb.begin() + static_cast<std::ptrdiff_t>(present * 3), rgb.end(), 0);
}

}  // namespace framerun::bmp

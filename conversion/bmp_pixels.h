// Decoding of the stored pixel data of a picture that ReadBmpInfo accepted:
// the values of a colour-table picture (uncompressed or RLE), the colours of a
// direct one, and direct pixels straight to palette indexes. Missing data is
// never an error: a pixel without data keeps the value 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "conversion/bmp_header.h"
#include "conversion/colour_reduction.h"
#include "conversion/palette.h"

namespace framerun {

// One channel of a direct pixel, found by its mask and widened to 8 bits as
// round(v * 255 / (2^n - 1)) for an n-bit channel; a zero mask gives 0.
class ChannelMask {
  public:
    explicit ChannelMask(std::uint32_t mask) noexcept;

    std::uint8_t Widen(std::uint32_t pixel) const noexcept {
        if (max_ == 0) {
            return 0;
        }
        const std::uint64_t value = (pixel & mask_) >> shift_;
        if (max_ == 255) {
            return static_cast<std::uint8_t>(value);
        }
        return static_cast<std::uint8_t>((value * 510 + max_) / (2 * max_));
    }

  private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint64_t max_ = 0;  // 2^n - 1 for an n-bit channel
};

// Maps each pixel value of a colour-table picture as it is decoded.
using ValueMap = std::array<std::uint8_t, 256>;

// Every value to itself.
ValueMap IdentityMap();

// Decodes the stored rows of an uncompressed picture one at a time, into one
// byte per pixel: the values of a colour-table picture, each passed through
// a map, or the palette indexes of a direct picture. A decoder keeps what it
// learns about a picture's pixel values from row to row: use one per picture.
class RowDecoder {
  public:
    // A colour-table picture (1, 2, 4 or 8 bits, uncompressed).
    RowDecoder(const BmpInfo& info, const ValueMap& map);
    // A direct picture (16, 24 or 32 bits).
    explicit RowDecoder(const BmpInfo& info);

    // Decodes one stored row into out, one byte for each of its pixels.
    // bytes may hold less than the row: the pixels whose bytes are all
    // there are decoded, the rest get the value of a pixel without data,
    // Missing().
    void Decode(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out);

    // map[0] for a colour-table picture, black's index for a direct one.
    std::uint8_t Missing() const noexcept { return missing_; }

  private:
    enum class Kind : std::uint8_t { Bits1, Bits2, Bits4, Bits8, Direct16, Bgr24, Bgr32, Masked32 };

    template <int Bits>
    void UnpackBits(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) const;
    template <int Bits, typename IndexOf>
    void ReduceDirect(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out,
                      IndexOf&& indexOf);
    Colour ColourOf(std::uint32_t raw) const {
        return MakeColour(red_.Widen(raw), green_.Widen(raw), blue_.Widen(raw));
    }

    Kind kind_;
    std::uint8_t missing_ = 0;
    ValueMap map_{};
    // 1, 2 and 4 bits: the mapped values of the pixels of every byte value,
    // leftmost first.
    std::array<std::array<std::uint8_t, 8>, 256> unpacked_{};
    ChannelMask red_{0};
    ChannelMask green_{0};
    ChannelMask blue_{0};
    DirectColourReducer reduce_;
    // 16 bits: the index of each raw value once it has been seen.
    std::vector<std::uint8_t> known16_;
    // The last raw pixel reduced, and its index.
    std::uint32_t lastRaw_ = 0;
    std::uint8_t lastIndex_ = 0;
};

// The pixel values of a colour-table picture (1, 2, 4 or 8 bits, or RLE), one
// byte per pixel, rows from top to bottom, each passed through map. Pixels
// the data does not reach have value 0, so map[0]. The work done grows with
// the data, not with the picture: the missing part is one fill.
std::vector<std::uint8_t> DecodeTableValues(const BmpInfo& info, std::span<const std::uint8_t> data,
                                            const ValueMap& map);

// The same for an RLE picture, into plane (Pixels() bytes), which is filled
// with map[0] first.
void DecodeRleValuesInto(const BmpInfo& info, std::span<const std::uint8_t> data,
                         const ValueMap& map, std::span<std::uint8_t> plane);

// The colour of column x, row y (0 = top) of a direct picture as loaded. A
// pixel whose bytes are not all in the data is black.
Colour DirectColourAt(const BmpInfo& info, std::span<const std::uint8_t> data, int x, int y);

// A direct picture reduced straight to palette indexes, one byte per pixel,
// rows from top to bottom; equal to NearestPaletteIndex of DirectColourAt.
std::vector<std::uint8_t> DecodeDirectIndexes(const BmpInfo& info,
                                              std::span<const std::uint8_t> data);

}  // namespace framerun

// Decoding the stored rows of an uncompressed picture that ReadBmpInfo
// accepted, one row at a time: the values of a colour-table picture, or
// direct pixels straight to palette indexes. Missing data is never an error:
// a pixel without data keeps the value 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/bmp/header.h"
#include "conversion/bmp/key_changes.h"
#include "conversion/bmp/recent_colours.h"
#include "conversion/colour/laid_on.h"
#include "conversion/colour/reduction.h"
#include "framerun/palette.h"

namespace framerun::bmp {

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
class BmpRowDecoder {
  public:
    // A colour-table picture (1, 2, 4 or 8 bits, uncompressed).
    BmpRowDecoder(const BmpInfo& info, const ValueMap& map);
    // A direct picture (16, 24 or 32 bits), its colours reduced to those of
    // palette.
    explicit BmpRowDecoder(const BmpInfo& info, colour::Palette palette = colour::Palette::Format);
    // A direct picture whose pixels, when its header has an alpha mask
    // (info.alphaMask), are laid on background by their alpha
    // (colour/laid_on.h) before they are reduced or their colours given.
    // Without a background, or without an alpha mask, alpha is ignored, as
    // by the constructor above.
    BmpRowDecoder(const BmpInfo& info, colour::Palette palette,
                  std::optional<colour::Colour> background);

    // Decodes one stored row into out, one byte for each of its pixels.
    // bytes may hold less than the row: the pixels whose bytes are all
    // there are decoded, the rest get the value of a pixel without data,
    // Missing().
    void Decode(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out);

    // Whether DecodeChanges takes this kind of picture: every kind but
    // 32-bit pixels with other masks than blue, green, red bytes (unless
    // they are laid on a background).
    bool DecodesChanges() const noexcept { return kind_ != Kind::Masked32; }
    // Decodes one stored row of width pixels as Decode does, into where its
    // key changes: only pixels that differ from the one before are looked
    // at. Only when DecodesChanges().
    void DecodeChanges(std::span<const std::uint8_t> bytes, std::uint64_t width,
                       KeyChanges& changes);

    // Decodes one stored row of a direct picture (16, 24 or 32 bits) into
    // the colours of its pixels, not reduced: red, green and blue bytes for
    // each of rgb.size() / 3 pixels; a pixel without data is black. For
    // dithering, which needs the colours themselves.
    void DecodeColours(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> rgb) const;

    // map[0] for a colour-table picture, black's index for a direct one.
    std::uint8_t Missing() const noexcept { return missing_; }

  private:
    // Laid32: 32-bit pixels laid on the background.
    enum class Kind : std::uint8_t {
        Bits1,
        Bits2,
        Bits4,
        Bits8,
        Direct16,
        Bgr24,
        Bgr32,
        Masked32,
        Laid32
    };

    template <int Bits>
    void UnpackBits(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) const;
    // Returns how many pixels it looked up.
    // kInVectors: blue-green-red keys found many at a time (RecentKeys),
    // the last few through keyOf.
    template <std::size_t kBytes, bool kInVectors, typename KeyOf>
    std::size_t ScanChanges(std::span<const std::uint8_t> bytes, std::uint64_t width, KeyOf&& keyOf,
                            KeyChanges& changes);
    // DecodeChanges of 24 and 32-bit blue, green, red pixels, and of 8-bit
    // pixels.
    template <std::size_t kBytes>
    void DirectChanges(std::span<const std::uint8_t> bytes, std::uint64_t width,
                       KeyChanges& changes);
    void Bits8Changes(std::span<const std::uint8_t> bytes, std::uint64_t width,
                      KeyChanges& changes);
    template <int Bits, typename IndexOf>
    void ReduceDirect(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out,
                      IndexOf&& indexOf);
    // The colour of a raw direct pixel, laid on the background when there
    // is one.
    colour::Colour ColourOf(std::uint32_t raw) const {
        const colour::Colour own =
            colour::MakeColour(red_.Widen(raw), green_.Widen(raw), blue_.Widen(raw));
        return laid_ ? colour::LaidOn(own, alpha_.Widen(raw), background_) : own;
    }
    // The index of a raw 32-bit pixel laid on the background, its laid
    // colour kept among the colours seen lately (as a Colour: pictures laid
    // on a background use those slots for nothing else).
    std::uint8_t LaidIndex(std::uint32_t raw);

    Kind kind_;
    std::uint8_t missing_ = 0;
    ValueMap map_{};
    // 1, 2 and 4 bits: the mapped values of the pixels of every byte value,
    // leftmost first.
    std::array<std::array<std::uint8_t, 8>, 256> unpacked_{};
    ChannelMask red_{0};
    ChannelMask green_{0};
    ChannelMask blue_{0};
    colour::Palette palette_ = colour::Palette::Format;
    // Pictures laid on a background: where their alpha lies, and the colour.
    bool laid_ = false;
    ChannelMask alpha_{0};
    colour::Colour background_ = 0;
    colour::DirectColourReducer reduce_;
    // 16 bits: the index of each raw value once it has been seen.
    std::vector<std::uint8_t> known16_;
    // Blue, green, red colours reduced lately.
    RecentColours recentColours_{};
    // Whether rows look among the colours seen lately before the cells.
    bool seenFirst_ = true;
    // 1, 2 and 4 bits: a row unpacked, before its changes are found.
    std::vector<std::uint8_t> unpackedRow_;
    // The last raw pixel reduced, and its index.
    std::uint32_t lastRaw_ = 0;
    std::uint8_t lastIndex_ = 0;
};

}  // namespace framerun::bmp

#include "conversion/colour/diffusion_dither.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace framerun::colour {
namespace {

// How far a colour with the error reaching it may go past 0 to 1 in linear
// light, in each channel: a colour that needs a channel past the palette's
// keeps its error, and no error grows without bound.
constexpr float kOvershoot = 0.5F;
// A pixel keeps the index of the frame before while its colour is within
// this many steps of its anchor in every channel...
constexpr int kTolerance = 4;
// ... and that index's colour is at most this much farther in OKLab than the
// nearest from the colour with the error reaching it.
constexpr float kKeepMargin = 0.4F;
// The shares of a pixel's error passed ahead, behind on the next row, below
// and ahead on the next row.
constexpr float kAhead = 7.0F / 16;
constexpr float kLinearWeight = 1.0F;
constexpr float kBehindBelow = 3.0F / 16;
constexpr float kBelow = 5.0F / 16;
constexpr float kAheadBelow = 1.0F / 16;

float LinearOf(int byte) {
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// The cube root, negative numbers too, to a few parts in a million: a
// guess from the float's exponent, then two Newton steps.
float CubeRoot(float x) {
    const float a = std::fabs(x);
    if (a < 1e-9F) {
        return 0.0F;
    }
    float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) / 3 + 709921077U);
    y = (2.0F * y + a / (y * y)) * (1.0F / 3);
    y = (2.0F * y + a / (y * y)) * (1.0F / 3);
    return std::copysign(y, x);
}

}  // namespace

DiffusionDither::DiffusionDither(const std::array<Colour, 16>& palette) : colours_(palette) {
    for (int v = 0; v < 256; ++v) {
        linear_[static_cast<std::size_t>(v)] = LinearOf(v);
    }
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        const Colour c = colours_[i];
        paletteLinear_[i] = {linear_[RedOf(c)], linear_[GreenOf(c)], linear_[BlueOf(c)]};
        const Lab lab = LabOf(paletteLinear_[i]);
        paletteL_[i] = lab.l;
        paletteA_[i] = lab.a;
        paletteB_[i] = lab.b;
    }
}

void DiffusionDither::Begin(std::uint32_t width, std::uint32_t height) {
    continues_ = finished_ && width == finishedWidth_ && height == finishedHeight_;
    finished_ = false;
    width_ = width;
    height_ = height;
    row_ = 0;
    const std::size_t pixels = std::size_t{width} * height;
    kept_.resize(pixels);
    anchors_.resize(pixels * 3);
    const std::size_t slots = (std::size_t{width} + 2) * 3;
    here_.assign(slots, 0.0F);
    next_.assign(slots, 0.0F);
}

void DiffusionDither::ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                                 std::span<std::uint8_t> indexes) {
    for (std::uint32_t k = 0; k < rows; ++k) {
        ReduceRow(rgb, indexes, k);
        std::swap(here_, next_);
        std::fill(next_.begin(), next_.end(), 0.0F);
    }
    row_ += rows;
    if (row_ == height_) {
        finished_ = true;
        finishedWidth_ = width_;
        finishedHeight_ = height_;
    }
}

void DiffusionDither::ReduceRow(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> indexes,
                                std::uint32_t k) {
    const std::uint32_t width = width_;
    // Rows alternate by their place in the picture, not in the band.
    const bool forward = (row_ + k) % 2 == 0;
    for (std::uint32_t n = 0; n < width; ++n) {
        const std::uint32_t x = forward ? n : width - 1 - n;
        const std::size_t local = std::size_t{k} * width + x;
        // Slot of pixel x, one pixel of room on each side.
        const Pixel pixel{rgb.data() + local * 3, (std::size_t{x} + 1) * 3,
                          (std::size_t{row_} + k) * width + x};
        if (const int own = OwnIndexOf(pixel.rgb); own >= 0) {
            // Kept, and the error that reached it goes no further.
            indexes[local] = static_cast<std::uint8_t>(own);
            kept_[pixel.at] = static_cast<std::uint8_t>(own);
            std::copy_n(pixel.rgb, 3, anchors_.begin() + static_cast<std::ptrdiff_t>(pixel.at * 3));
            continue;
        }
        std::array<float, 3> value{};
        for (std::size_t c = 0; c < 3; ++c) {
            value[c] = std::clamp(linear_[pixel.rgb[c]] + here_[pixel.slot + c], -kOvershoot,
                                  1.0F + kOvershoot);
        }
        const std::uint8_t index = Choose(pixel, value);
        indexes[local] = index;
        // Ahead and behind in the direction of this row.
        const std::size_t ahead = forward ? pixel.slot + 3 : pixel.slot - 3;
        const std::size_t behind = forward ? pixel.slot - 3 : pixel.slot + 3;
        for (std::size_t c = 0; c < 3; ++c) {
            const float error = value[c] - paletteLinear_[index][c];
            here_[ahead + c] += kAhead * error;
            next_[behind + c] += kBehindBelow * error;
            next_[pixel.slot + c] += kBelow * error;
            next_[ahead + c] += kAheadBelow * error;
        }
    }
}

std::uint8_t DiffusionDither::Choose(const Pixel& pixel, const std::array<float, 3>& value) {
    const Lab lab = LabOf(value);
    float nearestDistance = 0.0F;
    const std::uint8_t nearest = Nearest(lab, nearestDistance);
    std::uint8_t* anchor = anchors_.data() + pixel.at * 3;
    if (continues_) {
        const bool still = std::abs(pixel.rgb[0] - anchor[0]) <= kTolerance &&
                           std::abs(pixel.rgb[1] - anchor[1]) <= kTolerance &&
                           std::abs(pixel.rgb[2] - anchor[2]) <= kTolerance;
        const std::uint8_t kept = kept_[pixel.at];
        if (still && kept != nearest) {
            const float reach = std::sqrt(nearestDistance) + kKeepMargin;
            if (DistanceTo(lab, kept) <= reach * reach) {
                return kept;
            }
        } else if (still) {
            return kept;
        }
    }
    kept_[pixel.at] = nearest;
    std::copy_n(pixel.rgb, 3, anchor);
    return nearest;
}

int DiffusionDither::OwnIndexOf(const std::uint8_t* rgb) const {
    const Colour c = MakeColour(rgb[0], rgb[1], rgb[2]);
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        if (colours_[i] == c) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

DiffusionDither::Lab DiffusionDither::LabOf(const std::array<float, 3>& linear) {
    const auto [r, g, b] = linear;
    const float l = CubeRoot(0.4122214708F * r + 0.5363325363F * g + 0.0514459929F * b);
    const float m = CubeRoot(0.2119034982F * r + 0.6806995451F * g + 0.1073969566F * b);
    const float s = CubeRoot(0.0883024619F * r + 0.2817188376F * g + 0.6299787005F * b);
    return {0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s,
            1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s,
            0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s, r, g, b};
}

std::uint8_t DiffusionDither::Nearest(const Lab& lab, float& distance) const {
    std::array<float, 16> distances{};
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const float dl = lab.l - paletteL_[i];
        const float da = lab.a - paletteA_[i];
        const float db = lab.b - paletteB_[i];
        const float dr = lab.r - paletteLinear_[i][0];
        const float dg = lab.g - paletteLinear_[i][1];
        const float dbl = lab.bl - paletteLinear_[i][2];
        distances[i] = dl * dl + da * da + db * db + kLinearWeight * (dr * dr + dg * dg + dbl * dbl);
    }
    // Ties go to the lower index.
    std::uint8_t best = 0;
    for (std::uint8_t i = 1; i < distances.size(); ++i) {
        if (distances[i] < distances[best]) {
            best = i;
        }
    }
    distance = distances[best];
    return best;
}

float DiffusionDither::DistanceTo(const Lab& lab, std::uint8_t index) const {
    const float dl = lab.l - paletteL_[index];
    const float da = lab.a - paletteA_[index];
    const float db = lab.b - paletteB_[index];
    const float dr = lab.r - paletteLinear_[index][0];
    const float dg = lab.g - paletteLinear_[index][1];
    const float dbl = lab.bl - paletteLinear_[index][2];
    return dl * dl + da * da + db * db + kLinearWeight * (dr * dr + dg * dg + dbl * dbl);
}

}  // namespace framerun::colour

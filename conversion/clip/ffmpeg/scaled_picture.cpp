/*
 * Has libswscale write a frame as RGBA into a padded buffer, the caller's or the object's own.
 * ScaleFrom fills the object's own and records its size, which LayOn needs to walk the rows and
 * blend them into RGB, so ScaleFrom comes first.
 */
#include "conversion/clip/ffmpeg/scaled_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cassert>

namespace framerun::clip {

std::size_t ScaledPicture::StrideFor(std::uint32_t width) {
    // Rounds up to a whole multiple: 17 pixels take 68 bytes, and (68 + 63) / 64 * 64 gives 128.
    return (std::size_t{width} * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
}

std::size_t ScaledPicture::BytesFor(std::uint32_t width, std::uint32_t height) {
    return StrideFor(width) * height + kRowAlign;
}

void ScaledPicture::Scale(SwsContext* scale, const AVFrame& source, std::uint32_t width,
                          [[maybe_unused]] std::uint32_t height, std::span<std::uint8_t> rgba) {
    assert(rgba.size() >= BytesFor(width, height));
    std::uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(StrideFor(width)), 0, 0, 0};
    sws_scale(scale, source.data, source.linesize, 0, source.height, planes, strides);
}

void ScaledPicture::ScaleFrom(SwsContext* scale, const AVFrame& source, std::uint32_t width,
                              std::uint32_t height) {
    width_ = width;
    height_ = height;
    rgba_.resize(BytesFor(width, height));
    Scale(scale, source, width, height, rgba_);
}

void ScaledPicture::LayOn(colour::Colour background, std::vector<std::uint8_t>& rgb) const {
    const int bg[3] = {colour::RedOf(background), colour::GreenOf(background),
                       colour::BlueOf(background)};
    // Must match the stride Scale wrote with; the padding after each row is skipped, so rgb comes
    // out packed.
    const std::size_t stride = StrideFor(width_);
    rgb.resize(std::size_t{width_} * height_ * 3);
    std::uint8_t* out = rgb.data();
    for (std::size_t y = 0; y < height_; ++y) {
        const std::uint8_t* row = rgba_.data() + y * stride;
        for (std::size_t x = 0; x < width_; ++x, out += 3) {
            const std::uint8_t* p = row + x * 4;
            const int alpha = p[3];
            for (int c = 0; c < 3; ++c) {
                // Adding 127 rounds to the nearest: 200 at alpha 128 over 51 sums to 32077, and
                // 32204 / 255 gives 126 rather than 125.
                out[c] = alpha == 255 ? p[c]
                                      : static_cast<std::uint8_t>(
                                            (p[c] * alpha + bg[c] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

}  // namespace framerun::clip

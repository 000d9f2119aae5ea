// The scaler's output for one frame: RGBA rows with room for the whole
// blocks the scaler's vector code writes, and the RGB frame made of them by
// laying their transparent pixels on a background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "conversion/colour/palette.h"

extern "C" {
struct SwsContext;
struct AVFrame;
}

namespace framerun::clip {

// Where width x height RGBA pixels are scaled into.
class ScaledPicture {
  public:
    // The scaler writes whole blocks of pixels, past the end of a row whose
    // width is not a multiple of its block (a row of 2 pixels from yuv420p
    // at the source's own size, for one): each row has room up to a
    // multiple of kRowAlign bytes, and the picture kRowAlign bytes more at
    // its end, as the library's own picture buffers have.
    static constexpr std::size_t kRowAlign = 64;
    static std::size_t StrideFor(std::uint32_t width);
    static std::size_t BytesFor(std::uint32_t width, std::uint32_t height);

    // Scales source (of the size and format scale was made for) into rgba,
    // which holds at least BytesFor(width, height) bytes.
    static void Scale(SwsContext* scale, const AVFrame& source, std::uint32_t width,
                      std::uint32_t height, std::span<std::uint8_t> rgba);

    // Scales source into a picture of width x height held here.
    void ScaleFrom(SwsContext* scale, const AVFrame& source, std::uint32_t width,
                   std::uint32_t height);

    // The picture as width x height RGB pixels, each transparent one laid on
    // background.
    void LayOn(colour::Colour background, std::vector<std::uint8_t>& rgb) const;

  private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace framerun::clip

/*
 * Sizes the per-pixel memory and decides whether a picture continues.
 */
#include "conversion/colour/pixel_memory.h"

#include <cstddef>

namespace framerun::colour {

void PixelMemory::Begin(std::uint32_t width, std::uint32_t height) {
    // Must come before the assignments below, which overwrite the previous picture's state.
    continues_ = finished_ && width == width_ && height == height_;
    finished_ = false;
    width_ = width;
    height_ = height;
    const std::size_t pixels = std::size_t{width} * height;
    kept_.resize(pixels);
    anchors_.resize(pixels * 3);
}

}  // namespace framerun::colour

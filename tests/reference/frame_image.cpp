/*
 * Builds a frame from its size, colour table and index plane, moving the plane in.
 */
#include "reference/frame_image.h"

#include <cassert>
#include <utility>

namespace framerun::reference {

using colour::Colour;

FrameImage::FrameImage(int width, int height, const std::array<Colour, 16>& table,
                       std::vector<std::uint8_t> indexes)
    : width_(width), height_(height), table_(table), indexes_(std::move(indexes)) {
    assert(width >= 0 && height >= 0);
    // Checks the member, since the parameter has already been moved from.
    assert(indexes_.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

}  // namespace framerun::reference

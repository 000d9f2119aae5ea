// What dithering remembers of a clip from one frame to the next: for each
// pixel the index it kept and the colour that index was chosen for (its
// anchor, three bytes), and whether the picture in hand continues the
// sequence, being of the size of the picture begun before it, which was
// reduced to its end. Any other picture starts afresh.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/base/layers.h"

namespace framerun::colour {

class PixelMemory {
  public:
    // Starts a width x height picture, with room for each pixel's memory.
    void Begin(std::uint32_t width, std::uint32_t height);
    // The picture begun was reduced to its end.
    void Finished() noexcept { finished_ = true; }

    bool Continues() const noexcept { return continues_; }
    // Pixel at's kept index is Kept()[at], its anchor Anchors()[3 * at] on.
    std::uint8_t* Kept() noexcept { return kept_.data(); }
    std::uint8_t* Anchors() noexcept { return anchors_.data(); }

  private:
    bool continues_ = false;
    bool finished_ = false;  // the picture begun last was reduced to its end
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> kept_;
    std::vector<std::uint8_t> anchors_;
};

}  // namespace framerun::colour

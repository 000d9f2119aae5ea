// SizeFor (clip/clip_options.h), which the program and the FFmpeg module
// both use.
#include <algorithm>
#include <cmath>

#include "framerun/clip_options.h"

namespace framerun::clip {

FrameSize SizeFor(const SizeRule& rule, std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
    // The source's width in pixels of the target's shape; exactly the
    // source's own for square ones.
    const double w = static_cast<double>(std::max<std::uint32_t>(sourceWidth, 1)) *
                     std::max<std::uint32_t>(rule.pixel.height, 1) /
                     std::max<std::uint32_t>(rule.pixel.width, 1);
    const double h = std::max<std::uint32_t>(sourceHeight, 1);
    // Clamped before it is rounded, so that no shape makes a side beyond
    // what lround takes.
    const auto side = [](double value) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(value, 1.0, 65535.0)));
    };
    if (rule.width > 0 && rule.height > 0) {
        return {rule.width, rule.height};
    }
    if (rule.width > 0) {
        return {rule.width, side(rule.width * h / w)};
    }
    if (rule.height > 0) {
        return {side(rule.height * w / h), rule.height};
    }
    const double scale = std::min({1.0, rule.boxWidth / w, rule.boxHeight / h});
    return {side(w * scale), side(h * scale)};
}

}  // namespace framerun::clip

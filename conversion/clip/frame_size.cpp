// SizeFor (clip/clip_options.h), which the program and the FFmpeg module
// both use.
#include <algorithm>
#include <cmath>

#include "framerun/clip_options.h"

namespace framerun::clip {

FrameSize SizeFor(const SizeRule& rule, std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
    const double w = std::max<std::uint32_t>(sourceWidth, 1);
    const double h = std::max<std::uint32_t>(sourceHeight, 1);
    const auto side = [](double value) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(value), 1L, 65535L));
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

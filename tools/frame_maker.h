// Animation-like BMP frames for trying out and measuring the converter: flat
// areas, a moving disc and a band of noise, or scrolling terminal text.
#pragma once

#include <cstdint>
#include <vector>

namespace framerun::tools {

enum class SceneKind {
    kShapes,  // flat areas, a moving disc, a band of noise
    kText,    // anti-aliased text in several colours on a dark background, scrolling
};

struct FrameOptions {
    SceneKind scene = SceneKind::kShapes;
    int bits = 24;     // 24, 16 (5-5-5), 8 or 4
    bool rle = false;  // RLE8, with 8 bits
    int width = 320;
    int height = 200;
    bool noise = true;  // the band of noise (shapes only), the costliest part to reduce
};

// The BMP file of frame t of the animation.
std::vector<std::uint8_t> MakeFrame(const FrameOptions& o, long t);

}  // namespace framerun::tools

// Animation-like BMP frames (flat areas, a moving disc, a band of noise) for
// trying out and measuring the converter.
#pragma once

#include <cstdint>
#include <vector>

namespace framerun::tools {

struct FrameOptions {
    int bits = 24;     // 24, 16 (5-5-5), 8 or 4
    bool rle = false;  // RLE8, with 8 bits
    int width = 320;
    int height = 200;
    bool noise = true;  // the band of noise, the costliest part to reduce
};

// The BMP file of frame t of the animation.
std::vector<std::uint8_t> MakeFrame(const FrameOptions& o, long t);

}  // namespace framerun::tools

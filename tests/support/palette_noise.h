// Palette colours that look random but are the same on every run, for
// frames that should hold many short runs.
#pragma once

#include <cstdint>

#include "framerun/palette.h"

namespace framerun::testkit {

// Mixes the bits of v, so that near values give unrelated results.
inline std::uint32_t Mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    return v ^ (v >> 16);
}

// A palette colour for pixel (x, y) of frame t.
inline colour::Colour Noise(int x, int y, int t) {
    return colour::SystemPalette16
        [Mix(static_cast<std::uint32_t>(x * 7919 + y * 104729 + t * 15485863)) % 16];
}

}  // namespace framerun::testkit

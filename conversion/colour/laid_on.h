// A colour with alpha laid on an opaque background, rounded as the clip
// module's overlay rounds it, so that a picture with alpha gives the same
// colours whether a frame file or a clip holds it.
#pragma once

#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/palette.h"

namespace framerun::colour {

// One channel: (value * alpha + under * (255 - alpha)) / 255 to the nearest,
// the value itself at alpha 255 and under at 0.
constexpr std::uint8_t LaidChannel(std::uint8_t value, std::uint8_t alpha, std::uint8_t under) {
    const std::uint32_t mixed =
        std::uint32_t{value} * alpha + std::uint32_t{under} * (255u - alpha);
    return static_cast<std::uint8_t>((mixed + 127) / 255);
}

// colour at alpha (0 clear, 255 opaque) on background.
constexpr Colour LaidOn(Colour colour, std::uint8_t alpha, Colour background) {
    return MakeColour(LaidChannel(RedOf(colour), alpha, RedOf(background)),
                      LaidChannel(GreenOf(colour), alpha, GreenOf(background)),
                      LaidChannel(BlueOf(colour), alpha, BlueOf(background)));
}

}  // namespace framerun::colour

// Turns stored blue, green, red pixels into red, green, blue bytes, many
// pixels at a time, with the widest vector instructions the machine has
// (base/vector_targets.h): the colours a dithered frame is reduced from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/vector_targets.h"

namespace framerun::bmp {

// Writes the red, green and blue bytes of each of count pixels of
// pixelBytes bytes (3, or 4 with a fourth byte that is not a colour) to rgb
// (3 * count bytes), reading nothing past count pixels.
using TurnColoursFunction = void (*)(const std::uint8_t* bgr, std::size_t count,
                                     std::size_t pixelBytes, std::uint8_t* rgb);

// The best one for this machine.
TurnColoursFunction TurnColours();

// The one compiled for one of RunnableTargets() (tests hold them all to the
// same results).
TurnColoursFunction TurnColoursFor(VectorTarget target);

}  // namespace framerun::bmp

// Unpacks the pixels of 4-bit rows, many bytes at a time, with the widest
// vector instructions the machine has (base/vector_targets.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/vector_targets.h"

namespace framerun::bmp {

// Writes the two pixels of each of count bytes to out (2 * count bytes): the
// high nibble's first, each value v as map[v] (map has 16 entries).
using UnpackNibblesFunction = void (*)(const std::uint8_t* bytes, std::size_t count,
                                       const std::uint8_t* map, std::uint8_t* out);

// The best one for this machine.
UnpackNibblesFunction UnpackNibbles();

// The one compiled for one of RunnableTargets() (tests hold them all to the
// same results).
UnpackNibblesFunction UnpackNibblesFor(VectorTarget target);

}  // namespace framerun::bmp

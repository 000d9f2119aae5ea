// Takes the encoded runs of RLE8 data many at a time, with the widest vector
// instructions the machine has (base/vector_targets.h): detailed pictures
// are long strings of short runs, two bytes each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/vector_targets.h"

namespace framerun::bmp {

// Where a walk through a row's runs stands.
struct RunsAt {
    std::size_t next = 0;   // the data's next pair
    std::uint64_t x = 0;    // the row's next pixel
    std::size_t kept = 0;   // changes written
    std::uint8_t last = 0;  // the key of the pixel before x
};

// Takes the encoded runs (count above 0, value) of data from at.next on,
// in order, while each ends within the row (x + count <= width): a run
// whose key map[value] differs from the key before it is a change, written
// at at[kept] (its first pixel) and keys[kept]. Stops before an escape, a
// run past the row's end, or where fewer than 64 bytes are left, and
// leaves the rest to the caller; where the machine has no such vectors it
// takes nothing. at and keys need room for kRunsSlack entries past the
// changes a row can have (one a pixel).
using EncodedRunsFunction = void (*)(const std::uint8_t* data, std::size_t size,
                                     std::uint64_t width, const std::uint8_t* map,
                                     std::uint32_t* at, std::uint8_t* keys, RunsAt& state);
inline constexpr std::size_t kRunsSlack = 64;

// The best one for this machine.
EncodedRunsFunction EncodedRuns();

// The one compiled for one of RunnableTargets() (tests hold them all to the
// same results).
EncodedRunsFunction EncodedRunsFor(VectorTarget target);

}  // namespace framerun::bmp

// Writes the run records of a row many at a time, with the widest vector
// instructions the machine has (base/vector_targets.h): rows of detailed
// frames hold thousands of runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/vector_targets.h"

namespace framerun::frame_run {

// Writes at out the records of runs r = 0, 1, ... of runs: colour byte
// bytes[r], length at[r + 1] - at[r] in counter bytes of width (1, 2 or 4),
// up to the first run too long for width (LongestRunFor). Returns how many
// it wrote. at holds runs + 1 ascending numbers; out needs room for the
// records and kStoreRunsSlack bytes more, which may be written over.
using StoreRunsFunction = std::size_t (*)(const std::uint32_t* at, const std::uint8_t* bytes,
                                          std::size_t runs, std::uint8_t width, std::uint8_t* out);
inline constexpr std::size_t kStoreRunsSlack = 32;

// The best one for this machine.
StoreRunsFunction StoreRuns();

// The one compiled for one of RunnableTargets() (tests hold them all to the
// same results).
StoreRunsFunction StoreRunsFor(VectorTarget target);

}  // namespace framerun::frame_run

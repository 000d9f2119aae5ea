// Finds where the bytes of a row change, 64 bytes at a time: the widest vector
// instructions the machine has are chosen when the program starts (SSE4,
// AVX2, AVX-512, or portable code elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "conversion/base/layers.h"

namespace framerun::bmp {

// Bit i set when p[i] differs from p[i - period], for the 64 bytes from p on.
// The bytes from p - period to p + 64 must all be readable.
using ChangedBytesFunction = std::uint64_t (*)(const std::uint8_t* p, std::size_t period);

// The best one for this machine.
ChangedBytesFunction ChangedBytes();

// The instruction sets the program has code for that this machine runs, best
// first: ChangedBytes() gives the first, the last is plain portable code.
std::vector<std::string_view> ChangedBytesTargets();

// The function of one of ChangedBytesTargets() (tests hold them all to the
// same results); nullptr for a name not among them.
ChangedBytesFunction ChangedBytesFor(std::string_view target);

}  // namespace framerun::bmp

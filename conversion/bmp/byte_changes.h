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

// The pixels of pixelBytes bytes (1 to 4) of a row of rowBytes (whole
// pixels) that differ from the pixel before, listed by number in at,
// ascending (pixel 0 is never listed); returns how many. at needs room for a
// number per pixel of the row and kChangedPixelListSlack more: the list is
// written many numbers at a time, and what lies past its end is left
// undefined.
using ChangedPixelListFunction = std::size_t (*)(const std::uint8_t* row, std::size_t rowBytes,
                                                 std::size_t pixelBytes, std::uint32_t* at);
inline constexpr std::size_t kChangedPixelListSlack = 16;

// The best one for this machine.
ChangedPixelListFunction ChangedPixelList();

// The instruction sets the program has code for that this machine runs, best
// first: ChangedBytes() gives the first, the last is plain portable code.
std::vector<std::string_view> ChangedBytesTargets();

// The functions of one of ChangedBytesTargets() (tests hold them all to the
// same results); nullptr for a name not among them.
ChangedBytesFunction ChangedBytesFor(std::string_view target);
ChangedPixelListFunction ChangedPixelListFor(std::string_view target);

}  // namespace framerun::bmp

// Finds where the bytes, the pixels and the keys of a row change, 64 bytes
// at a time, with the widest vector instructions the machine has
// (base/vector_targets.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/vector_targets.h"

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
inline constexpr std::size_t kChangedPixelListSlack = 64;

// The best one for this machine.
ChangedPixelListFunction ChangedPixelList();

// The pixels of a row of count 1-byte values whose key, map[value] (map has
// 256 entries; nullptr: each value is its own key), differs from the key of
// the pixel before: listed by number
// in at, ascending (pixel 0 is never listed), and their keys in keys;
// returns how many. at and keys need room for count entries and
// kChangedPixelListSlack more, written over as ChangedPixelList does.
using KeyChangeListFunction = std::size_t (*)(const std::uint8_t* values, std::size_t count,
                                              const std::uint8_t* map, std::uint32_t* at,
                                              std::uint8_t* keys);

// The best one for this machine.
KeyChangeListFunction KeyChangeList();

// The functions compiled for one of RunnableTargets() (tests hold them all
// to the same results).
ChangedBytesFunction ChangedBytesFor(VectorTarget target);
ChangedPixelListFunction ChangedPixelListFor(VectorTarget target);
KeyChangeListFunction KeyChangeListFor(VectorTarget target);

}  // namespace framerun::bmp

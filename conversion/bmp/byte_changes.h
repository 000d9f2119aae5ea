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

// The bytes of a block of changed pixels: 64, or 63 for 3-byte pixels.
constexpr std::size_t ChangedPixelBlock(std::size_t pixelBytes) {
    return 64 / pixelBytes * pixelBytes;
}

// The pixels of pixelBytes bytes (1 to 4) of a row of rowBytes that differ
// from the pixel before, a block at a time from pixel 1 on: word b holds the
// block of ChangedPixelBlock(pixelBytes) bytes from byte pixelBytes + b times
// that, with bit i set when the block's pixel i differs from the one before
// (the bits past its last pixel clear). Blocks are written while 64 bytes
// from the block's start lie within the row; returns how many.
using ChangedPixelsFunction = std::size_t (*)(const std::uint8_t* row, std::size_t rowBytes,
                                              std::size_t pixelBytes, std::uint64_t* words);

// The best one for this machine.
ChangedPixelsFunction ChangedPixels();

// The instruction sets the program has code for that this machine runs, best
// first: ChangedBytes() gives the first, the last is plain portable code.
std::vector<std::string_view> ChangedBytesTargets();

// The functions of one of ChangedBytesTargets() (tests hold them all to the
// same results); nullptr for a name not among them.
ChangedBytesFunction ChangedBytesFor(std::string_view target);
ChangedPixelsFunction ChangedPixelsFor(std::string_view target);

}  // namespace framerun::bmp

// The blue-green-red colours a decoder reduced lately, by a hash of the
// colour: pictures of few colours (text, drawings) reduce each colour once
// and then find it in one look. With vector code that finds the keys of many
// changed pixels at a time (base/vector_targets.h), and reduces sixteen
// colours at once where one of them was not seen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/palette.h"
#include "framerun/vector_targets.h"

namespace framerun::bmp {

inline constexpr int kRecentColourBits = 10;

// Each slot: a colour in the low 24 bits (blue lowest), its index above. All
// zero at first, which is true: black (0) reduces to index 0.
using RecentColours = std::array<std::uint32_t, std::size_t{1} << kRecentColourBits>;

// The slot a colour is kept in.
constexpr std::size_t RecentSlot(std::uint32_t colour) {
    return (colour * 0x9E3779B1u) >> (32 - kRecentColourBits);
}

// Takes the listed pixels at[first], at[first + 1], ... up to at[listed - 1]
// (numbers above 0 of pixels of pixelBytes, 3 or 4, of row) in whole
// vectors: the key of each is the index of its colour, from recent where the
// colour is there, else the nearest colour's of palette (NearestPaletteIndex),
// which recent then keeps (recent holds the indexes of that palette alone). Those whose key differs
// from the one before (*key before the first) are written over at and keys from *count (at most
// first) on, as a pixel-by-pixel loop would. Updates *key and *count, and returns how many listed
// pixels it took: none where the machine has no such vectors. at and keys need 16 entries of room
// past *count.
using RecentKeysFunction = std::size_t (*)(const std::uint8_t* row, std::size_t pixelBytes,
                                           std::uint32_t* at, std::size_t first, std::size_t listed,
                                           std::uint32_t* recent, std::uint8_t* keys,
                                           std::uint8_t* key, std::size_t* count,
                                           colour::Palette palette);

// The best one for this machine.
RecentKeysFunction RecentKeys();
// Whether it takes vectors on this machine (else it takes none).
bool RecentKeysTakeVectors();

// The one compiled for one of RunnableTargets() (tests hold them all to the
// same results).
RecentKeysFunction RecentKeysFor(VectorTarget target);

}  // namespace framerun::bmp

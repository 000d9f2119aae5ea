// A decoded row told by where its key changes rather than pixel by pixel:
// frames hold long stretches of one colour, and the run builder needs only
// the places where one ends.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/bmp/byte_changes.h"

namespace framerun::bmp {

// A row's changes as KeyChanges tells them, held elsewhere: at[k], key[k]
// for k below count.
struct KeyChangesView {
    std::uint64_t width = 0;
    std::uint8_t first = 0;
    const std::uint32_t* at = nullptr;
    const std::uint8_t* key = nullptr;
    std::size_t count = 0;
};

struct KeyChanges {
    std::uint64_t width = 0;  // pixels in the row
    std::uint8_t first = 0;   // the key of its first pixel
    // change k: from pixel at[k] on (ascending, above 0) the key is key[k].
    // The vectors are kept as large as the longest row seen, with room for
    // the list of changed pixels that is written over them; count says how
    // many entries belong to this row.
    std::vector<std::uint32_t> at;
    std::vector<std::uint8_t> key;
    std::size_t count = 0;

    // Starts a row of width pixels whose first key is firstKey.
    void Start(std::uint64_t rowWidth, std::uint8_t firstKey) {
        width = rowWidth;
        first = firstKey;
        count = 0;
        if (at.size() < rowWidth + kChangedPixelListSlack) {
            at.resize(rowWidth + kChangedPixelListSlack);
            key.resize(rowWidth + kChangedPixelListSlack);
        }
    }
    KeyChangesView View() const { return {width, first, at.data(), key.data(), count}; }
    // From pixel x on, the key is k (x ascending, below width).
    void Push(std::uint64_t x, std::uint8_t k) {
        at[count] = static_cast<std::uint32_t>(x);
        key[count] = k;
        ++count;
    }
};

// The changes of keys, pixels already decoded one byte each (a piece of a
// row or of several).
void FindKeyChanges(std::span<const std::uint8_t> keys, KeyChanges& changes);

}  // namespace framerun::bmp

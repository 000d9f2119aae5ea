// The frame-run format's fixed rules, in one place: the 4-byte header, and
// the counter width a frame's longest run calls for.
//
//   offset 0: width of the first frame, low 16 bits, little-endian
//   offset 2: its height, the same way
//   offset 4: one frame record per frame: a counter width byte W (1, 2 or
//             4), then runs of 1 + W bytes: colour byte, run length (W
//             bytes, little-endian)
#pragma once

#include <array>
#include <cstdint>

#include "conversion/base/layers.h"

namespace framerun::frame_run {

inline constexpr std::size_t kFrameRunHeaderSize = 4;

// The header of a file whose first frame is width x height pixels.
constexpr std::array<std::uint8_t, kFrameRunHeaderSize> HeaderBytes(int width, int height) {
    return {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
}

// The longest run each counter width is used for: 1 below 255, 2 up to
// 65534, 4 beyond. 255 already takes two bytes and 65535 four, although each
// would fit in less.
inline constexpr std::uint64_t kLongestRunForWidth1 = 254;
inline constexpr std::uint64_t kLongestRunForWidth2 = 65534;

// The byte width of every run length in a frame whose longest run is
// longestRun.
constexpr std::uint8_t CounterWidth(std::uint64_t longestRun) {
    return longestRun <= kLongestRunForWidth1 ? 1 : longestRun <= kLongestRunForWidth2 ? 2 : 4;
}

// The longest run a counter width is chosen for.
constexpr std::uint64_t LongestRunFor(std::uint8_t width) {
    return width == 1 ? kLongestRunForWidth1 : width == 2 ? kLongestRunForWidth2 : UINT64_MAX;
}

}  // namespace framerun::frame_run

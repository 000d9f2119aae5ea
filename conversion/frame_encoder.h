// Turns one reduced frame into its frame record: the counter width byte, then
// one run record (palette index, run length) per run of equal colours, rows
// top to bottom, runs continuing across row ends.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/frame_image.h"
#include "conversion/output_file.h"

namespace framerun {

// The byte width of every run length in a frame whose longest run is
// longestRun: 1 below 255, 2 up to 65534, 4 beyond. 255 already takes two
// bytes and 65535 four, although each would fit in less.
constexpr std::uint8_t CounterWidth(std::uint64_t longestRun) {
    return longestRun < 255 ? 1 : longestRun <= 65534 ? 2 : 4;
}

// Appends the frame record of frame to record. A frame without pixels gets
// the counter width byte 1 and no run record.
void AppendFrameRecord(const FrameImage& frame, std::vector<std::uint8_t>& record);

// Appends the frame record of frame to out.
void EncodeFrame(const FrameImage& frame, OutputFile& out);

}  // namespace framerun

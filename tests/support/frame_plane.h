// The whole frame of a checked frame record as colour bytes, rows top to
// bottom, through the row decoder: what tests compare pictures against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "framerun/frame_run_reader.h"

namespace framerun::testkit {

inline std::vector<std::uint8_t> DecodePlane(const frame_run::FrameRecord& frame,
                                             const frame_run::FrameRunHeader& header) {
    frame_run::FrameRowDecoder rows(frame, header);
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(frame.Pixels()));
    const std::size_t width = header.width;
    for (std::size_t y = 0; y < header.height; ++y) {
        EXPECT_TRUE(rows.NextRow(std::span(plane).subspan(y * width, width)));
    }
    std::vector<std::uint8_t> past(width);
    EXPECT_FALSE(rows.NextRow(past)) << "rows past the frame's height";
    return plane;
}

}  // namespace framerun::testkit

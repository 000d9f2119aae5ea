// The frames of a frame-run file that the tests expect to be all whole (an
// import or a stopped job wrote it): counted by reading it through, a record
// cut short or any other problem of the file failing the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "framerun/frame_run_reader.h"

namespace framerun::testkit {

// The frames the file holds; its header goes to header when one is given.
inline std::int64_t WholeFramesIn(std::span<const std::uint8_t> file,
                                  frame_run::FrameRunHeader* header = nullptr) {
    frame_run::FrameRunReader reader(file);
    std::int64_t frames = 0;
    while (reader.Next()) {
        ++frames;
    }
    EXPECT_FALSE(reader.Problem().has_value()) << reader.Problem()->Message();
    if (header != nullptr) {
        *header = reader.Header();
    }
    return frames;
}

}  // namespace framerun::testkit

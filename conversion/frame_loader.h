// Loading one numbered frame: its file name, and the frame reduced to the
// palette.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/frame_image.h"

namespace framerun {

// "10000.bmp" for 10000, "-3.bmp" for -3: relative to the current directory.
std::string FrameFileName(std::int32_t number);

// Loads the frame file of number and reduces it to the palette.
FrameImage LoadFrame(std::int32_t number);

struct FrameSize {
    int width = 0;
    int height = 0;
};

// Reads the frame file of number for its size alone. It fails exactly where
// LoadFrame fails: every failure comes from the headers and the colour
// table; the pixel data, not read here, and the reduction never fail nor
// change the size.
FrameSize LoadFrameSize(std::int32_t number);

}  // namespace framerun

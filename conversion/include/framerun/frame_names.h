// The frames of a job by number: each one's file name, and the size of the
// first, which the output's header records.
//
// Part of the library's public face: `decode` names its pictures with it.
#pragma once

#include <cstdint>
#include <string>

namespace framerun::job {

// "10000.bmp" for 10000, "-3.bmp" for -3: the frame file's name in its folder.
std::string FrameFileName(std::int32_t number);

struct FrameSize {
    int width = 0;
    int height = 0;
};

// Reads the frame file of number in the folder of the descriptor directory
// (AT_FDCWD: the current directory) for its size alone. It fails exactly
// where encoding the frame fails: every failure comes from the headers and
// the colour table; the pixel data, not read here, and the reduction never
// fail nor change the size.
FrameSize LoadFrameSize(int directory, std::int32_t number);

}  // namespace framerun::job

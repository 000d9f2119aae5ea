// Keeps a job from writing over its own input: an output name that is one of
// the job's frame files (the same file, whatever the spelling or link) would
// truncate that frame before it is read.
#pragma once

#include <cstdint>
#include <string>

namespace framerun {

// Raises EInOutError 5 "Output file is one of the frames: N.bmp" when
// outputName names the same file as a frame file of first..last in the
// current directory. Nothing is opened for writing.
void CheckOutputIsNotAFrame(std::int32_t first, std::int32_t last, const std::string& outputName);

}  // namespace framerun

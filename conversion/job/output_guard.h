// Keeps a job from writing over its own input: an output name that is one of
// the job's frame files (the same file, whatever the spelling or link) would
// truncate that frame before it is read, and an output created under a frame
// name of the series would be read back as that frame.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/base/layers.h"

namespace framerun::job {

// Raises OutputIsAFrame ("Output file is one of the frames: N.bmp") when
// outputName names a frame file of first..last in the job's folder, the
// folder of the descriptor directory (AT_FDCWD: the current directory),
// against which a relative outputName is resolved too: either it lands
// (links followed) on the name N.bmp of a frame of the series in that
// folder, whether or not the file exists yet, or it is an existing file
// that one of those frame names also leads to. Works when the folder cannot
// be listed too (names are then tried one by one). Nothing is opened for
// writing.
void CheckOutputIsNotAFrame(int directory, std::int32_t first, std::int32_t last,
                            const std::string& outputName);

}  // namespace framerun::job

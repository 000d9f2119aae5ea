// This name leads to framerun/unique_fd.h, of the public face, for the FFmpeg
// module's sources (clip/ffmpeg/), which include it by this name.
#pragma once

#include "framerun/unique_fd.h"

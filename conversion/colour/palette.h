// This name leads to framerun/palette.h, of the public face, for the FFmpeg
// module's sources (clip/ffmpeg/), which include it by this name.
#pragma once

#include "framerun/palette.h"

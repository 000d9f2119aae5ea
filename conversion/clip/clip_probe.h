// This name leads to framerun/clip_probe.h, of the public face, for the FFmpeg
// module's sources (clip/ffmpeg/), which include it by this name.
#pragma once

#include "framerun/clip_probe.h"

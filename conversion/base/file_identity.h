// This name leads to framerun/file_identity.h, of the public face, for the FFmpeg
// module's sources (clip/ffmpeg/), which include it by this name.
#pragma once

#include "framerun/file_identity.h"

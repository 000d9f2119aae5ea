// PLAY.BAT, the batch file that runs the player on the folder's frame-run
// file with the options chosen: DOS lines, each ending CR LF.
#pragma once

#include <string>

#include "conversion/base/layers.h"
#include "framerun/dos_folder.h"

namespace framerun::dos {

// "@ECHO OFF\r\nFRPLAY CLIP.FRN /FPS:12 /LOOP /HW\r\n": /FPS:n only when
// options give a rate, /LOOP to loop, /HW for the adapter's own colours
// (the RGBI palette).
std::string PlayBatch(const std::string& clipName, const PlayOptions& options);

}  // namespace framerun::dos

// Damage that ended a clip early, the frames before it given, in the one
// message the front ends show: what a job that imports a clip and the
// frames that play one both report.
#pragma once

#include <string>

#include "conversion/base/layers.h"
#include "framerun/clip_options.h"

namespace framerun::clip {

// What the clip was read for.
enum class ClipUse {
    Import,  // into a frame-run file
    Play,    // at the terminal, as it is read
};

// The message of damage, raised by the reader of the clip at path: the
// reader's own ("a.mp4: damaged after 12 frames: ..."), except that a clip
// whose file changed while it played reads as a frame-run file changed
// under the player does ("a.mp4: the file changed while it played").
std::string DamageMessage(const ClipError& damage, const std::string& path, ClipUse use);

}  // namespace framerun::clip

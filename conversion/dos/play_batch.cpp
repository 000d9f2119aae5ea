/*
 * Builds the batch text by adding a switch for each option chosen; with none, the line is just
 * FRPLAY and the clip name.
 */
#include "conversion/dos/play_batch.h"

namespace framerun::dos {

std::string PlayBatch(const std::string& clipName, const PlayOptions& options) {
    std::string line = "FRPLAY " + clipName;
    if (options.fps) {
        line += " /FPS:" + std::to_string(*options.fps);
    }
    if (options.loop) {
        line += " /LOOP";
    }
    if (options.palette == colour::Palette::Rgbi) {
        line += " /HW";
    }
    return "@ECHO OFF\r\n" + line + "\r\n";
}

}  // namespace framerun::dos

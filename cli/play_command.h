// `framerun play [--fps N] [--loop] [--truecolor] [--from N] FILE`: plays a
// frame-run file in the terminal it runs in, two pixels to a character cell,
// reading the frames as it shows them. FILE may be a clip too (one that
// FFmpeg's libraries recognise by its content, or an image sequence such as
// "frames/%04d.png"): it is imported as it plays, with import's options.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/play_options.h"
#include "cli/subcommand.h"

namespace framerun::cli {

// Runs `play` with args after the word "play". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunPlay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli

// `framerun play [--fps N] [--loop] [--truecolor] [--from N] FILE`: plays a
// frame-run file in the terminal it runs in, two pixels to a character cell,
// reading the frames as it shows them. FILE may be a clip too (one that
// FFmpeg's libraries recognise by its content, or an image sequence such as
// "frames/%04d.png"): it is imported as it plays, with import's options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/play_options.h"

namespace framerun::cli {

// The status line: frame number, total ("?" until the end is known), the
// rate achieved (none: not yet measured) and the state, cut to columns - 1
// characters so that it never wraps.
std::string StatusText(std::uint64_t frame, std::uint64_t known, bool endKnown,
                       std::optional<double> rate, bool paused, bool atEnd, int columns);

// Runs `play` with args after the word "play". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunPlay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::function<int(const std::string&)>& usageError);

}  // namespace framerun::cli

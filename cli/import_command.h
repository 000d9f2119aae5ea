// `framerun import [options] INPUT OUTPUT`: a clip (a video, an animated
// picture, an image sequence or one picture, read through FFmpeg's
// libraries) into one frame-run file, fitted inside the 80 x 50 text screen
// unless told otherwise.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace framerun::cli {

// Runs `import` with args after the word "import". Usage problems go to
// usageError, which prints them and gives the exit code. progressToTerminal:
// standard error is a terminal, so a progress line is drawn there.
int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli

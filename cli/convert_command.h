// `framerun convert [-C DIR] [-q] [--dither MODE] [--background COLOUR] FIRST
// LAST OUTPUT`: converts the BMP frames FIRST.bmp ... LAST.bmp into one
// frame-run file, with progress and a closing line on stderr.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "framerun/dither.h"
#include "framerun/palette.h"

namespace framerun::cli {

struct ConvertCommand {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::string output;
    std::string directory;  // empty: the current directory
    bool quiet = false;
    colour::Dither dither = colour::Dither::None;
    colour::Palette palette = colour::Palette::Format;
    // Under the pixels of frames with an alpha mask; nothing: alpha ignored.
    std::optional<colour::Colour> background;
};

// Runs `convert` with args after the word "convert". Usage problems go to
// usageError, which prints them and gives the exit code. Progress is shown
// when progressToTerminal, unless -q.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli

// `framerun decode [--png] [--first N] FILE OUTDIR`: writes every frame of a
// frame-run file as a BMP file named by its number, so that `framerun
// convert` over them gives the file back, or as a palette PNG whose pixels
// are the frame's colour bytes (readback/decode_frames.h does the work).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"

namespace framerun::cli {

inline constexpr std::int32_t kDefaultFirstFrame = 10000;

// Runs `decode` with args after the word "decode". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli

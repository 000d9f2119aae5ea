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
#include <span>
#include <string>
#include <vector>

#include "cli/terminal_picture.h"
#include "conversion/clip/clip_reader.h"
#include "conversion/colour/dither.h"
#include "conversion/frame_run/reader.h"

namespace framerun::cli {

inline constexpr int kDefaultFps = 25;
inline constexpr int kMaxFps = 1000;

struct PlayOptions {
    int fps = kDefaultFps;
    bool fpsGiven = false;  // without it, a clip plays at its own rate
    bool loop = false;
    ColourMode colours = ColourMode::Standard16;
    std::uint64_t from = 1;  // counted from 1
    std::string path;
    // For a clip: how it is imported. clipOptionsGiven: an option only a
    // clip takes was given.
    clip::ClipOptions clip;
    colour::Dither dither = colour::Dither::None;
    bool clipOptionsGiven = false;
};

// The options of `play` from args after the word "play": the options, or the
// usage problem in one line. help is set for -h or --help.
struct PlayArguments {
    PlayOptions options;
    bool help = false;
    std::string problem;  // empty when the arguments are good
};
PlayArguments ParsePlayArguments(const std::vector<std::string>& args);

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

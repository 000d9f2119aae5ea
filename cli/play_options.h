// The options of `framerun play`: the rate, looping, the colours, the frame
// to start from and the file, and for a clip how it is imported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/terminal_picture.h"
#include "framerun/clip_options.h"
#include "framerun/dither.h"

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
    // The colours the indexes are drawn in, and a clip reduced to.
    colour::Palette palette = colour::Palette::Format;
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

}  // namespace framerun::cli

// One import job: a clip read through FFmpeg's libraries (clip/) into one
// frame-run file, each frame reduced to the palette with or without
// dithering, with the same records, output rules and guarantees as a
// conversion of BMP frames.
//
// Part of the library's public face: `framerun import` starts jobs here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framerun/clip_options.h"
#include "framerun/conversion_job.h"
#include "framerun/dither.h"

namespace framerun::job {

struct ImportOptions {
    clip::ClipOptions clip;
    colour::Dither dither = colour::Dither::None;
    // The colours frames are reduced to (framerun/palette.h).
    colour::Palette palette = colour::Palette::Format;
    // As for a conversion: directory is not used; progress's total is the
    // frames the clip should give, or 0 when its length does not tell.
    JobOptions job;
};

struct ImportResult {
    std::int64_t framesWritten = 0;  // complete records the output holds
    bool stopped = false;
    std::uint32_t width = 0;  // the frames' size
    std::uint32_t height = 0;
    // Damage that ended the clip early: its message. The frames before it
    // are written.
    std::optional<std::string> damage;
};

// Reads the clip at input and writes its frames to outputName. The output
// is created only once the first frame has been read and reduced. Raises
// clip::ClipError when the clip cannot be opened or gives no frame (the
// output untouched), framerun::Exception when the output is the clip or one
// of the files it reads, and the output file's failures (EInOutError) as a
// conversion does. A stop request (job.stop) ends it after the frame in
// hand, also while the clip's input is waited for.
ImportResult ImportClip(const std::string& input, const std::string& outputName,
                        const ImportOptions& options);

}  // namespace framerun::job

// Reads arbitrary bytes as a clip through FFmpeg's libraries, as `framerun
// import` does, and reduces each frame with each kind of dithering: every
// input opens or fails with a message, every frame has the size the reader
// said, and nothing else happens (a crash, a sanitizer report, a hang).
// Inputs are read from memory or, as import and play read them, from a file
// by its name, under the same opening rules.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/clip/clip_reader.h"
#include "framerun/dither.h"
#include "framerun/unique_fd.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "clip reading broke an invariant: %s\n", what);
        std::abort();
    }
}

// Enough frames and pixels to go through decoding and scaling, few enough
// for many inputs a second.
constexpr int kMaxFrames = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace framerun;
    clip::ClipOptions options;
    options.size.boxWidth = 24;
    options.size.boxHeight = 16;
    options.maxSourcePixels = 1 << 20;
    if (size > 0 && data[0] % 3 == 1) {
        options.fps = 7;
    }
    // The second byte chooses: odd, from a file by its name.
    std::optional<framerun::UniqueFd> file;
    if (size > 1 && data[1] % 2 == 1) {
        file.emplace(::memfd_create("clip", MFD_CLOEXEC));
        Require(file->Valid() && ::write(file->Get(), data, size) == static_cast<ssize_t>(size),
                "a file for the clip");
    }
    try {
        std::optional<clip::ClipReader> opened;
        if (file) {
            opened.emplace("/proc/self/fd/" + std::to_string(file->Get()), options);
        } else {
            opened.emplace(std::span(data, size), options);
        }
        clip::ClipReader& reader = *opened;
        const clip::FrameSize frame = reader.Size();
        Require(frame.width >= 1 && frame.width <= 24 && frame.height >= 1 && frame.height <= 16,
                "a frame size outside the box");
        std::vector<std::uint8_t> rgb;
        std::vector<std::uint8_t> indexes(std::size_t{frame.width} * frame.height);
        colour::PictureReducer reducers[] = {colour::PictureReducer(colour::Dither::None),
                                             colour::PictureReducer(colour::Dither::Ordered),
                                             colour::PictureReducer(colour::Dither::Diffusion)};
        for (int n = 0; n < kMaxFrames && reader.Next(rgb); ++n) {
            Require(rgb.size() == indexes.size() * 3, "a frame of another size");
            colour::PictureReducer& reducer = reducers[n % 3];
            reducer.Reduce(rgb, frame.width, frame.height, indexes);
            for (const std::uint8_t index : indexes) {
                Require(index < 16, "an index outside the palette");
            }
        }
    } catch (const clip::ClipError&) {
        // A message, as the program gives it.
    }
    return 0;
}

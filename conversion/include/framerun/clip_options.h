// How a clip is to be read: the frames' size (for the shape of the pixels
// they are shown with), the part of the clip and its clock, the background
// of transparent pixels; and the failure of a clip that cannot be read.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "framerun/failures.h"
#include "framerun/file_identity.h"
#include "framerun/palette.h"

namespace framerun::clip {

// The shape of a pixel of the display the frames are shown on: width wide
// to height high (a text mode's 80 x 50 pixels on a 4:3 screen are 5:6).
struct PixelAspect {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const PixelAspect&, const PixelAspect&) = default;
};

// The size of the frames made from a source of sourceWidth x sourceHeight.
// The source's pixels are taken as square, and the aspect kept is that of
// the picture shown with pixels of the shape pixel gives: the source counts
// as sourceWidth * pixel.height / pixel.width pixels wide.
struct SizeRule {
    // Both 0: the source's size, made smaller to fit inside the box, its
    // aspect kept. One of them: that side, the other keeping the aspect.
    // Both: that size, whatever the pixel's shape.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t boxWidth = 80;  // the text screen of 80 x 25 cells, two pixels a cell
    std::uint32_t boxHeight = 50;
    PixelAspect pixel = {};  // 1:1, square pixels: the source's own aspect
};

// The frames' size for a source of that size (each side at least 1).
struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
FrameSize SizeFor(const SizeRule& rule, std::uint32_t sourceWidth, std::uint32_t sourceHeight);

struct ClipOptions {
    SizeRule size;
    // Frames a second taken by the clip's own clock, repeating or dropping
    // frames; none: every decoded frame once.
    std::optional<double> fps;
    double start = 0;                // seconds into the clip
    std::optional<double> duration;  // seconds; none: to the end
    colour::Colour background = 0;   // under transparent pixels
    // Larger source pictures are refused before they are decoded, and
    // larger frames before they are made: what a picture may cost in
    // memory, whatever its file claims or the size asked for.
    std::int64_t maxSourcePixels = std::int64_t{1} << 28;
    // Threads that decode the pictures; 0: one for each CPU the process may
    // use (base/usable_cpus.h).
    int threads = 0;
    // When set, reading stops: a read that waits for input gives up and
    // raises ClipStopped. stopWake: a descriptor that becomes readable then,
    // or -1.
    const std::atomic<bool>* stop = nullptr;
    int stopWake = -1;
    // The file the frames are written to, when it exists already: a clip
    // that would read it raises ClipReadsOutput before anything is read.
    std::optional<FileIdentity> output;
};

// A clip that cannot be opened or read: "cannot open a.mp4: Invalid data
// found when processing input". Defined here in full: the FFmpeg module
// raises these without linking the library.
class ClipError : public Exception {
  public:
    explicit ClipError(const std::string& message) : Exception(FailureKind::Clip, message) {}

  protected:
    ClipError(FailureKind kind, const std::string& message) : Exception(kind, message) {}
};

// The clip's file changed (was cut short or written over) while it was
// read: the frames before were given.
class ClipChanged : public ClipError {
  public:
    explicit ClipChanged(const std::string& message)
        : ClipError(FailureKind::ClipChanged, message) {}
};

// The clip is, or would read, the output file (ClipOptions::output).
class ClipReadsOutput : public ClipError {
  public:
    explicit ClipReadsOutput(const std::string& message)
        : ClipError(FailureKind::ClipReadsOutput, message) {}
};

// Reading stopped at the stop request (ClipOptions::stop).
class ClipStopped : public ClipError {
  public:
    explicit ClipStopped(const std::string& message)
        : ClipError(FailureKind::ClipStopped, message) {}
};

}  // namespace framerun::clip

// What a read through a frame-run file finds: its size, frames, counter
// widths, runs and compression, and its first problem. `framerun info`
// reports it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "framerun/byte_source.h"
#include "framerun/frame_run_reader.h"

namespace framerun::readback {

// The counter widths FrameRunSummary::framesByCounterWidth counts, in its
// order.
inline constexpr std::array<int, 3> kCounterWidths = {1, 2, 4};

struct RunsPerFrame {
    std::uint64_t min = 0;
    double median = 0;  // the mean of the two middle counts when there are two
    std::uint64_t max = 0;
};

// What a read through the file found. With a problem, the figures cover the
// frames before it. Frames of more pixels than a picture may have are a
// problem at the header (CheckPictureSize), which decode refuses.
struct FrameRunSummary {
    // Without sizeKnown (a pipe or device not read to its end): the bytes
    // read from it.
    std::uint64_t fileSize = 0;
    bool sizeKnown = true;
    frame_run::FrameRunHeader header;
    std::uint64_t frames = 0;
    std::array<std::uint64_t, 3> framesByCounterWidth{};  // widths 1, 2 and 4
    std::optional<RunsPerFrame> runsPerFrame;             // none without frames
    std::uint64_t runsOutsidePalette = 0;                 // colour byte above 15
    std::uint64_t framesOutsidePalette = 0;
    // Frames that `framerun decode` and `framerun convert` would not give
    // back byte for byte (RoundTripLoss), and of them those that need more
    // than 16 colours and those with a counter width convert would not
    // choose.
    std::uint64_t framesNotReversible = 0;
    std::uint64_t framesOverSixteenColours = 0;
    std::uint64_t framesOtherCounterWidth = 0;
    std::uint64_t bytesRead = 0;  // the header and the frames counted
    // The frames' pixels at 4 bits each, in whole bytes, and that over
    // bytesRead; no ratio when there are no pixels.
    double fourBitBytes = 0;
    std::optional<double> compressionRatio;
    std::optional<frame_run::ReadProblem> problem;
};

FrameRunSummary Summarize(ByteSource& source);
FrameRunSummary Summarize(std::span<const std::uint8_t> bytes);

}  // namespace framerun::readback

// `framerun info FILE [--json]`: reads a frame-run file through and reports
// its size, frames, counter widths, runs and compression, and whether it is
// consistent, as text or as one JSON object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conversion/frame_run/reader.h"

namespace framerun::cli {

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

void PrintSummary(const std::string& path, const FrameRunSummary& summary, std::ostream& out);
// The summary as one JSON object, its members in the order PrintSummaryJson
// writes them.
nlohmann::ordered_json SummaryJson(const std::string& path, const FrameRunSummary& summary);
void PrintSummaryJson(const std::string& path, const FrameRunSummary& summary, std::ostream& out);

// text as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
std::string JsonString(const std::string& text);

// Runs `info` with args after the word "info". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::function<int(const std::string&)>& usageError);

}  // namespace framerun::cli

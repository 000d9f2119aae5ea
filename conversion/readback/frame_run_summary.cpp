#include "framerun/frame_run_summary.h"

#include <cmath>
#include <map>

#include "conversion/frame_run/frame_picture.h"

namespace framerun::readback {

using frame_run::CheckPictureSize;
using frame_run::FrameRunReader;
using frame_run::RoundTripLoss;

namespace {

std::size_t WidthSlot(std::uint8_t counterWidth) {
    return counterWidth == 1 ? 0 : counterWidth == 2 ? 1 : 2;
}

// The median of the counts a histogram holds, total of them in all.
double Median(const std::map<std::uint64_t, std::uint64_t>& histogram, std::uint64_t total) {
    // The 0-based positions of the middle one or two counts.
    const std::uint64_t low = (total - 1) / 2;
    const std::uint64_t high = total / 2;
    std::optional<std::uint64_t> lowValue;
    std::uint64_t seen = 0;
    for (const auto& [count, frames] : histogram) {
        seen += frames;
        if (!lowValue && seen > low) {
            lowValue = count;
        }
        if (seen > high) {
            return (static_cast<double>(*lowValue) + static_cast<double>(count)) / 2;
        }
    }
    return 0;
}

}  // namespace

FrameRunSummary Summarize(std::span<const std::uint8_t> bytes) {
    SpanSource source(bytes);
    return Summarize(source);
}

FrameRunSummary Summarize(ByteSource& source) {
    FrameRunSummary summary;
    FrameRunReader reader(source);
    summary.header = reader.Header();
    if (!reader.Problem()) {
        summary.problem = CheckPictureSize(summary.header);
    }

    // Run counts are kept as a histogram: it has far fewer entries than a
    // file of many small frames has frames.
    std::map<std::uint64_t, std::uint64_t> runCounts;
    while (!summary.problem) {
        const auto frame = reader.Next();
        if (!frame) {
            summary.problem = reader.Problem();
            break;
        }
        ++summary.frames;
        ++summary.framesByCounterWidth[WidthSlot(frame->CounterWidth())];
        ++runCounts[frame->RunCount()];
        summary.runsOutsidePalette += frame->RunsOutsidePalette();
        summary.framesOutsidePalette += frame->RunsOutsidePalette() > 0 ? 1U : 0U;
        const RoundTripLoss loss = CheckRoundTrip(*frame);
        summary.framesNotReversible += loss.Any() ? 1U : 0U;
        summary.framesOverSixteenColours += loss.overSixteenColours ? 1U : 0U;
        summary.framesOtherCounterWidth += loss.counterWidth ? 1U : 0U;
    }
    summary.bytesRead = reader.BytesRead();
    summary.fileSize = reader.FileSize();
    summary.sizeKnown = reader.FileSizeKnown();
    if (summary.frames > 0) {
        summary.runsPerFrame = RunsPerFrame{
            runCounts.begin()->first, Median(runCounts, summary.frames), runCounts.rbegin()->first};
    }
    // In floating point: pixels per frame times frames may pass 64 bits in
    // principle, and the figure is only a measure.
    const double pixels =
        static_cast<double>(summary.header.Pixels()) * static_cast<double>(summary.frames);
    summary.fourBitBytes = std::ceil(pixels / 2);
    if (summary.fourBitBytes > 0 && summary.bytesRead > 0) {
        summary.compressionRatio = summary.fourBitBytes / static_cast<double>(summary.bytesRead);
    }
    return summary;
}

}  // namespace framerun::readback

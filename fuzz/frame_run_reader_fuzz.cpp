// Reads arbitrary bytes as a frame-run file and checks that whatever the
// reader hands out adds up: every frame's runs cover exactly the header's
// pixels, rows come out whole, and a problem lies inside the file where the
// frames before it end. Anything else aborts, so the fuzzer reports it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "conversion/frame_run/format.h"
#include "framerun/frame_run_reader.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "frame-run reader broke an invariant: %s\n", what);
        std::abort();
    }
}

// Frames up to this many pixels are also decoded whole and compared with
// the row-by-row decoding.
constexpr std::uint64_t kPlaneLimit = 1 << 20;

void CheckFrame(const framerun::frame_run::FrameRecord& frame,
                const framerun::frame_run::FrameRunHeader& header) {
    std::uint64_t covered = 0;
    std::uint64_t outside = 0;
    std::uint32_t longest = 0;
    for (std::uint64_t i = 0; i < frame.RunCount(); ++i) {
        const framerun::frame_run::ColourRun run = frame.RunAt(i);
        Require(run.length >= 1, "a run of length 0 was handed out");
        Require(frame.CounterWidth() == 4 || run.length < (1u << (8 * frame.CounterWidth())),
                "a run longer than its counter width holds");
        covered += run.length;
        outside += run.colour > 15 ? 1 : 0;
        longest = run.length > longest ? run.length : longest;
    }
    Require(covered == header.Pixels(), "runs do not cover the header's pixels");
    Require(covered == frame.Pixels(), "the frame's pixel count is not its runs'");
    Require(outside == frame.RunsOutsidePalette(), "runs outside the palette miscounted");
    Require(longest == frame.LongestRun(), "longest run wrong");
    Require(frame.Size() == 1 + frame.RunCount() * (1u + frame.CounterWidth()),
            "record size does not match its runs");

    if (header.width == 0 && header.height > 4096) {
        // Thousands of empty rows per frame, each costing a call: only the
        // time limit would notice them.
        return;
    }
    framerun::frame_run::FrameRowDecoder rows(frame, header);
    std::vector<std::uint8_t> row(header.width);
    std::vector<std::uint8_t> joined;
    const bool keep = header.Pixels() <= kPlaneLimit;
    std::uint64_t rowCount = 0;
    while (rows.NextRow(row)) {
        ++rowCount;
        if (keep) {
            joined.insert(joined.end(), row.begin(), row.end());
        }
    }
    Require(rowCount == header.height, "wrong number of rows");
    if (keep) {
        // The plane holds each run's colour for its length, in order.
        std::size_t at = 0;
        for (std::uint64_t i = 0; i < frame.RunCount(); ++i) {
            const framerun::frame_run::ColourRun run = frame.RunAt(i);
            for (std::uint32_t k = 0; k < run.length; ++k) {
                Require(joined[at++] == run.colour, "a pixel is not its run's colour");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    framerun::frame_run::FrameRunReader reader(bytes);
    std::uint64_t end = reader.BytesRead();
    std::uint64_t frames = 0;
    while (const auto frame = reader.Next()) {
        ++frames;
        Require(frame->Number() == frames, "frames misnumbered");
        Require(frame->Offset() == end, "a frame does not begin where the last ended");
        end += frame->Size();
        Require(end <= size, "a frame reaches past the file");
        Require(reader.BytesRead() == end, "bytes read is not the frames' end");
        CheckFrame(*frame, reader.Header());
    }
    Require(reader.FramesRead() == frames, "frame count wrong");
    if (const auto& problem = reader.Problem()) {
        Require(problem->offset <= size, "a problem lies past the end of the file");
        Require(!problem->Message().empty(), "a problem without a message");
        if (problem->kind == framerun::frame_run::ProblemKind::ShortHeader) {
            Require(size < framerun::frame_run::kFrameRunHeaderSize, "a whole header called short");
            Require(frames == 0, "frames read without a header");
        } else {
            Require(problem->frame == frames + 1, "the problem names the wrong frame");
            Require(problem->frameOffset == end, "the problem's frame begins elsewhere");
            Require(problem->offset >= problem->frameOffset, "the problem lies before its frame");
        }
        const framerun::frame_run::ReadProblem seen = *problem;
        Require(!reader.Next().has_value(), "a frame after the problem");
        Require(reader.Problem().has_value() && *reader.Problem() == seen, "the problem changed");
    } else {
        Require(end == size, "no problem, yet the file was not read to its end");
    }
    return 0;
}

#include "conversion/conversion_job.h"

#include <array>

#include "conversion/errors.h"
#include "conversion/frame_encoder.h"
#include "conversion/frame_loader.h"
#include "conversion/output_file.h"
#include "conversion/output_guard.h"

namespace framerun {

void ConvertFrames(std::int32_t first, std::int32_t last, const std::string& outputName) {
    ConvertFrames(first, last, outputName, JobOptions{});
}

JobResult ConvertFrames(std::int32_t first, std::int32_t last, const std::string& outputName,
                        const JobOptions& options) {
    if (outputName.empty() || outputName.size() > kMaxOutputName) {
        throw EInOutError(3);
    }

    // The header frame is loaded before the output is created, so a first
    // frame that cannot be read leaves an existing output file untouched.
    int width = 0;
    int height = 0;
    {
        const FrameImage headerFrame = LoadFrame(first);
        height = headerFrame.Height();
        width = headerFrame.Width();
    }

    CheckOutputIsNotAFrame(first, last, outputName);
    OutputFile out(outputName, options.output ? *options.output : SystemOutput());
    const std::array<std::uint8_t, 4> header = {
        static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
        static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
    out.BlockWrite(header);

    JobResult result;
    const std::int64_t total = FrameCount(first, last);
    for (std::int64_t number = first; number <= last; ++number) {
        if (options.stop && options.stop->load()) {
            result.stopped = true;
            break;
        }
        // Each frame is encoded at its own size; the header keeps the first's.
        const FrameImage frame = LoadFrame(static_cast<std::int32_t>(number));
        EncodeFrame(frame, out);
        ++result.framesWritten;
        if (options.progress) {
            options.progress(result.framesWritten, total);
        }
    }
    out.Close();
    return result;
}

}  // namespace framerun

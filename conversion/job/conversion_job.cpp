#include "conversion/job/conversion_job.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "conversion/base/failures.h"
#include "conversion/base/file_identity.h"
#include "conversion/bmp/bmp_file.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/frame_encoder.h"
#include "conversion/job/frame_names.h"
#include "conversion/job/frame_pipeline.h"
#include "conversion/job/output_file.h"
#include "conversion/job/output_guard.h"

namespace framerun::job {

using bmp::BmpFile;
using frame_run::FrameEncoder;
using frame_run::FrameRecordBytes;
using frame_run::HeaderBytes;
namespace {

// Frames of fewer pixels than this are taken on several at a time by a
// worker, up to kMaxClaim of them.
constexpr std::uint64_t kClaimPixels = 1 << 20;
constexpr std::uint64_t kMaxClaim = 16;
constexpr std::uint64_t kLargeFramePixels = std::uint64_t{1} << 22;

}  // namespace

void ConvertFrames(std::int32_t first, std::int32_t last, const std::string& outputName) {
    ConvertFrames(first, last, outputName, JobOptions{});
}

JobResult ConvertFrames(std::int32_t first, std::int32_t last, const std::string& outputName,
                        const JobOptions& options) {
    // Held until the workers are done with it: every frame and the output
    // are looked up through it.
    const JobDirectory directory(options.directory);
    const int at = directory.Fd();
    if (outputName.empty() || outputName.size() > kMaxOutputName) {
        throw EInOutError(InOutCode::InvalidFilename);
    }

    // The header frame is loaded before the output is created, so a first
    // frame that cannot be read leaves an existing output file untouched.
    const auto [width, height] = LoadFrameSize(at, first);

    JobResult result;
    const std::int64_t total = FrameCount(first, last);
    // Each frame is encoded at its own size; the header keeps the first's.
    // Frames are read ahead: the producer of frame i asks for frame i +
    // ahead, beyond what the workers have in hand, to be read from the disk
    // meanwhile.
    std::int64_t ahead = 2;
    const auto makeProducer =
        [first, at, total, &ahead](std::optional<FileIdentity> output) -> FramePipeline::Producer {
        return [first, at, total, ahead, output, encoder = std::make_shared<FrameEncoder>()](
                   std::int64_t i, FrameRecordBytes& record) {
            if (i + ahead < total) {
                BmpFile::WillOpen(at, FrameFileName(static_cast<std::int32_t>(first + i + ahead)));
            }
            encoder->EncodeFile(at, FrameFileName(static_cast<std::int32_t>(first + i)), record,
                                output);
        };
    };
    // Nothing is opened for writing before the output is known not to be a
    // frame of the series.
    CheckOutputIsNotAFrame(at, first, last, outputName);
    std::optional<OutputFile> created;
    try {
        created.emplace(at, outputName, options.output ? *options.output : SystemOutput(),
                        options.stopWake);
    } catch (const OutputStopped&) {
        // Stopped while waiting for a FIFO's reader: nothing was written.
        result.stopped = true;
        return result;
    }
    OutputFile& out = *created;
    // A frame that turns out to be the output after all (a link made to it
    // meanwhile) is refused when it is opened, instead of being read back.
    const std::optional<FileIdentity> outputIdentity = IdentityAt(at, outputName);
    const auto header = HeaderBytes(width, height);

    const int threads = options.threads > 0
                            ? options.threads
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    out.BlockWrite(header);

    // Where the records the system may not have taken whole yet end: when a
    // stop cuts short a write that waits for the output, only the records
    // before what it took count. Regular files never wait.
    std::deque<std::uint64_t> recordEnds;
    std::int64_t recordsStored = 0;
    const auto countStored = [&] {
        while (!recordEnds.empty() && recordEnds.front() <= out.Stored()) {
            recordEnds.pop_front();
            ++recordsStored;
        }
    };
    // Writes the record of the next frame in order.
    const auto write = [&](std::int64_t, const FrameRecordBytes& record) {
        out.BlockWrite(record);
        recordEnds.push_back(out.Position());
        countStored();
        ++result.framesWritten;
        if (options.progress) {
            options.progress(result.framesWritten, total);
        }
    };
    try {
        if (threads > 1 && total > 1) {
            // Small frames are taken on several at a time; workers run ahead
            // by at most two such claims each, or one for large frames,
            // which bounds memory.
            const std::uint64_t pixels =
                std::max<std::uint64_t>(1, std::uint64_t(width) * std::uint64_t(height));
            FramePipeline::Shape shape;
            shape.workers = threads;
            shape.claim = static_cast<std::int64_t>(
                std::clamp<std::uint64_t>(kClaimPixels / pixels, 1, kMaxClaim));
            shape.window = (pixels > kLargeFramePixels ? 1 : 2) * threads * shape.claim;
            ahead = shape.window + threads;
            FramePipeline pipeline(
                total, shape, [&] { return makeProducer(outputIdentity); }, write, options.stop);
            result.stopped = !pipeline.Finish();
        } else {
            const FramePipeline::Producer produce = makeProducer(outputIdentity);
            FrameRecordBytes record;
            for (std::int64_t i = 0; i < total; ++i) {
                if (options.stop && options.stop->load()) {
                    result.stopped = true;
                    break;
                }
                record.clear();
                produce(i, record);
                write(i, record);
            }
        }
        out.Close();
    } catch (const OutputStopped&) {
        // What the system took stays; the file is closed as it is.
        countStored();
        result.stopped = true;
        result.framesWritten = recordsStored;
    }
    return result;
}

}  // namespace framerun::job

#include "framerun/conversion_job.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "conversion/base/usable_cpus.h"
#include "conversion/bmp/bmp_file.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/frame_encoder.h"
#include "conversion/job/frame_pipeline.h"
#include "conversion/job/job_directory.h"
#include "conversion/job/output_file.h"
#include "conversion/job/output_guard.h"
#include "conversion/job/record_writer.h"
#include "framerun/failures.h"
#include "framerun/file_identity.h"
#include "framerun/frame_names.h"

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

// The workers of a job: one per CPU the process may use unless the options
// say.
int ThreadCount(const JobOptions& options) {
    return options.threads > 0 ? options.threads : UsableCpuCount();
}

// How the frames of pixels each are shared out: small frames are taken on
// several at a time; workers run ahead by at most two such claims each, or
// one for large frames, which bounds memory.
FramePipeline::Shape ShapeFor(std::uint64_t pixels, int threads) {
    pixels = std::max<std::uint64_t>(1, pixels);
    FramePipeline::Shape shape;
    shape.workers = threads;
    shape.claim =
        static_cast<std::int64_t>(std::clamp<std::uint64_t>(kClaimPixels / pixels, 1, kMaxClaim));
    shape.window = (pixels > kLargeFramePixels ? 1 : 2) * threads * shape.claim;
    return shape;
}

// The first frame, in frame order, of another size than the first frame:
// workers note what they find, in any order.
class OtherSizes {
  public:
    explicit OtherSizes(FrameSize first) : first_(first) {}

    void Note(std::int64_t i, std::int32_t frame, int width, int height) {
        if (width == first_.width && height == first_.height) {
            return;
        }
        const std::lock_guard lock(mutex_);
        if (!found_ || i < index_) {
            index_ = i;
            found_ = OtherFrameSize{frame, {width, height}, first_};
        }
    }
    // The first among the frames before end (those written).
    std::optional<OtherFrameSize> FirstBefore(std::int64_t end) {
        const std::lock_guard lock(mutex_);
        return found_ && index_ < end ? found_ : std::nullopt;
    }

  private:
    const FrameSize first_;
    std::mutex mutex_;
    std::int64_t index_ = 0;
    std::optional<OtherFrameSize> found_;
};

// Makes the producer of a worker: it encodes frame i of the series from
// first into its record, and asks for frame i + ahead to be read from the
// disk meanwhile, reducing frames as the options say, dithered ones with up
// to threads threads. A frame that is the output (identity) is refused.
FramePipeline::Producer MakeProducer(int at, std::int32_t first, std::int64_t total,
                                     std::int64_t ahead, std::optional<FileIdentity> output,
                                     const JobOptions& options, OtherSizes& sizes,
                                     unsigned threads = 1) {
    auto encoder = std::make_shared<FrameEncoder>();
    encoder->SetDither(options.dither);
    encoder->SetThreads(threads);
    encoder->SetPalette(options.palette);
    encoder->SetBackground(options.background);
    return [first, at, total, ahead, output, &sizes, encoder = std::move(encoder)](
               std::int64_t i, FrameRecordBytes& record) {
        if (i + ahead < total) {
            BmpFile::WillOpen(at, FrameFileName(static_cast<std::int32_t>(first + i + ahead)));
        }
        const auto number = static_cast<std::int32_t>(first + i);
        encoder->EncodeFile(at, FrameFileName(number), record, output);
        sizes.Note(i, number, encoder->LastWidth(), encoder->LastHeight());
    };
}

// Encodes the frames and writes their records: on worker threads, or, with
// one thread or one frame, in the caller's. Dithering carries what each
// frame leaves to the next, so dithered frames are encoded in order, by one
// encoder, in the caller's thread, with the threads sharing the rows of
// each large frame instead. Returns false when a stop ended it.
bool WriteFrames(int at, std::int32_t first, std::int64_t total, std::uint64_t pixels,
                 std::optional<FileIdentity> output, RecordWriter& write, OtherSizes& sizes,
                 const JobOptions& options) {
    const int threads = ThreadCount(options);
    if (threads > 1 && total > 1 && options.dither == colour::Dither::None) {
        const FramePipeline::Shape shape = ShapeFor(pixels, threads);
        // Frames are read ahead beyond what the workers have in hand.
        const std::int64_t ahead = shape.window + threads;
        FramePipeline pipeline(
            total, shape,
            [&] { return MakeProducer(at, first, total, ahead, output, options, sizes); },
            std::ref(write), options.stop);
        return pipeline.Finish();
    }
    const FramePipeline::Producer produce =
        MakeProducer(at, first, total, 2, output, options, sizes, static_cast<unsigned>(threads));
    FrameRecordBytes record;
    for (std::int64_t i = 0; i < total; ++i) {
        if (options.stop && options.stop->load()) {
            return false;
        }
        record.clear();
        produce(i, record);
        write(i, record);
    }
    return true;
}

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
    // Each frame is encoded at its own size; the header keeps the first's.
    const auto [width, height] = LoadFrameSize(at, first);

    // Nothing is opened for writing before the output is known not to be a
    // frame of the series.
    CheckOutputIsNotAFrame(at, first, last, outputName);
    JobResult result;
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
    out.BlockWrite(HeaderBytes(width, height));

    const std::int64_t total = FrameCount(first, last);
    RecordWriter write(out, total, options.progress);
    OtherSizes sizes({width, height});
    try {
        result.stopped =
            !WriteFrames(at, first, total, std::uint64_t(width) * std::uint64_t(height),
                         outputIdentity, write, sizes, options);
        result.framesWritten = write.Written();
        out.Close();
    } catch (const OutputStopped&) {
        // What the system took stays; the file is closed as it is.
        result.stopped = true;
        result.framesWritten = write.Stored();
    }
    result.otherSize = sizes.FirstBefore(result.framesWritten);
    return result;
}

}  // namespace framerun::job

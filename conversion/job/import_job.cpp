#include "framerun/import_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "conversion/clip/clip_damage.h"
#include "conversion/clip/clip_reader.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/record_builder.h"
#include "conversion/job/output_file.h"
#include "conversion/job/record_writer.h"
#include "framerun/failures.h"
#include "framerun/file_identity.h"
#include "framerun/output_target.h"

namespace framerun::job {

using frame_run::FrameRecordBuilder;
using frame_run::FrameRecordBytes;

namespace {

// Each palette index is written as itself.
constexpr std::array<std::uint8_t, 16> kIndexBytes = {0, 1, 2,  3,  4,  5,  6,  7,
                                                      8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

namespace {

// The identity of the output (standard output for "-") when it exists.
std::optional<FileIdentity> OutputIdentity(const std::string& outputName) {
    struct stat status {};
    const int found =
        outputName == "-" ? ::fstat(STDOUT_FILENO, &status) : ::stat(outputName.c_str(), &status);
    return found == 0 ? std::optional(FileIdentity::Of(status)) : std::nullopt;
}

[[noreturn]] void RaiseReadsOutput(const std::string& outputName) {
    throw Exception(FailureKind::ClipReadsOutput,
                    "the output " + outputName + " is the clip itself; nothing written");
}

// The clip's frames, each reduced in turn.
class ReducedFrames {
  public:
    ReducedFrames(clip::ClipReader& reader, colour::Dither dither, colour::Palette palette,
                  const JobOptions& job, const std::string& input, const std::string& outputName)
        : reader_(reader),
          reducer_(dither, palette),
          job_(job),
          input_(input),
          outputName_(outputName),
          indexes_(std::size_t{reader.Size().width} * reader.Size().height) {}

    // The next frame reduced into Indexes(); false at the end, with
    // result.damage or result.stopped set when that is why.
    bool Next(ImportResult& result) {
        const auto stopAsked = [this] { return job_.stop != nullptr && job_.stop->load(); };
        if (stopAsked()) {
            result.stopped = true;
            return false;
        }
        try {
            if (!reader_.Next(rgb_)) {
                return false;
            }
        } catch (const clip::ClipReadsOutput&) {
            RaiseReadsOutput(outputName_);
        } catch (const clip::ClipError& e) {
            if (stopAsked()) {
                result.stopped = true;
            } else {
                result.damage = clip::DamageMessage(e, input_, clip::ClipUse::Import);
            }
            return false;
        }
        reducer_.Reduce(rgb_, reader_.Size().width, reader_.Size().height, indexes_);
        return true;
    }
    std::span<const std::uint8_t> Indexes() const noexcept { return indexes_; }

  private:
    clip::ClipReader& reader_;
    colour::PictureReducer reducer_;
    const JobOptions& job_;
    const std::string& input_;
    const std::string& outputName_;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> indexes_;
};

// Opens the clip into opened, with every file it reads checked against the
// output, and the stop request; false when a stop came first.
bool OpenClip(const std::string& input, const std::string& outputName, const ImportOptions& options,
              std::optional<clip::ClipReader>& opened) {
    clip::ClipOptions clipOptions = options.clip;
    clipOptions.output = OutputIdentity(outputName);
    clipOptions.stop = options.job.stop;
    clipOptions.stopWake = options.job.stopWake;
    try {
        opened.emplace(input, clipOptions);
    } catch (const clip::ClipStopped&) {
        return false;
    } catch (const clip::ClipReadsOutput&) {
        RaiseReadsOutput(outputName);
    }
    return true;
}

}  // namespace

ImportResult ImportClip(const std::string& input, const std::string& outputName,
                        const ImportOptions& options) {
    const JobOptions& job = options.job;
    if (outputName.empty() || outputName.size() > kMaxOutputName) {
        throw EInOutError(InOutCode::InvalidFilename);
    }
    ImportResult result;
    // The clip is opened, and its first frame read and reduced, before the
    // output is created, so that a clip that cannot be read leaves an
    // existing output untouched.
    std::optional<clip::ClipReader> opened;
    if (!OpenClip(input, outputName, options, opened)) {
        result.stopped = true;
        return result;
    }
    clip::ClipReader& reader = *opened;
    result.width = reader.Size().width;
    result.height = reader.Size().height;
    ReducedFrames frames(reader, options.dither, options.palette, job, input, outputName);
    const bool first = frames.Next(result);
    if (!first && result.stopped) {
        return result;
    }
    if (!first) {
        // Nothing to write: the clip, or the part asked for, has no frame.
        throw clip::ClipError(result.damage ? *result.damage
                                            : "cannot import " + input + ": it gives no frames" +
                                                  (options.clip.start > 0 || options.clip.duration
                                                       ? " in the part asked for"
                                                       : ""));
    }
    std::optional<OutputFile> created;
    try {
        created.emplace(AT_FDCWD, outputName, job.output ? *job.output : SystemOutput(),
                        job.stopWake);
    } catch (const OutputStopped&) {
        result.stopped = true;  // while waiting for a FIFO's reader
        return result;
    }
    OutputFile& out = *created;
    out.BlockWrite(
        frame_run::HeaderBytes(static_cast<int>(result.width), static_cast<int>(result.height)));

    // The clip's length is only an estimate of its frames.
    const std::int64_t total = reader.FramesExpected().value_or(0);
    RecordWriter write(out, total, [&job](std::int64_t done, std::int64_t expected) {
        if (job.progress) {
            job.progress(done, std::max(expected, done));
        }
    });
    FrameRecordBytes record;
    try {
        for (bool more = first; more; more = frames.Next(result)) {
            record.clear();
            FrameRecordBuilder builder(record, kIndexBytes);
            builder.Add(frames.Indexes());
            builder.Finish();
            write(write.Written(), record);
        }
        result.framesWritten = write.Written();
        out.Close();
    } catch (const OutputStopped&) {
        // A stop while a write waited for a full pipe: what it took stays,
        // and only the records it took whole count.
        result.stopped = true;
        result.framesWritten = write.Stored();
    }
    return result;
}

}  // namespace framerun::job

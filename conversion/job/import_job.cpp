#include "framerun/import_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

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
    throw Exception("the output " + outputName + " is the clip itself; nothing written");
}

// Creates the output and writes the header and the records of the frames:
// the first already reduced into indexes, each one after it reduced there by
// next (false at the end). Sets result's frames written, or stopped.
void WriteFrames(const std::string& outputName, const JobOptions& job,
                 const clip::ClipReader& reader, const std::vector<std::uint8_t>& indexes,
                 const std::function<bool()>& next, ImportResult& result) {
    std::optional<OutputFile> created;
    try {
        created.emplace(AT_FDCWD, outputName, job.output ? *job.output : SystemOutput(),
                        job.stopWake);
    } catch (const OutputStopped&) {
        result.stopped = true;  // while waiting for a FIFO's reader
        return;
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
        for (bool more = true; more; more = next()) {
            record.clear();
            FrameRecordBuilder builder(record, kIndexBytes);
            builder.Add(indexes);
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
}

}  // namespace

ImportResult ImportClip(const std::string& input, const std::string& outputName,
                        const ImportOptions& options) {
    const JobOptions& job = options.job;
    if (outputName.empty() || outputName.size() > kMaxOutputName) {
        throw EInOutError(InOutCode::InvalidFilename);
    }
    const auto stopAsked = [&job] { return job.stop != nullptr && job.stop->load(); };
    ImportResult result;
    // The clip is opened, and its first frame read and reduced, before the
    // output is created, so that a clip that cannot be read leaves an
    // existing output untouched. Every file the clip reader opens is checked
    // against the output.
    clip::ClipOptions clipOptions = options.clip;
    clipOptions.output = OutputIdentity(outputName);
    clipOptions.stop = job.stop;
    clipOptions.stopWake = job.stopWake;
    std::optional<clip::ClipReader> opened;
    try {
        opened.emplace(input, clipOptions);
    } catch (const clip::ClipStopped&) {
        result.stopped = true;
        return result;
    } catch (const clip::ClipReadsOutput&) {
        RaiseReadsOutput(outputName);
    }
    clip::ClipReader& reader = *opened;
    result.width = reader.Size().width;
    result.height = reader.Size().height;
    colour::PictureReducer reducer(options.dither);
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> indexes(std::size_t{result.width} * result.height);
    // The next frame reduced into indexes; false at the end, with
    // result.damage or result.stopped set when that is why.
    const auto next = [&] {
        if (stopAsked()) {
            result.stopped = true;
            return false;
        }
        try {
            if (!reader.Next(rgb)) {
                return false;
            }
        } catch (const clip::ClipReadsOutput&) {
            RaiseReadsOutput(outputName);
        } catch (const clip::ClipError& e) {
            if (stopAsked()) {
                result.stopped = true;
            } else {
                result.damage = e.what();
            }
            return false;
        }
        reducer.Reduce(rgb, result.width, result.height, indexes);
        return true;
    };
    const bool first = next();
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
    WriteFrames(outputName, job, reader, indexes, next, result);
    return result;
}

}  // namespace framerun::job

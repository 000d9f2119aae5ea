#include "conversion/job/import_job.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "conversion/base/failures.h"
#include "conversion/base/file_identity.h"
#include "conversion/base/output_target.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/record_builder.h"
#include "conversion/job/output_file.h"
#include "conversion/job/record_writer.h"

namespace framerun::job {

using frame_run::FrameRecordBuilder;
using frame_run::FrameRecordBytes;

namespace {

// Each palette index is written as itself.
constexpr std::array<std::uint8_t, 16> kIndexBytes = {0, 1, 2,  3,  4,  5,  6,  7,
                                                      8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

ImportResult ImportClip(const std::string& input, const std::string& outputName,
                        const ImportOptions& options) {
    const JobOptions& job = options.job;
    if (outputName.empty() || outputName.size() > kMaxOutputName) {
        throw EInOutError(InOutCode::InvalidFilename);
    }
    // The clip is opened before the output is created, so a clip that
    // cannot be read leaves an existing output untouched.
    clip::ClipReader reader(input, options.clip);
    if (const auto in = IdentityAt(AT_FDCWD, input); in && OutputIsFile(outputName, *in)) {
        throw Exception("the output " + outputName + " is the clip itself; nothing written");
    }
    ImportResult result;
    result.width = reader.Size().width;
    result.height = reader.Size().height;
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
    colour::PictureReducer reducer(options.dither);
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> indexes(std::size_t{result.width} * result.height);
    FrameRecordBytes record;
    try {
        for (;;) {
            if (job.stop && job.stop->load()) {
                result.stopped = true;
                break;
            }
            try {
                if (!reader.Next(rgb)) {
                    break;
                }
            } catch (const clip::ClipError& e) {
                result.damage = e.what();
                break;
            }
            reducer.Reduce(rgb, result.width, result.height, indexes);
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
    return result;
}

}  // namespace framerun::job

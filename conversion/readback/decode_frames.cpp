/*
 * Turns the frames of a frame-run file into numbered picture files in a folder, one picture per
 * frame. The source is read twice: a counting pass settles whether all the names can be used, and
 * a second pass decodes and writes. Refusals are thrown, while a problem found in the data and a
 * stop request come back in DecodeResult beside the number of pictures written.
 */
#include "framerun/decode_frames.h"

#include <fcntl.h>

#include <limits>

#include "conversion/frame_run/frame_picture.h"
#include "framerun/bmp_writer.h"
#include "framerun/failures.h"
#include "framerun/output_target.h"
#include "framerun/png_writer.h"
#include "framerun/unique_fd.h"

namespace framerun::readback {

using bmp::WriteOutcome;
using frame_run::CheckRoundTrip;
using frame_run::CountFrames;
using frame_run::FramePicture;
using frame_run::FrameRunCount;
using frame_run::FrameRunHeader;
using frame_run::FrameRunReader;
using frame_run::RoundTripLoss;

namespace {

// A frame with both losses adds one to count and one to each tally, so the tallies can add up to
// more than count. Only the first kListed numbers are kept, which bounds the list however many
// frames lose something.
void NoteLoss(LossyFrames& lossy, const RoundTripLoss& loss, std::int32_t number) {
    if (!loss.Any()) {
        return;
    }
    ++lossy.count;
    lossy.overSixteenColours += loss.overSixteenColours ? 1U : 0U;
    lossy.counterWidth += loss.counterWidth ? 1U : 0U;
    if (lossy.firstNumbers.size() < LossyFrames::kListed) {
        lossy.firstNumbers.push_back(number);
    }
}

}  // namespace

// The suffix has to match the one DecodeFrames searches for below, or its check against writing
// over the input would look for other names.
std::string PictureFileName(std::int32_t number, PictureFormat format) {
    return std::to_string(number) + (format == PictureFormat::Png ? ".png" : ".bmp");
}

DecodeResult DecodeFrames(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                          std::int32_t first, const std::atomic<bool>* stop, PictureFormat format,
                          std::optional<FileIdentity> input, colour::Palette palette) {
    SpanSource source(bytes);
    return DecodeFrames(source, folder, first, stop, format, input, palette);
}

DecodeResult DecodeFrames(ByteSource& source, const std::filesystem::path& folder,
                          std::int32_t first, const std::atomic<bool>* stop, PictureFormat format,
                          std::optional<FileIdentity> input, colour::Palette palette) {
    DecodeResult result;
    // The frames are counted before anything is written: a file whose
    // frames cannot all be numbered, or that one of them would be written
    // over, is refused whole.
    const FrameRunCount counted = CountFrames(source);
    if (counted.frames == 0) {
        result.problem = counted.problem;
        return result;
    }
    // Worked out in 64 bits because the sum can pass the 32-bit range. With first 2147483646 and 3
    // frames, last is 2147483648, and the message names frame 2147483647 - 2147483646 + 2 = 3.
    const std::int64_t last = std::int64_t{first} + static_cast<std::int64_t>(counted.frames) - 1;
    if (last > std::numeric_limits<std::int32_t>::max()) {
        throw Exception(
            FailureKind::FileRefused,
            "frame " +
                std::to_string(std::int64_t{std::numeric_limits<std::int32_t>::max()} - first + 2) +
                " would be numbered past 2147483647; give a smaller --first; nothing "
                "written");
    }
    if (input) {
        // O_PATH needs no read permission on the folder. If the folder cannot be opened, the check
        // is skipped.
        const UniqueFd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string suffix = format == PictureFormat::Png ? ".png" : ".bmp";
        if (const auto name =
                at.Valid() ? NumberedNameOf(at.Get(), first, last, suffix, *input) : std::nullopt) {
            throw Exception(
                FailureKind::FileRefused,
                "decode would write over it as " + (folder / *name).string() + "; nothing written");
        }
    }

    FrameRunReader reader(source);
    const FrameRunHeader header = reader.Header();
    while (result.framesWritten < counted.frames) {
        if (stop != nullptr && stop->load()) {
            result.stopped = true;
            return result;
        }
        const auto frame = reader.Next();
        if (!frame) {
            // The file changed since it was counted.
            if (reader.Problem()) {
                result.problem = reader.Problem();
                return result;
            }
            throw Exception(FailureKind::FileRefused,
                            "it changed while it was read: it ends after " +
                                std::to_string(result.framesWritten) + " of " +
                                std::to_string(counted.frames) + " frames");
        }
        // The cast cannot overflow: framesWritten is below counted.frames, so the sum is at most
        // last, which was checked above.
        const auto frameNumber =
            static_cast<std::int32_t>(first + static_cast<std::int64_t>(result.framesWritten));
        const std::string path = (folder / PictureFileName(frameNumber, format)).string();
        const WriteOutcome outcome = format == PictureFormat::Png
                                         ? WriteFramePng(*frame, header, path, stop, palette)
                                         : FramePicture(*frame, header, palette).Write(path, stop);
        if (outcome == WriteOutcome::Stopped) {
            result.stopped = true;
            return result;
        }
        // Reached only after a whole picture, so one cut short by a stop is not counted.
        ++result.framesWritten;
        if (format == PictureFormat::Bmp) {
            NoteLoss(result.lossy, CheckRoundTrip(*frame), frameNumber);
        }
    }
    // Set even when all counted frames were written: the count may have met a problem after the
    // last whole one.
    result.problem = counted.problem;
    return result;
}

}  // namespace framerun::readback

/*
 * Writes the frames of a frame-run file out as numbered pictures and reports how that went.
 * RunDecode reads the arguments, opens the input and checks its header, and only then creates the
 * folder and calls DecodeFrames. The one InputFile serves both the check and the decoding, so it
 * stays open across them. The helpers above RunDecode only build text: the range of names written
 * and the account of frames that would not survive a round trip. Success is told on out,
 * everything else on err.
 */
#include "cli/decode_command.h"

#include <system_error>

#include "cli/cli.h"
#include "cli/clip_options.h"
#include "cli/command_line.h"
#include "cli/failure_report.h"
#include "cli/interrupt_watch.h"
#include "cli/numbers.h"
#include "cli/one_line.h"
#include "cli/subcommand.h"
#include "cli/subcommand_table.h"
#include "framerun/decode_frames.h"
#include "framerun/frame_names.h"
#include "framerun/frame_run_reader.h"
#include "framerun/input_file.h"

namespace framerun::cli {

using frame_run::CheckPictureSize;
using frame_run::FrameRunReader;
using job::FrameFileName;
using readback::DecodeFrames;
using readback::DecodeResult;
using readback::LossyFrames;
using readback::PictureFileName;
using readback::PictureFormat;

namespace {

// "10000.bmp ... 10100.bmp", or the one name, or nothing.
std::string NameRange(std::int32_t first, std::uint64_t count, PictureFormat format) {
    if (count == 0) {
        return "";
    }
    const std::string from = PictureFileName(first, format);
    if (count == 1) {
        return " (" + from + ")";
    }
    // Added in 64 bits because first + count can pass the 32-bit limit although the last number
    // fits: 2147483646 with 2 frames goes through 2147483648 before the 1 is taken off. In the
    // usual case, 10000 with 101 frames gives 10100.
    const auto last =
        static_cast<std::int32_t>(std::int64_t{first} + static_cast<std::int64_t>(count) - 1);
    return " (" + from + " ... " + PictureFileName(last, format) + ")";
}

std::string Frames(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// count and, by it, the singular or plural of a verb's phrase.
std::string Count(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2 frames do not come back byte for byte through convert: 10001.bmp,
// 10004.bmp (1 needs more than 16 colours and is an 8-bit picture; 1 has a
// counter width convert would not choose)".
std::string LossyMessage(const LossyFrames& lossy) {
    std::string names;
    for (const std::int32_t number : lossy.firstNumbers) {
        names += (names.empty() ? "" : ", ") + FrameFileName(number);
    }
    // firstNumbers may list fewer frames than count: with 12 lossy frames and 10 numbers, the
    // names end in " and 2 more".
    if (lossy.count > lossy.firstNumbers.size()) {
        names += " and " + std::to_string(lossy.count - lossy.firstNumbers.size()) + " more";
    }
    std::string reasons;
    if (lossy.overSixteenColours > 0) {
        reasons +=
            Count(lossy.overSixteenColours, "needs more than 16 colours and is an 8-bit picture",
                  "need more than 16 colours and are 8-bit pictures");
    }
    if (lossy.counterWidth > 0) {
        // The "; " is put in only when the colour reason is already there, so either reason can
        // stand alone in the brackets.
        reasons += (reasons.empty() ? "" : "; ") +
                   Count(lossy.counterWidth, "has a counter width convert would not choose",
                         "have a counter width convert would not choose");
    }
    return Frames(lossy.count) + (lossy.count == 1 ? " does" : " do") +
           " not come back byte for byte through convert: " + names + " (" + reasons + ")";
}

}  // namespace

int RunDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const UsageErrorFn& usageError, bool /*progressToTerminal*/) {
    const auto fail = [&](const std::string& message) { return PrintFailure(err, message); };
    CommandLine line(kDecodeCommand);
    if (const auto answered = ReadArguments(line, args, kDecodeCommand, out, usageError)) {
        return *answered;
    }
    const bool png = line.Flag("--png");
    std::int32_t first = kDefaultFirstFrame;
    // Without --first the numbering starts at kDefaultFirstFrame, so the first picture is number
    // 10000.
    if (const std::optional<std::string> firstText = line.Value("--first")) {
        const auto number = ParseFrameNumber(*firstText);
        if (!number) {
            return usageError("--first is not a frame number: '" + *firstText + "'");
        }
        first = *number;
    }
    const PictureFormat format = png ? PictureFormat::Png : PictureFormat::Bmp;
    colour::Palette palette = colour::Palette::Format;
    if (const auto problem = ReadPalette(line, palette)) {
        return usageError(*problem);
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 2) {
        return usageError("decode takes FILE OUTDIR");
    }
    const std::string& input = operands[0];
    const std::filesystem::path folder = operands[1];
    const std::string folderName = folder.string();
    // What a failure caught below reads as.
    const auto failed = [&] {
        // To be called only inside a catch block: elsewhere std::current_exception() is null, and
        // DescribeFailure must not be given that.
        return ReportFailure(err, std::current_exception(), FailureContext().Input(input));
    };

    std::optional<InputFile> file;
    try {
        // Several passes, because the reader below goes over the file once for the check and
        // DecodeFrames reads it again. The optional lets the open happen inside the try while the
        // file lives on after it.
        file.emplace(input, InputFile::Passes::Several);
        // A file without a whole header, or with frames larger than any
        // picture, has no frames to write: say so before creating anything.
        const FrameRunReader reader(*file);
        if (reader.Problem()) {
            return fail(input + ": " + reader.Problem()->Message());
        }
        if (const auto tooLarge = CheckPictureSize(reader.Header())) {
            return fail(input + ": " + tooLarge->Message());
        }
    } catch (...) {
        return failed();
    }

    // The error_code overloads report through error instead of throwing. What the two queries
    // leave in it doesn't matter, since create_directories sets it anew; a folder that is already
    // there is no error. A plain file in that place gets its own, clearer message first.
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error)) {
        return fail(folderName + " is not a directory");
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail("cannot create directory " + folderName + ": " + error.message());
    }

    const InterruptWatch interrupt;
    DecodeResult result;
    try {
        // The flag belongs to interrupt, which is declared outside the try so that its exit code
        // can still be asked for after decoding ends.
        result = DecodeFrames(*file, folder, first, &interrupt.StopFlag(), format, file->Identity(),
                              palette);
    } catch (...) {
        return failed();
    }
    // Printed before the stopped and problem cases return, so a run that ended early still tells
    // about the lossy frames it met.
    if (result.lossy.count > 0) {
        err << "framerun: " << OneLine(LossyMessage(result.lossy)) << "\n";
    }
    // An interrupt takes precedence over a problem in the file: when both are set, only the
    // interrupt is reported.
    if (result.stopped) {
        err << "framerun: interrupted after " << Frames(result.framesWritten) << "\n";
        return interrupt.ExitCode();
    }
    // A problem partway makes the command fail, but the message also says which pictures were
    // written before it. With --first 5 and 3 frames written, the range runs from 5 to 7.
    if (result.problem) {
        return fail(input + ": " + result.problem->Message() + "; wrote " +
                    Frames(result.framesWritten) + " before it to " + folderName +
                    NameRange(first, result.framesWritten, format));
    }
    out << "framerun: wrote " << Frames(result.framesWritten) << " to " << OneLine(folderName)
        << NameRange(first, result.framesWritten, format) << "\n";
    return kExitOk;
}

}  // namespace framerun::cli

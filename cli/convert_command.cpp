/*
 * Turns the words after `convert` into a ConvertCommand and carries it out. RunConvert reads
 * options, then operands, and returns at the first problem, so Convert gets a command whose parts
 * have all been parsed. Convert lends ConvertFrames a stop flag and a progress callback that refer
 * to its own locals, then turns the result, an interrupt or an exception into the exit code. Its
 * own messages go to err.
 */
#include "cli/convert_command.h"

#include <optional>

#include "cli/cli.h"
#include "cli/clip_options.h"
#include "cli/command_line.h"
#include "cli/failure_report.h"
#include "cli/interrupt_watch.h"
#include "cli/numbers.h"
#include "cli/one_line.h"
#include "cli/progress_line.h"
#include "cli/subcommand.h"
#include "cli/subcommand_table.h"
#include "framerun/conversion_job.h"

namespace framerun::cli {

using job::JobOptions;
using job::JobResult;

namespace {

int Convert(const ConvertCommand& command, std::ostream& err, bool progressToTerminal) {
    ProgressLine progress(err, progressToTerminal && !command.quiet);
    // Held in an optional so that construction can fail inside the try, with its own wording,
    // while the watch itself outlives that block: options.stop points into it until ConvertFrames
    // returns.
    std::optional<InterruptWatch> interrupt;
    try {
        interrupt.emplace();
    } catch (...) {
        return ReportFailure(err, std::current_exception(),
                             FailureContext().System(SystemCalls::Interrupts));
    }
    JobOptions options;
    options.directory = command.directory;
    options.stop = &interrupt->StopFlag();
    options.stopWake = interrupt->StopWake();
    options.progress = [&](std::int64_t done, std::int64_t total) { progress.Update(done, total); };
    options.dither = command.dither;
    options.palette = command.palette;
    options.background = command.background;
    try {
        const JobResult result =
            ConvertFrames(command.first, command.last, command.output, options);
        // Cleared before anything else is printed, or the warning and closing lines would share
        // the terminal with the progress line. The catch block does the same before it reports.
        progress.Clear();
        if (result.otherSize && !command.quiet) {
            const job::OtherFrameSize& other = *result.otherSize;
            const std::string first =
                std::to_string(other.first.width) + " x " + std::to_string(other.first.height);
            err << "framerun: warning: " << other.frame << ".bmp is " << other.size.width << " x "
                << other.size.height << ", not " << first
                << " as the first frame; players read every frame at the header's " << first
                << "\n";
        }
        // Tested before the closing line, so an interrupted run never claims to have written the
        // output; its exit code comes from the watch. This line is printed even with --quiet.
        if (result.stopped) {
            // A regular file holds the header and every record written so
            // far; a pipe got those and perhaps the start of the next one.
            err << "framerun: interrupted after " << result.framesWritten
                << (result.framesWritten == 1 ? " frame\n" : " frames\n");
            return interrupt->ExitCode();
        }
        if (!command.quiet) {
            // On stderr, like progress: stdout may be the output itself.
            err << "framerun: wrote " << OneLine(command.output) << ": " << result.framesWritten
                << (result.framesWritten == 1 ? " frame\n" : " frames\n");
        }
        return kExitOk;
    } catch (...) {
        progress.Clear();
        return ReportFailure(err, std::current_exception(), FailureContext().Sentences());
    }
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const UsageErrorFn& usageError, bool progressToTerminal) {
    CommandLine line(kConvertCommand);
    // A value here means the call is already dealt with, and it is the exit code; an empty result
    // means carry on.
    if (const auto answered = ReadArguments(line, args, kConvertCommand, out, usageError)) {
        return *answered;
    }
    ConvertCommand command;
    command.directory = line.Value("-C").value_or("");
    command.quiet = line.Flag("--quiet");
    if (const auto problem = ReadDither(line, command.dither)) {
        return usageError(*problem);
    }
    if (const auto problem = ReadPalette(line, command.palette)) {
        return usageError(*problem);
    }
    // Has to follow ReadPalette, since the background is read with the palette chosen there.
    if (const auto problem = ReadBackground(line, command.palette, command.background)) {
        return usageError(*problem);
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 3) {
        return usageError("convert takes FIRST LAST OUTPUT");
    }
    const auto first = ParseFrameNumber(operands[0]);
    const auto last = ParseFrameNumber(operands[1]);
    // Both numbers are parsed before either is judged, and FIRST is reported first: with "x y
    // out.frn" the user hears about 'x' alone.
    if (!first) {
        return usageError("FIRST is not a frame number: '" + operands[0] + "'");
    }
    if (!last) {
        return usageError("LAST is not a frame number: '" + operands[1] + "'");
    }
    command.first = *first;
    command.last = *last;
    command.output = operands[2];
    return Convert(command, err, progressToTerminal);
}

}  // namespace framerun::cli

#include "cli/import_command.h"

#include <optional>

#include "cli/cli.h"
#include "cli/clip_options.h"
#include "cli/command_line.h"
#include "cli/dash_output.h"
#include "cli/failure_report.h"
#include "cli/interrupt_watch.h"
#include "cli/one_line.h"
#include "cli/progress_line.h"
#include "cli/subcommand.h"
#include "framerun/import_job.h"

namespace framerun::cli {

namespace {

constexpr const char* kImportHelp =
    "Usage: framerun import [options] INPUT OUTPUT\n"
    "\n"
    "Reads the clip INPUT (a video, an animated GIF, WebP or PNG, an image\n"
    "sequence such as frames/%04d.png, or one picture) and writes its frames to\n"
    "the frame-run file OUTPUT, each reduced to the 16-colour palette. Pictures\n"
    "are scaled by averaging the source pixels (the area filter).\n"
    "\n"
    "  --size WxH          frames of that size\n"
    "  --width W           frames W wide, the height keeping the aspect\n"
    "  --height H          frames H high, the width keeping the aspect\n"
    "                      (default: the clip's size, made smaller to fit inside\n"
    "                      80 x 50, its aspect kept)\n"
    "  --fps N             take N frames a second by the clip's own clock,\n"
    "                      repeating or dropping frames (default: every frame once)\n"
    "  --start T           begin T into the clip (seconds, mm:ss or hh:mm:ss)\n"
    "  --duration D        take D of the clip (default: to its end)\n"
    "  --dither MODE       none (the nearest colour, default), ordered (an 8 x 8\n"
    "                      Bayer matrix: still areas stay still) or diffusion\n"
    "                      (error diffusion)\n"
    "  --background COLOUR what transparent pixels are laid on: a palette index\n"
    "                      0-15 or a name (black, navy, green, teal, maroon,\n"
    "                      purple, olive, silver, gray, blue, lime, aqua, red,\n"
    "                      fuchsia, yellow, white); default black\n"
    "  -q, --quiet         print nothing on success, and no progress\n"
    "\n"
    "OUTPUT follows the rules of convert: written through when it is a pipe or a\n"
    "device, never the clip itself; - is standard output, written where it\n"
    "stands. SIGINT, SIGTERM or SIGHUP stops after the frame in hand; OUTPUT then\n"
    "holds every whole frame before. When the clip is damaged part way, the\n"
    "frames before the damage are kept and the damage is reported.\n"
    "\n"
    "Exit status: 0 on success, 1 when the clip cannot be read (or is damaged part\n"
    "way) or OUTPUT cannot be written, 2 on a usage error, 130 when interrupted\n"
    "(129 by SIGHUP).\n";

std::string Frames(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

}  // namespace

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool progressToTerminal, const std::function<int(const std::string&)>& usageError) {
    CommandLine line(kImportCommand);
    if (const auto answered = ReadArguments(line, args, kImportHelp, out, usageError)) {
        return *answered;
    }
    job::ImportOptions options;
    if (const auto problem = ReadClipOptions(line, options.clip, options.dither, true)) {
        return usageError(*problem);
    }
    const bool quiet = line.Flag("--quiet");
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 2) {
        return usageError("import takes INPUT OUTPUT");
    }
    const std::string& input = operands[0];
    const std::string& output = operands[1];

    ProgressLine progress(err, progressToTerminal && !quiet);
    std::optional<InterruptWatch> interrupt;
    try {
        interrupt.emplace();
    } catch (...) {
        return ReportFailure(err, std::current_exception(),
                             FailureContext().System(SystemCalls::Interrupts));
    }
    DashOutput dashOutput;
    options.job.output = &dashOutput;
    options.job.stop = &interrupt->StopFlag();
    options.job.stopWake = interrupt->StopWake();
    options.job.progress = [&](std::int64_t done, std::int64_t total) {
        progress.Update(done, total);
    };
    job::ImportResult result;
    try {
        result = job::ImportClip(input, output, options);
    } catch (...) {
        progress.Clear();
        return ReportFailure(err, std::current_exception(), FailureContext().Sentences());
    }
    progress.Clear();
    if (result.stopped) {
        err << "framerun: interrupted after " << Frames(result.framesWritten) << "\n";
        return interrupt->ExitCode();
    }
    if (result.damage) {
        return PrintFailure(err, *result.damage + "; wrote " + output + " with the " +
                                     Frames(result.framesWritten) + " before it");
    }
    if (!quiet) {
        // On stderr: standard output may be the output itself.
        err << "framerun: wrote " << OneLine(output) << ": " << Frames(result.framesWritten)
            << " of " << result.width << " x " << result.height << "\n";
    }
    return kExitOk;
}

}  // namespace framerun::cli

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
#include "framerun/conversion_job.h"

namespace framerun::cli {

using job::JobOptions;
using job::JobResult;

namespace {

constexpr const char* kConvertHelp =
    "Converts the BMP frames FIRST.bmp ... LAST.bmp of the current directory into one\n"
    "frame-run file OUTPUT: a 4-byte header (width, height) and one run-length record\n"
    "per frame, every colour an index of the 16-colour text-mode palette.\n"
    "\n"
    "Options:\n"
    "  -C DIR       work in DIR: frames and a relative OUTPUT are taken from there\n"
    "  -q, --quiet  print nothing on success, and no progress\n"
    "  --dither MODE  none (the nearest colour, default), ordered (an 8 x 8 Bayer\n"
    "               matrix) or diffusion (error diffusion), within the palette\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "info FILE reports on a frame-run file (frames, counter widths, runs,\n"
    "compression) and whether it is consistent; --json prints one JSON object.\n"
    "decode FILE OUTDIR writes its frames as BMP files N.bmp, N+1.bmp, ... into\n"
    "OUTDIR (N: --first, else 10000), or with --png as palette PNGs N.png.\n"
    "sheet FILE OUT.png writes a contact sheet of its frames as one PNG. play FILE\n"
    "shows its frames in this terminal (q quits, space pauses). Each has its own\n"
    "--help.\n"
    "\n"
    "FIRST and LAST are decimal frame numbers with an optional sign. When LAST is\n"
    "less than FIRST, OUTPUT holds the header alone.\n"
    "\n"
    "Progress and the closing line go to stderr; -q silences them. A frame whose\n"
    "size is not the first frame's is written as it is, and named once on stderr\n"
    "(unless -q): players read every frame at the size in the header.\n"
    "\n"
    "SIGINT, SIGTERM or SIGHUP stops the job after the frame in hand, or at once\n"
    "while a write waits for a pipe nobody reads; a regular output file then holds\n"
    "the header and every complete frame record written before. A second signal\n"
    "ends the program at once. SIGHUP ignored at the start (nohup) stays ignored.\n"
    "\n"
    "Exit status: 0 on success, 1 when the conversion fails or standard output\n"
    "cannot be written, 2 on a usage error, 130 when interrupted (129 by SIGHUP).\n";

int Convert(const ConvertCommand& command, std::ostream& err, bool progressToTerminal) {
    ProgressLine progress(err, progressToTerminal && !command.quiet);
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
    try {
        const JobResult result =
            ConvertFrames(command.first, command.last, command.output, options);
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
    if (const auto answered =
            ReadArguments(line, args, UsageLines() + "\n" + kConvertHelp, out, usageError)) {
        return *answered;
    }
    ConvertCommand command;
    command.directory = line.Value("-C").value_or("");
    command.quiet = line.Flag("--quiet");
    if (const auto problem = ReadDither(line, command.dither)) {
        return usageError(*problem);
    }
    const std::vector<std::string>& operands = line.Operands();
    if (operands.size() != 3) {
        return usageError("convert takes FIRST LAST OUTPUT");
    }
    const auto first = ParseFrameNumber(operands[0]);
    const auto last = ParseFrameNumber(operands[1]);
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

/*
 * Checks the arguments, runs one import job and turns its outcome into a message and an exit code.
 * The job is handed pointers into the interrupt watch and the output object, and a callback into
 * the progress line, so those locals have to outlive the ImportClip call. The job can throw, be
 * stopped, end at damage or finish, and the progress line is cleared before any of these is
 * reported.
 */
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
#include "cli/subcommand_table.h"
#include "framerun/import_job.h"

namespace framerun::cli {

namespace {

std::string Frames(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

}  // namespace

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const UsageErrorFn& usageError, bool progressToTerminal) {
    CommandLine line(kImportCommand);
    if (const auto answered = ReadArguments(line, args, kImportCommand, out, usageError)) {
        return *answered;
    }
    job::ImportOptions options;
    if (const auto problem =
            ReadClipOptions(line, options.clip, options.dither, options.palette, true)) {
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
    // Optional so that construction can have its own try block while the watch lives on after it.
    // It has to exist before ImportClip runs: threads started there inherit the blocked signals.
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
    // Tested before damage, so a stopped job exits with its signal's code. This message and the
    // damage one appear even under --quiet.
    if (result.stopped) {
        err << "framerun: interrupted after " << Frames(result.framesWritten) << "\n";
        return interrupt->ExitCode();
    }
    // Damage is reported as a failure although output was written: with one frame kept, the
    // message ends "with the 1 frame before it".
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

#include "cli/cli.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli/decode_command.h"
#include "cli/info_command.h"
#include "cli/interrupt_watch.h"
#include "cli/progress_line.h"
#include "conversion/conversion_job.h"
#include "conversion/errors.h"

namespace framerun::cli {
namespace {

constexpr const char* kUsage =
    "Usage: framerun convert [-C DIR] [-q] FIRST LAST OUTPUT\n"
    "       framerun info [--json] FILE\n"
    "       framerun decode [--first N] FILE OUTDIR\n"
    "       framerun --help | --version\n";

constexpr const char* kHelp =
    "Converts the BMP frames FIRST.bmp ... LAST.bmp of the current directory into one\n"
    "frame-run file OUTPUT: a 4-byte header (width, height) and one run-length record\n"
    "per frame, every colour an index of the 16-colour text-mode palette.\n"
    "\n"
    "Options:\n"
    "  -C DIR     work in DIR: frames and a relative OUTPUT are taken from there\n"
    "  -q         print nothing on success, and no progress\n"
    "  -h, --help show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "info FILE reports on a frame-run file (frames, counter widths, runs,\n"
    "compression) and whether it is consistent; --json prints one JSON object.\n"
    "decode FILE OUTDIR writes its frames as BMP files N.bmp, N+1.bmp, ... into\n"
    "OUTDIR (N: --first, else 10000). Both have their own --help.\n"
    "\n"
    "FIRST and LAST are decimal frame numbers with an optional sign. When LAST is\n"
    "less than FIRST, OUTPUT holds the header alone.\n"
    "\n"
    "SIGINT or SIGTERM stops the job after the frame in hand; the output then holds\n"
    "the header and every complete frame record written before.\n"
    "\n"
    "Exit status: 0 on success, 1 when the conversion fails, 2 on a usage error,\n"
    "130 when interrupted.\n";

int UsageError(std::ostream& err, const std::string& problem) {
    err << "framerun: " << problem << "\n" << kUsage;
    err << "Try 'framerun --help' for more information.\n";
    return kExitUsage;
}

bool LooksLikeOption(const std::string& arg) {
    // "-3" is a frame number, not an option.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// One line: messages with a line break inside read as one sentence.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

int Convert(const ConvertCommand& command, std::ostream& out, std::ostream& err,
            bool progressToTerminal) {
    if (!command.directory.empty() && ::chdir(command.directory.c_str()) != 0) {
        err << "framerun: cannot change to directory " << command.directory << ": "
            << std::strerror(errno) << "\n";
        return kExitFailure;
    }
    ProgressLine progress(err, progressToTerminal && !command.quiet);
    const InterruptWatch interrupt;
    JobOptions options;
    options.stop = &interrupt.StopFlag();
    options.progress = [&](std::int64_t done, std::int64_t total) { progress.Update(done, total); };
    try {
        const JobResult result =
            ConvertFrames(command.first, command.last, command.output, options);
        progress.Clear();
        if (result.stopped) {
            // The file holds the header and every record written so far.
            err << "framerun: interrupted after " << result.framesWritten << " frames\n";
            return kExitInterrupted;
        }
        if (!command.quiet) {
            out << "framerun: wrote " << command.output << ": " << result.framesWritten
                << (result.framesWritten == 1 ? " frame\n" : " frames\n");
        }
        return kExitOk;
    } catch (const Exception& e) {
        progress.Clear();
        err << "framerun: " << OneLine(DisplayMessage(e.what())) << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        progress.Clear();
        err << "framerun: out of memory\n";
        return kExitFailure;
    }
}

}  // namespace

std::optional<std::int32_t> ParseFrameNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal) {
    if (args.empty()) {
        return UsageError(err, "missing command");
    }
    const std::string& verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        out << kUsage << "\n" << kHelp;
        return kExitOk;
    }
    if (verb == "--version") {
        out << "framerun " << FRAMERUN_VERSION << "\n";
        return kExitOk;
    }
    const auto usageError = [&](const std::string& problem) { return UsageError(err, problem); };
    if (verb == "info") {
        return RunInfo({args.begin() + 1, args.end()}, out, err, usageError);
    }
    if (verb == "decode") {
        return RunDecode({args.begin() + 1, args.end()}, out, err, usageError);
    }
    if (verb != "convert") {
        return UsageError(err, "unknown command '" + verb + "'");
    }

    ConvertCommand command;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !LooksLikeOption(arg)) {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-q" || arg == "--quiet") {
            command.quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            out << kUsage << "\n" << kHelp;
            return kExitOk;
        } else if (arg == "-C") {
            if (i + 1 == args.size()) {
                return UsageError(err, "option -C needs a directory");
            }
            command.directory = args[++i];
        } else if (arg.rfind("-C", 0) == 0) {
            command.directory = arg.substr(2);
        } else {
            return UsageError(err, "unknown option '" + arg + "'");
        }
    }
    if (operands.size() != 3) {
        return UsageError(err, "convert takes FIRST LAST OUTPUT");
    }
    const auto first = ParseFrameNumber(operands[0]);
    const auto last = ParseFrameNumber(operands[1]);
    if (!first) {
        return UsageError(err, "FIRST is not a frame number: '" + operands[0] + "'");
    }
    if (!last) {
        return UsageError(err, "LAST is not a frame number: '" + operands[1] + "'");
    }
    command.first = *first;
    command.last = *last;
    command.output = operands[2];
    return Convert(command, out, err, progressToTerminal);
}

}  // namespace framerun::cli

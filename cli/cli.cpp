#include "cli/cli.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <system_error>

#include "cli/command_line.h"
#include "cli/decode_command.h"
#include "cli/info_command.h"
#include "cli/interrupt_watch.h"
#include "cli/one_line.h"
#include "cli/play_command.h"
#include "cli/progress_line.h"
#include "cli/sheet_command.h"
#include "conversion/base/failures.h"
#include "conversion/base/vector_targets.h"
#include "conversion/job/conversion_job.h"

namespace framerun::cli {

using job::JobOptions;
using job::JobResult;

namespace {

constexpr const char* kUsage =
    "Usage: framerun convert [-C DIR] [-q] FIRST LAST OUTPUT\n"
    "       framerun info [--json] FILE\n"
    "       framerun decode [--png] [--first N] FILE OUTDIR\n"
    "       framerun sheet [--every K] [--columns C] [--scale S] FILE OUT.png\n"
    "       framerun play [--fps N] [--loop] [--truecolor] [--from N] FILE\n"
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
    "OUTDIR (N: --first, else 10000), or with --png as palette PNGs N.png.\n"
    "sheet FILE OUT.png writes a contact sheet of its frames as one PNG. play FILE\n"
    "shows its frames in this terminal (q quits, space pauses). Each has its own\n"
    "--help.\n"
    "\n"
    "FIRST and LAST are decimal frame numbers with an optional sign. When LAST is\n"
    "less than FIRST, OUTPUT holds the header alone.\n"
    "\n"
    "Progress and the closing line go to stderr; -q silences them.\n"
    "\n"
    "SIGINT or SIGTERM stops the job after the frame in hand, or at once while a\n"
    "write waits for a pipe nobody reads; a regular output file then holds the\n"
    "header and every complete frame record written before. A second signal ends\n"
    "the program at once.\n"
    "\n"
    "Exit status: 0 on success, 1 when the conversion fails or standard output\n"
    "cannot be written, 2 on a usage error, 130 when interrupted.\n";

int UsageError(std::ostream& err, const std::string& problem) {
    err << "framerun: " << OneLine(problem) << "\n" << kUsage;
    err << "Try 'framerun --help' for more information.\n";
    return kExitUsage;
}

int Convert(const ConvertCommand& command, std::ostream& err, bool progressToTerminal) {
    ProgressLine progress(err, progressToTerminal && !command.quiet);
    std::optional<InterruptWatch> interrupt;
    try {
        interrupt.emplace();
    } catch (const std::system_error& e) {
        err << "framerun: cannot watch for interrupts: " << e.code().message() << "\n";
        return kExitFailure;
    }
    JobOptions options;
    options.directory = command.directory;
    options.stop = &interrupt->StopFlag();
    options.stopWake = interrupt->StopWake();
    options.progress = [&](std::int64_t done, std::int64_t total) { progress.Update(done, total); };
    try {
        const JobResult result =
            ConvertFrames(command.first, command.last, command.output, options);
        progress.Clear();
        if (result.stopped) {
            // A regular file holds the header and every record written so
            // far; a pipe got those and perhaps the start of the next one.
            err << "framerun: interrupted after " << result.framesWritten
                << (result.framesWritten == 1 ? " frame\n" : " frames\n");
            return kExitInterrupted;
        }
        if (!command.quiet) {
            // On stderr, like progress: stdout may be the output itself.
            err << "framerun: wrote " << OneLine(command.output) << ": " << result.framesWritten
                << (result.framesWritten == 1 ? " frame\n" : " frames\n");
        }
        return kExitOk;
    } catch (const job::DirectoryError& e) {
        // The job opens its folder before it looks at anything else.
        progress.Clear();
        err << "framerun: cannot change to directory " << OneLine(command.directory) << ": "
            << std::strerror(e.Errno()) << "\n";
        return kExitFailure;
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
        out << "framerun " << FRAMERUN_VERSION << " (vectors: " << NameOf(RunnableTargets().front())
            << ")\n";
        return kExitOk;
    }
    const auto usageError = [&](const std::string& problem) { return UsageError(err, problem); };
    if (verb == "info") {
        return RunInfo({args.begin() + 1, args.end()}, out, err, usageError);
    }
    if (verb == "decode") {
        return RunDecode({args.begin() + 1, args.end()}, out, err, usageError);
    }
    if (verb == "sheet") {
        return RunSheet({args.begin() + 1, args.end()}, out, err, usageError);
    }
    if (verb == "play") {
        return RunPlay({args.begin() + 1, args.end()}, out, err, usageError);
    }
    if (verb != "convert") {
        return UsageError(err, "unknown command '" + verb + "'");
    }

    ConvertCommand command;
    CommandLine line("convert");
    line.AddValue("-C", command.directory, "a directory");
    line.AddFlag("-q,--quiet", command.quiet);
    const CommandLine::Outcome parsed = line.Parse({args.begin() + 1, args.end()});
    if (parsed.help) {
        out << kUsage << "\n" << kHelp;
        return kExitOk;
    }
    if (!parsed.problem.empty()) {
        return UsageError(err, parsed.problem);
    }
    const std::vector<std::string>& operands = line.Operands();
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
    return Convert(command, err, progressToTerminal);
}

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    Drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return error_ == 0 ? traits_type::not_eof(c) : traits_type::eof();
}

int DescriptorBuffer::sync() {
    Drain();
    return error_ == 0 ? 0 : -1;
}

void DescriptorBuffer::Drain() {
    const char* next = pbase();
    const char* const end = pptr();
    while (error_ == 0 && next < end) {
        const ssize_t n = ::write(fd_, next, static_cast<std::size_t>(end - next));
        if (n > 0) {
            next += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd_, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                error_ = errno;
            }
        } else {
            error_ = n < 0 ? errno : ENOSPC;
        }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
}

int Main(const std::vector<std::string>& args) {
    DescriptorBuffer stdoutBuffer(STDOUT_FILENO);
    std::ostream out(&stdoutBuffer);
    int code = kExitFailure;
    // Whatever escapes a command still unwinds its stack (so that the
    // terminal, the signal mask and new files are given back) and ends in
    // one line.
    try {
        code = Run(args, out, std::cerr, ::isatty(STDERR_FILENO) == 1);
    } catch (const std::bad_alloc&) {
        std::cerr << "framerun: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "framerun: " << OneLine(e.what()) << "\n";
    } catch (...) {
        std::cerr << "framerun: an unexpected failure\n";
    }
    out.flush();
    int error = stdoutBuffer.Error();
    // A file on a network share may report a failed write only at the close.
    if (error == 0 && ::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        std::cerr << "framerun: cannot write to standard output: " << std::strerror(error) << "\n";
        if (code == kExitOk) {
            code = kExitFailure;
        }
    }
    return code;
}

}  // namespace framerun::cli

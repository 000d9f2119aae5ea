/*
 * Turns the program's arguments into the run of one subcommand, and the outcome into output and an
 * exit code. Main puts a DescriptorBuffer under the output stream, calls Run, and reports whatever
 * exception escapes it. Run answers help and version itself and otherwise looks its first argument
 * up in kSubcommands. The buffer keeps its first write error, which Main reads only after the
 * flush, so that a late failure still changes the exit code.
 */
#include "cli/cli.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/failure_report.h"
#include "cli/one_line.h"
#include "cli/subcommand.h"
#include "cli/subcommand_table.h"
#include "framerun/vector_targets.h"

namespace framerun::cli {

namespace {

// `framerun --help`: the usage lines, a line for each subcommand, an example
// and where to read more.
std::string Overview() {
    std::string text = UsageLines() +
                       "\n"
                       "Converts numbered BMP frames, or a clip, into one run-length frame-run\n"
                       "file, every colour an index of the 16-colour text-mode palette, and reads\n"
                       "such files back.\n"
                       "\n"
                       "Commands:\n";
    for (const Subcommand& command : kSubcommands) {
        text += "  " + std::string(command.name);
        // Pads the names to a column of 9, so "import" gets 3 spaces. A name may have at most 9
        // letters: the difference is unsigned and would wrap to a huge count.
        text.append(9 - command.name.size(), ' ');
        text += std::string(command.summary) + "\n";
    }
    text +=
        "\n"
        "Example: convert 10000.bmp ... 10100.bmp and report on the result:\n"
        "  framerun convert 10000 10100 anim.frn && framerun info anim.frn\n"
        "\n"
        "'framerun COMMAND --help' shows the options of a command; 'man framerun' is\n"
        "the whole manual.\n";
    return text;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal) {
    const auto usageError = [&](const std::string& problem) {
        return PrintUsageError(err, problem);
    };
    if (args.empty()) {
        return usageError("missing command");
    }
    const std::string& verb = args[0];
    const auto names = [&verb](const OptionEntry& option) {
        const std::vector<std::string> all = NamesOf(option);
        return std::find(all.begin(), all.end(), verb) != all.end();
    };
    // Only the first argument is looked at here; a --help after a command reaches that command in
    // rest.
    if (names(kHelpOption) || verb == "help") {
        out << Overview();
        return kExitOk;
    }
    if (names(kVersionOption)) {
        out << "framerun " << FRAMERUN_VERSION << " (vectors: " << NameOf(RunnableTargets().front())
            << ")\n";
        return kExitOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Subcommand& command : kSubcommands) {
        if (verb == command.name) {
            return command.run(rest, out, err, usageError, progressToTerminal);
        }
    }
    return usageError("unknown command '" + verb + "'");
}

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

// Called when the buffer is full. Draining first makes room for c; an eof c asks for the drain
// alone, and not_eof then gives a result that does not read as failure. Returning eof makes the
// stream set its badbit.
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
            // A write may take only a part: of 4096 bytes with 1000 taken, the next pass offers
            // the other 3096.
            next += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit until the descriptor takes data again, instead of
            // spinning on write. A signal during the wait just leads to another try.
            pollfd ready{fd_, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                error_ = errno;
            }
        } else {
            // A write that returns 0 sets no errno, so ENOSPC stands in; without a nonzero error
            // the loop would not end.
            error_ = n < 0 ? errno : ENOSPC;
        }
    }
    // Emptied after a failure too, so that overflow has room for its character.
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
    } catch (...) {
        code = ReportFailure(std::cerr, std::current_exception(), FailureContext());
    }
    // Up to a buffer of output may still be waiting, and its failure would show only now. The
    // close is tried only without an earlier error. EBADF there is let pass: if anything had been
    // written to a closed descriptor, the write would have failed already.
    out.flush();
    int error = stdoutBuffer.Error();
    // A file on a network share may report a failed write only at the close.
    if (error == 0 && ::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        std::cerr << "framerun: cannot write to standard output: " << std::strerror(error) << "\n";
        // Only a success is turned into a failure; a usage error or an interrupted run keeps its
        // own code.
        if (code == kExitOk) {
            code = kExitFailure;
        }
    }
    return code;
}

}  // namespace framerun::cli

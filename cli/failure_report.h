// The one place the command line turns a failure into what it prints and
// its exit code: each subcommand hands what it caught here, and Main what
// escapes them. The library's failures are told apart by their kind
// (framerun/failure_kind.h); the subcommand says how its failures read.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <utility>

namespace framerun::cli {

// What a std::system_error, from the command line's own system calls, is a
// failure of.
enum class SystemCalls {
    Any,         // nothing in particular: it reads as any other failure, its what()
    Interrupts,  // "cannot watch for interrupts: " and the system's message
    Terminal,    // "cannot use the terminal: " and its what()
};

// How the failures of a subcommand read.
struct FailureContext {
    // The file the subcommand reads back (decode, sheet), named before a
    // failure of the library whose message does not name its file itself:
    // "a.frn: it changed while it was read". Empty: nothing before.
    std::string input;
    // The library's failures ended as sentences (framerun::DisplayMessage),
    // as convert and import print a job's failures and the window shows
    // them: "Cannot open file 10000.bmp.".
    bool sentences = false;
    // What running out of memory reads as.
    std::string outOfMemory = "out of memory";
    SystemCalls system = SystemCalls::Any;

    // The same with one thing changed, as a call's argument:
    // FailureContext().Input(name).System(SystemCalls::Interrupts).
    FailureContext Input(std::string name) const {
        FailureContext changed = *this;
        changed.input = std::move(name);
        return changed;
    }
    FailureContext Sentences() const {
        FailureContext changed = *this;
        changed.sentences = true;
        return changed;
    }
    FailureContext OutOfMemory(std::string text) const {
        FailureContext changed = *this;
        changed.outOfMemory = std::move(text);
        return changed;
    }
    FailureContext System(SystemCalls calls) const {
        FailureContext changed = *this;
        changed.system = calls;
        return changed;
    }
};

// A failure as the command line reports it.
struct FailureLine {
    std::string message;  // after "framerun: ", not yet made one line
    int code = 0;         // the exit code
};

// The line and exit code of failure (std::current_exception() in a catch
// block; not null).
FailureLine DescribeFailure(std::exception_ptr failure, const FailureContext& context);

// Prints the failure's line, "framerun: " and the message in one line, on
// err; gives its exit code.
int ReportFailure(std::ostream& err, std::exception_ptr failure, const FailureContext& context);

}  // namespace framerun::cli

/*
 * Turns a caught exception into one message and an exit code. DescribeFailure rethrows the
 * exception to sort it by type, with LibraryMessage and SystemMessage wording the two types that
 * depend on the caller's FailureContext. ReportFailure prints the outcome and hands back the code,
 * which the subcommands return as their own.
 */
#include "cli/failure_report.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "cli/cli.h"
#include "cli/one_line.h"
#include "framerun/directory_error.h"
#include "framerun/failure_kind.h"
#include "framerun/failures.h"

namespace framerun::cli {
namespace {

// Whether a failure of this kind names the file it is about in its message
// ("cannot read a.frn: ...", "cannot write 1.png: ..."), or tells about the
// file in hand without naming it ("it changed while it was read").
bool NamesItsFile(FailureKind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. A kind in the wrong group shows the file's name twice or not at
    // all.
    switch (kind) {
        case FailureKind::FrameOpen:
        case FailureKind::OutputIsAFrame:
        case FailureKind::Directory:
        case FailureKind::FileRead:
        case FailureKind::Clip:
        case FailureKind::ClipChanged:
        case FailureKind::ClipReadsOutput:
        case FailureKind::ClipStopped:
        case FailureKind::WriteBmp:
        case FailureKind::WritePng:
            return true;
        case FailureKind::Other:
        case FailureKind::FrameRead:
        case FailureKind::InvalidPicture:
        case FailureKind::System:
        case FailureKind::Output:
        case FailureKind::FileRefused:
            break;
    }
    return false;
}

std::string LibraryMessage(const Exception& failure, const FailureContext& context) {
    std::string message = failure.what();
    // The sentence is formed before the file's name goes in front, so DisplayMessage works on the
    // library's own words alone.
    if (context.sentences) {
        message = DisplayMessage(message);
    }
    if (!context.input.empty() && !NamesItsFile(failure.Kind())) {
        message = context.input + ": " + message;
    }
    return message;
}

std::string SystemMessage(const std::system_error& failure, SystemCalls calls) {
    switch (calls) {
        case SystemCalls::Interrupts:
            // The message of the code alone is used here, while the terminal case keeps what(),
            // which can also carry words given by the thrower.
            return "cannot watch for interrupts: " + failure.code().message();
        case SystemCalls::Terminal:
            return std::string("cannot use the terminal: ") + failure.what();
        case SystemCalls::Any:
            break;
    }
    return failure.what();
}

}  // namespace

FailureLine DescribeFailure(std::exception_ptr failure, const FailureContext& context) {
    // Handlers are tried from top to bottom, so std::exception has to stay below std::system_error
    // and std::bad_alloc, which derive from it; above them it would take both, and the context's
    // wording would be lost. The last handler catches thrown values that are no std::exception, so
    // they get a line and an exit code too.
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const job::DirectoryError& e) {
        // The job opens its folder before it looks at anything else.
        return {"cannot change to directory " + e.Path().string() + ": " + std::strerror(e.Errno()),
                kExitFailure};
    } catch (const Exception& e) {
        return {LibraryMessage(e, context), kExitFailure};
    } catch (const std::system_error& e) {
        return {SystemMessage(e, context.system), kExitFailure};
    } catch (const std::bad_alloc&) {
        return {context.outOfMemory, kExitFailure};
    } catch (const std::exception& e) {
        return {e.what(), kExitFailure};
    } catch (...) {
        return {"an unexpected failure", kExitFailure};
    }
}

int ReportFailure(std::ostream& err, std::exception_ptr failure, const FailureContext& context) {
    const FailureLine line = DescribeFailure(std::move(failure), context);
    err << "framerun: " << OneLine(line.message) << "\n";
    return line.code;
}

}  // namespace framerun::cli

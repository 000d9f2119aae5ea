// The command line's one mapping of failures to their lines and exit codes:
// each kind of the library's failures, and the rest, as each subcommand's
// way of reading them has it.
#include "cli/failure_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cli/cli.h"
#include "framerun/bmp_writer.h"
#include "framerun/clip_options.h"
#include "framerun/directory_error.h"
#include "framerun/failure_kind.h"
#include "framerun/failures.h"
#include "framerun/png_writer.h"

namespace framerun::cli {
namespace {

using Raise = std::function<void()>;

// The line of what raise raises, read in context; its exit code checked.
std::string LineOf(const Raise& raise, const FailureContext& context) {
    // raise is run inside the try so that whatever it throws, even a plain int, lands in the
    // catch-all below and is read the way a subcommand would read it.
    try {
        raise();
    } catch (...) {
        // std::current_exception() gives the caught exception only while a handler is active, so
        // the line has to be described here, inside the catch.
        const FailureLine line = DescribeFailure(std::current_exception(), context);
        // Checked here once, so each row of both tables has its exit code checked as well. It is
        // an EXPECT because the fatal ASSERT forms cannot be used in a function that returns a
        // value.
        EXPECT_EQ(line.code, kExitFailure) << line.message;
        return line.message;
    }
    // Reached only when raise returns normally. The empty string lets the caller go on to its own
    // comparison, while the failure added here names the cause.
    ADD_FAILURE() << "nothing raised";
    return "";
}

// Every kind of the library's failures: as it is (info, play, and whatever
// escapes a subcommand), with the file read back named (decode, sheet), and
// as a sentence (convert, import).
TEST(FailureReport, EachKindReadsAsTheSubcommandsRuleSays) {
    // The input's name goes in front only of messages that do not already say which file or folder
    // they are about, so "odd" becomes "a.frn: odd" while "cannot open b.mp4: no" stays as it is.
    // A sentence gains a full stop unless it ends in one, as the System row's does; the Directory
    // line gains none. Line breaks inside a message are kept at this stage.
    const struct {
        FailureKind kind;
        Raise raise;
        std::string plain;
        std::string withInput;
        std::string sentence;
    } cases[] = {
        {FailureKind::Other, [] { throw Exception("odd"); }, "odd", "a.frn: odd", "odd."},
        {FailureKind::FrameOpen, [] { throw EFOpenError("Cannot open file 1.bmp"); },
         "Cannot open file 1.bmp", "Cannot open file 1.bmp", "Cannot open file 1.bmp."},
        {FailureKind::FrameRead, [] { throw EReadError(); }, "Stream read error",
         "a.frn: Stream read error", "Stream read error."},
        {FailureKind::InvalidPicture, [] { throw EInvalidGraphic(); }, "Bitmap image is not valid",
         "a.frn: Bitmap image is not valid", "Bitmap image is not valid."},
        {FailureKind::System, [] { throw EOSError(5, "Access is denied."); },
         "System Error.  Code: 5.\nAccess is denied.",
         "a.frn: System Error.  Code: 5.\nAccess is denied.",
         "System Error.  Code: 5.\nAccess is denied."},
        {FailureKind::Output, [] { throw EInOutError::SystemCode(32); }, "I/O error 32",
         "a.frn: I/O error 32", "I/O error 32."},
        {FailureKind::OutputIsAFrame, [] { throw OutputIsAFrame("1.bmp"); },
         "Output file is one of the frames: 1.bmp", "Output file is one of the frames: 1.bmp",
         "Output file is one of the frames: 1.bmp."},
        // A line of its own, whatever the subcommand: the folder as given.
        {FailureKind::Directory, [] { throw job::DirectoryError("my frames", ENOENT); },
         "cannot change to directory my frames: No such file or directory",
         "cannot change to directory my frames: No such file or directory",
         "cannot change to directory my frames: No such file or directory"},
        {FailureKind::FileRead, [] { throw FileReadError("cannot read a.frn: Is a directory"); },
         "cannot read a.frn: Is a directory", "cannot read a.frn: Is a directory",
         "cannot read a.frn: Is a directory."},
        {FailureKind::FileRefused,
         [] { throw Exception(FailureKind::FileRefused, "it changed while it was read"); },
         "it changed while it was read", "a.frn: it changed while it was read",
         "it changed while it was read."},
        {FailureKind::Clip, [] { throw clip::ClipError("cannot open b.mp4: no"); },
         "cannot open b.mp4: no", "cannot open b.mp4: no", "cannot open b.mp4: no."},
        {FailureKind::ClipChanged, [] { throw clip::ClipChanged("b.mkv: damaged after 2 frames"); },
         "b.mkv: damaged after 2 frames", "b.mkv: damaged after 2 frames",
         "b.mkv: damaged after 2 frames."},
        {FailureKind::ClipReadsOutput,
         [] {
             throw Exception(FailureKind::ClipReadsOutput,
                             "the output o.frn is the clip itself; nothing written");
         },
         "the output o.frn is the clip itself; nothing written",
         "the output o.frn is the clip itself; nothing written",
         "the output o.frn is the clip itself; nothing written."},
        {FailureKind::ClipStopped, [] { throw clip::ClipStopped("stopped while opening b.mp4"); },
         "stopped while opening b.mp4", "stopped while opening b.mp4",
         "stopped while opening b.mp4."},
        {FailureKind::WriteBmp, [] { throw bmp::BmpWriteError("cannot write o/1.bmp: Disk full"); },
         "cannot write o/1.bmp: Disk full", "cannot write o/1.bmp: Disk full",
         "cannot write o/1.bmp: Disk full."},
        {FailureKind::WritePng,
         [] { throw frame_run::PngWriteError("cannot write s.png: No space left on device"); },
         "cannot write s.png: No space left on device",
         "cannot write s.png: No space left on device",
         "cannot write s.png: No space left on device."},
    };
    // Gathers the kinds that have a row, for the check of completeness after the loop.
    std::set<FailureKind> seen;
    for (const auto& c : cases) {
        // Names the row in each failure below, as the checks inside LineOf cannot tell which row
        // they serve.
        SCOPED_TRACE(c.plain);
        seen.insert(c.kind);
        // The first throw looks at the exception itself, before any line is made of it. A raise
        // that throws nothing passes through here without a word, but LineOf then reports it.
        try {
            c.raise();
        } catch (const Exception& e) {
            // The kind is read through the base class, so it must survive being caught as an
            // Exception, whichever derived type was thrown.
            EXPECT_EQ(e.Kind(), c.kind);
        }
        // Each raise runs five times for a row, once above and four times through LineOf, so it
        // must throw a fresh exception at every call and keep no state.
        EXPECT_EQ(LineOf(c.raise, FailureContext()), c.plain);
        // Each call builds its context anew, so the setting tried by one check does not carry over
        // to the next.
        EXPECT_EQ(LineOf(c.raise, FailureContext().Input("a.frn")), c.withInput);
        EXPECT_EQ(LineOf(c.raise, FailureContext().Sentences()), c.sentence);
        // The rest of a context changes nothing here.
        EXPECT_EQ(LineOf(c.raise, FailureContext()
                                      .OutOfMemory("out of memory reading a.frn")
                                      .System(SystemCalls::Interrupts)),
                  c.plain);
    }
    // A row for every kind.
    for (int k = 0; k <= static_cast<int>(FailureKind::WritePng); ++k) {
        // A set holds a kind once however many rows have it, so 1 means at least one row and 0
        // means none.
        EXPECT_EQ(seen.count(static_cast<FailureKind>(k)), 1u) << "kind " << k;
    }
}

// What is not the library's: running out of memory, the command line's own
// system calls, anything else.
TEST(FailureReport, OtherFailuresReadAsTheSubcommandSays) {
    // Thrown by hand, so the test reads the failure without really using up memory.
    const Raise outOfMemory = [] { throw std::bad_alloc(); };
    // what() of a std::system_error joins the text given, "sigaction", to the message of its code.
    // The rows below show both uses: the terminal's line keeps the whole of it, the one for
    // interrupts only the code's message.
    const Raise system = [] {
        throw std::system_error(EPERM, std::generic_category(), "sigaction");
    };
    const Raise standard = [] { throw std::invalid_argument("a pixel's entry 17"); };
    // An int carries no message and has no base class to catch it by, so only a fixed text can be
    // given for it.
    const Raise unknown = [] { throw 7; };
    // Several rows set Input and Sentences on purpose, to show that neither a file name nor a full
    // stop is added to these failures.
    const struct {
        const char* name;
        Raise raise;
        FailureContext context;
        std::string want;
    } cases[] = {
        {"memory", outOfMemory, FailureContext(), "out of memory"},
        {"memory named", outOfMemory, FailureContext().OutOfMemory("out of memory reading a.frn"),
         "out of memory reading a.frn"},
        {"memory, input", outOfMemory, FailureContext().Input("a.frn").Sentences(),
         "out of memory"},
        {"system", system, FailureContext(), "sigaction: Operation not permitted"},
        {"system, input", system, FailureContext().Input("a.frn").Sentences(),
         "sigaction: Operation not permitted"},
        {"interrupts", system, FailureContext().System(SystemCalls::Interrupts),
         "cannot watch for interrupts: Operation not permitted"},
        {"terminal", system, FailureContext().System(SystemCalls::Terminal),
         "cannot use the terminal: sigaction: Operation not permitted"},
        // Neither named nor a sentence: only the library's failures are.
        {"standard", standard, FailureContext().Input("a.frn").Sentences(), "a pixel's entry 17"},
        {"unknown", unknown, FailureContext().Input("a.frn").Sentences(), "an unexpected failure"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineOf(c.raise, c.context), c.want) << c.name;
    }
}

// The line printed: "framerun: " and the message in one line; the code
// given back.
TEST(FailureReport, PrintsOneLineAndGivesTheCode) {
    std::ostringstream err;
    // Starts as success, so the check of the code below fails if ReportFailure was never reached.
    int code = kExitOk;
    try {
        // The space after \x1b ends the hexadecimal escape, so the string holds one escape byte
        // followed by " is denied.".
        throw EOSError(5, "Access\x1b is denied.");
    } catch (...) {
        // The line break in the input's name tests that the name is cleaned like the message, as a
        // file name may hold one too.
        code = ReportFailure(err, std::current_exception(), FailureContext().Input("a\nb.frn"));
    }
    EXPECT_EQ(code, kExitFailure);
    // Two line breaks turn into spaces, the one in the name and the one after "Code: 5.", and the
    // escape byte is spelled out as the four characters \x1b. The double space before "Code"
    // stays, so runs of spaces are not squeezed. The only line break left is the one that ends the
    // line.
    EXPECT_EQ(err.str(), "framerun: a b.frn: System Error.  Code: 5. Access\\x1b is denied.\n");
}

}  // namespace
}  // namespace framerun::cli

// Every failure the library raises carries its kind, caught as what it is or
// as framerun::Exception, with its message as it was.
#include "framerun/failure_kind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>

#include "framerun/bmp_writer.h"
#include "framerun/clip_options.h"
#include "framerun/directory_error.h"
#include "framerun/failures.h"
#include "framerun/png_writer.h"

namespace framerun {
namespace {

// One loop runs the whole table, so a new failure class needs only a new row. A row passes when
// its lambda throws something that an Exception handler catches, and when the kind and the text
// seen through that base reference are the row's own.
TEST(FailureKind, EachFailureCarriesItsKindAndItsMessage) {
    const struct {
        const char* name;
        // The throw is wrapped in a function so that it happens inside the loop's try block and
        // not while the table is being built. Each lambda throws its own concrete class, so the
        // conversion to Exception is tested as well.
        std::function<void()> raise;
        FailureKind kind;
        const char* message;
    } cases[] = {
        {"Exception", [] { throw Exception("odd"); }, FailureKind::Other, "odd"},
        {"Exception with a kind",
         [] { throw Exception(FailureKind::FileRefused, "it changed while it was read"); },
         FailureKind::FileRefused, "it changed while it was read"},
        {"EFOpenError", [] { throw EFOpenError("Cannot open file 1.bmp"); }, FailureKind::FrameOpen,
         "Cannot open file 1.bmp"},
        {"EReadError", [] { throw EReadError(); }, FailureKind::FrameRead, "Stream read error"},
        {"EInvalidGraphic", [] { throw EInvalidGraphic(); }, FailureKind::InvalidPicture,
         "Bitmap image is not valid"},
        {"EOSError", [] { throw EOSError(5, "Access is denied."); }, FailureKind::System,
         "System Error.  Code: 5.\nAccess is denied."},
        {"NotEnoughMemory", [] { throw NotEnoughMemory(); }, FailureKind::System,
         "System Error.  Code: 8.\n"
         "Not enough memory resources are available to process this command."},
        {"EInOutError", [] { throw EInOutError(InOutCode::DiskFull); }, FailureKind::Output,
         "Disk full"},
        {"EInOutError with a message", [] { throw EInOutError(InOutCode::FileAccessDenied, "no"); },
         FailureKind::Output, "no"},
        {"EInOutError of the system", [] { throw EInOutError::SystemCode(32); },
         FailureKind::Output, "I/O error 32"},
        {"OutputIsAFrame", [] { throw OutputIsAFrame("10000.bmp"); }, FailureKind::OutputIsAFrame,
         "Output file is one of the frames: 10000.bmp"},
        {"FileReadError", [] { throw FileReadError("cannot read a.frn: Is a directory"); },
         FailureKind::FileRead, "cannot read a.frn: Is a directory"},
        {"DirectoryError", [] { throw job::DirectoryError("frames", ENOENT); },
         FailureKind::Directory, "Cannot open directory frames: No such file or directory"},
        {"ClipError", [] { throw clip::ClipError("cannot open a.mp4: no"); }, FailureKind::Clip,
         "cannot open a.mp4: no"},
        {"ClipChanged", [] { throw clip::ClipChanged("a.mkv: damaged after 2 frames: x"); },
         FailureKind::ClipChanged, "a.mkv: damaged after 2 frames: x"},
        {"ClipReadsOutput", [] { throw clip::ClipReadsOutput("out.frn"); },
         FailureKind::ClipReadsOutput, "out.frn"},
        {"ClipStopped", [] { throw clip::ClipStopped("stopped while opening a.mp4"); },
         FailureKind::ClipStopped, "stopped while opening a.mp4"},
        {"BmpWriteError", [] { throw bmp::BmpWriteError("cannot write 1.bmp: Disk full"); },
         FailureKind::WriteBmp, "cannot write 1.bmp: Disk full"},
        {"PngWriteError", [] { throw frame_run::PngWriteError("cannot write 1.png: Disk full"); },
         FailureKind::WritePng, "cannot write 1.png: Disk full"},
    };
    for (const auto& c : cases) {
        // Puts the row's name on each failure reported below it, since the rows share the same
        // assertion lines.
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Reached only if the lambda returned. Without it, a row that throws nothing would
            // pass without a single check.
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Kind(), c.kind);
            // Compares characters. EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The classes under another keep their own kind, and are still caught as
// the class above them.
TEST(FailureKind, AClassUnderAnotherKeepsItsOwnKind) {
    // The throw stands directly in the try block, so this case needs no check that something was
    // raised: either the handler runs or the exception leaves the test and fails it.
    try {
        throw OutputIsAFrame("1.bmp");
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Kind(), FailureKind::OutputIsAFrame);
        // The code stays that of InOutCode::FileAccessDenied, so a caller that looks only at the
        // code sees a refused access, while the kind tells the two apart.
        EXPECT_EQ(e.Code(), 5);
    }
    // The list's type is spelled out because each lambda has a type of its own, from which a bare
    // braced list could not deduce a common one.
    for (const auto& raise : std::initializer_list<std::function<void()>>{
             [] { throw clip::ClipChanged("c"); }, [] { throw clip::ClipReadsOutput("r"); },
             [] { throw clip::ClipStopped("s"); }}) {
        try {
            raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const clip::ClipError& e) {
            // Only the difference from the parent's kind is asked here; the exact kinds are in the
            // table above. The one-letter message tells which of the throws failed.
            EXPECT_NE(e.Kind(), FailureKind::Clip) << e.what();
        }
    }
}

}  // namespace
}  // namespace framerun

// FailureText: the text of the window's error box for each failure.
#include <QTest>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "app/failure_text.h"
#include "framerun/clip_options.h"
#include "framerun/directory_error.h"
#include "framerun/failures.h"

using framerun::gui::FailureText;

namespace {

// The text of what raise raises.
QString TextOf(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        // The call stays inside the handler because std::current_exception() returns a null
        // pointer outside one. Catching everything lets the int 7 of the last case arrive here
        // too, not just types derived from std::exception.
        return FailureText(std::current_exception());
    }
    // Reached when raise returns normally. This text equals no expected text in the table, so a
    // case that throws nothing fails.
    return QStringLiteral("nothing raised");
}

}  // namespace

class FailureTextTest : public QObject {
    Q_OBJECT

  private slots:
    void eachFailureReadsAsASentence();
};

// What a job can end with, as the window shows it: the message, with a
// period after a character that sorts after it.
void FailureTextTest::eachFailureReadsAsASentence() {
    const struct {
        const char* name;
        std::function<void()> raise;
        // The whole expected text. "Stream read error" ends in a letter and gains a period, a
        // message that already ends in a period gets no second one, and "a-" stays as it is
        // because '-' (0x2D) sorts before '.' (0x2E).
        QString text;
    } cases[] = {
        {"missing frame", [] { throw framerun::EFOpenError("Cannot open file 10000.bmp"); },
         QStringLiteral("Cannot open file 10000.bmp.")},
        {"short frame", [] { throw framerun::EReadError(); }, QStringLiteral("Stream read error.")},
        {"no picture", [] { throw framerun::EInvalidGraphic(); },
         QStringLiteral("Bitmap image is not valid.")},
        {"system, ending in a period", [] { throw framerun::NotEnoughMemory(); },
         QStringLiteral("System Error.  Code: 8.\nNot enough memory resources are available to "
                        "process this command.")},
        {"output with its code", [] { throw framerun::EInOutError::SystemCode(32); },
         QStringLiteral("I/O error 32.")},
        {"disk full", [] { throw framerun::EInOutError(framerun::InOutCode::DiskFull); },
         QStringLiteral("Disk full.")},
        {"output is a frame", [] { throw framerun::OutputIsAFrame("10000.bmp"); },
         QStringLiteral("Output file is one of the frames: 10000.bmp.")},
        {"folder", [] { throw framerun::job::DirectoryError("кадры", ENOENT); },
         QStringLiteral("Cannot open directory кадры: No such file or directory.")},
        {"clip", [] { throw framerun::clip::ClipError("cannot open a.mp4: no"); },
         QStringLiteral("cannot open a.mp4: no.")},
        {"ending in a hyphen", [] { throw framerun::Exception("a-"); }, QStringLiteral("a-")},
        {"other exception",
         [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
         QStringLiteral("thread: Resource temporarily unavailable.")},
        {"no exception", [] { throw 7; }, QStringLiteral("Unknown failure.")},
    };
    for (const auto& c : cases) {
        const QString text = TextOf(c.raise);
        // QVERIFY2 returns from the slot at the first mismatch, so later cases do not run; the
        // printed case name and actual text tell which one failed.
        QVERIFY2(text == c.text, qPrintable(QString::fromUtf8(c.name) + ": " + text));
    }
}

// Supplies main() and runs the private slots. The .moc include is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(FailureTextTest)
#include "gui_failure_text_test.moc"

// The real window on real frame files in a temporary folder: the output
// file's bytes, the failures the conversion reports, and closing the window
// while the output is a FIFO nobody reads.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>

#include "app/bit_btn.h"
#include "app/main_form.h"
#include "app/spin_edit.h"
#include "framerun/unique_fd.h"
#include "gui_test_support.h"

using framerun::UniqueFd;
using framerun::gui::FormServices;
using framerun::gui::TForm1;
using framerun::gui::test::Bmp24;
using framerun::gui::test::CurrentDirectory;
using framerun::gui::test::WriteFile;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// The frames every case finds in its folder: 10000 all red, 10001 all
// white (both 2 x 2), 10002 a 3 x 1 row of black, black, red.
bool WriteFrames(const QDir& dir) {
    return WriteFile(dir.filePath("10000.bmp"), Bmp24(2, 2, {kRed, kRed, kRed, kRed})) &&
           WriteFile(dir.filePath("10001.bmp"), Bmp24(2, 2, {kWhite, kWhite, kWhite, kWhite})) &&
           WriteFile(dir.filePath("10002.bmp"), Bmp24(3, 1, {kBlack, kBlack, kRed}));
}

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int v : values) {
        bytes.append(static_cast<char>(v));
    }
    return bytes;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records what the window asks to show instead of opening a box.
struct ShownErrors {
    QStringList titles;
    QStringList texts;
};

FormServices RecordingServices(ShownErrors& shown) {
    FormServices services;
    services.showError = [&shown](QWidget*, const QString& title, const QString& text) {
        shown.titles << title;
        shown.texts << text;
    };
    return services;
}

// How long a step may take before the test gives up on it: only a guard
// against a hang, far beyond what the step needs. A failed QTRY waits up to
// three times this, which stays within the test's time limit.
constexpr int kHangGuardMs = 20000;

// The bytes waiting in a pipe or FIFO; -1 when they cannot be told.
int Queued(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// While a window's job still runs when the test leaves, reads the FIFO until
// its last writer closes it (or kHangGuardMs pass), so that a job blocked on
// the FIFO can end and the window's destruction, which waits for the job,
// does not hang the test.
class DrainWhileRunning {
  public:
    DrainWhileRunning(const TForm1& form, int fifo) : form_(form), fifo_(fifo) {}
    ~DrainWhileRunning() {
        if (!form_.JobRunning()) {
            return;
        }
        QElapsedTimer timer;
        timer.start();
        char buffer[65536];
        while (timer.elapsed() < kHangGuardMs) {
            pollfd ready{fifo_, POLLIN, 0};
            ::poll(&ready, 1, 100);
            const ssize_t n = ::read(fifo_, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return;  // no writer left, or nothing more to read
            }
        }
    }
    DrainWhileRunning(const DrainWhileRunning&) = delete;
    DrainWhileRunning& operator=(const DrainWhileRunning&) = delete;

  private:
    const TForm1& form_;
    int fifo_;
};

// Puts count copies of frame in dir as 10000.bmp, 10001.bmp, ..., and a
// FIFO named out.frn.
bool WriteFramesAndFifo(const QDir& dir, const QByteArray& frame, int count) {
    for (int n = 0; n < count; ++n) {
        if (!WriteFile(dir.filePath(QString::number(10000 + n) + ".bmp"), frame)) {
            return false;
        }
    }
    return ::mkfifo(QFile::encodeName(dir.filePath("out.frn")).constData(), 0600) == 0;
}

// Shows the window and starts the job of the frames 10000 to last into
// out.frn; false when the window never shows.
bool StartJob(TForm1& form, int last) {
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        return false;
    }
    form.SpinEdit2()->SetValue(last);
    form.Edit1()->setText("out.frn");
    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    return true;
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void jobs_data();
    void jobs();
    void closingDuringJobKeepsWholeRecords();
    void closingEndsWriteToFullFifo();
    void aFifoWhoseReaderQuitsEndsTheJob();
};

void EndToEndTest::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // As the program's main does: a reader that goes away fails the write
    // instead of killing the window.
    std::signal(SIGPIPE, SIG_IGN);
}

void EndToEndTest::jobs_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QString>("error");      // empty when the job succeeds
    QTest::addColumn<QByteArray>("output");  // the file's bytes
    QTest::addColumn<bool>("outputExists");

    const QByteArray header2x2 = Bytes({0x02, 0x00, 0x02, 0x00});
    const QByteArray red2x2 = Bytes({0x01, 12, 0x04});
    const QByteArray white2x2 = Bytes({0x01, 15, 0x04});
    const QByteArray blackBlackRed = Bytes({0x01, 0, 0x02, 12, 0x01});

    QTest::newRow("three frames") << "10000"
                                  << "10002"
                                  << "out.frn"
                                  << "" << header2x2 + red2x2 + white2x2 + blackBlackRed << true;
    QTest::newRow("last before first") << "10001"
                                       << "10000"
                                       << "out.frn"
                                       << "" << header2x2 << true;
    QTest::newRow("hex first number") << "$2711"
                                      << "10001"
                                      << "out.frn"
                                      << "" << header2x2 + white2x2 << true;
    QTest::newRow("one frame, leading spaces")
        << "  10002"
        << "10002"
        << "sub dir.frn"
        << "" << Bytes({0x03, 0x00, 0x01, 0x00}) + blackBlackRed << true;
    QTest::newRow("missing frame in the middle")
        << "10000"
        << "10005"
        << "out.frn"
        << "Cannot open file 10003.bmp." << header2x2 + red2x2 + white2x2 + blackBlackRed << true;
    QTest::newRow("missing first frame") << "9999"
                                         << "10000"
                                         << "out.frn"
                                         << "Cannot open file 9999.bmp." << QByteArray() << false;
    QTest::newRow("emptied field reads 0.bmp")
        << ""
        << "10000"
        << "out.frn"
        << "Cannot open file 0.bmp." << QByteArray() << false;
    QTest::newRow("dollar 10 reads 16.bmp") << "$10"
                                            << "10000"
                                            << "out.frn"
                                            << "Cannot open file 16.bmp." << QByteArray() << false;
    QTest::newRow("x10 reads 16.bmp") << "x10"
                                      << "10000"
                                      << "out.frn"
                                      << "Cannot open file 16.bmp." << QByteArray() << false;
    QTest::newRow("12 and a space reads 0.bmp")
        << "12 "
        << "10000"
        << "out.frn"
        << "Cannot open file 0.bmp." << QByteArray() << false;
}

void EndToEndTest::jobs() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, outputName);
    QFETCH(QString, error);
    QFETCH(QByteArray, output);
    QFETCH(bool, outputExists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFrames(QDir(dir.path())));
    const CurrentDirectory inDir(dir.path());

    ShownErrors shown;
    TForm1 form(QStringLiteral("framerun-gui"), RecordingServices(shown));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.SpinEdit1()->setText(first);
    form.SpinEdit2()->setText(last);
    form.Edit1()->setText(outputName);

    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    QTRY_VERIFY(!form.JobRunning());
    QVERIFY(form.BitBtn1()->isEnabled());

    if (error.isEmpty()) {
        QCOMPARE(shown.texts, QStringList());
    } else {
        QCOMPARE(shown.texts, QStringList{error});
        QCOMPARE(shown.titles, QStringList{QStringLiteral("framerun-gui")});
    }
    const QString outputPath = QDir(dir.path()).filePath(outputName);
    QCOMPARE(QFile::exists(outputPath), outputExists);
    if (outputExists) {
        QCOMPARE(ReadAll(outputPath).toHex(' '), output.toHex(' '));
    }
}

void EndToEndTest::closingDuringJobKeepsWholeRecords() {
    constexpr int kFrames = 60;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int n = 0; n < kFrames; ++n) {
        QVERIFY(WriteFile(QDir(dir.path()).filePath(QString::number(10000 + n) + ".bmp"),
                          Bmp24(2, 2, {kRed, kRed, kRed, kRed})));
    }
    const CurrentDirectory inDir(dir.path());

    ShownErrors shown;
    TForm1 form(QStringLiteral("framerun-gui"), RecordingServices(shown));
    QVERIFY(StartJob(form, 10000 + kFrames - 1));
    form.close();
    QTRY_VERIFY(!form.isVisible());
    QVERIFY(!form.JobRunning());
    QCOMPARE(shown.texts, QStringList());

    // However far the job got, the file holds the header and whole records.
    const QByteArray bytes = ReadAll(QDir(dir.path()).filePath("out.frn"));
    QVERIFY(bytes.size() >= 4);
    QCOMPARE(bytes.left(4), Bytes({0x02, 0x00, 0x02, 0x00}));
    const QByteArray records = bytes.mid(4);
    QCOMPARE(records.size() % 3, 0);
    QVERIFY(records.size() / 3 <= kFrames);
    for (qsizetype i = 0; i < records.size(); i += 3) {
        QCOMPARE(records.mid(i, 3), Bytes({0x01, 12, 0x04}));
    }
}

void EndToEndTest::closingEndsWriteToFullFifo() {
    // 256 x 256 frames of red and white pixels in turn: every pixel is a run
    // of its own, so each record takes about 128 KiB, more than a pipe holds.
    constexpr int kSide = 256;
    constexpr int kFrames = 4;
    std::vector<std::uint32_t> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            pixels[static_cast<std::size_t>(y * kSide + x)] = (x + y) % 2 == 0 ? kRed : kWhite;
        }
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFramesAndFifo(QDir(dir.path()), Bmp24(kSide, kSide, pixels), kFrames));
    const QByteArray fifoPath = QFile::encodeName(QDir(dir.path()).filePath("out.frn"));
    // Tells how full the FIFO is; nothing is read from it while the job runs.
    const UniqueFd fifo(::open(fifoPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    QVERIFY(fifo.Valid());
    const int capacity = ::fcntl(fifo.Get(), F_GETPIPE_SZ);
    QVERIFY(capacity > 0);
    const CurrentDirectory inDir(dir.path());

    ShownErrors shown;
    TForm1 form(QStringLiteral("framerun-gui"), RecordingServices(shown));
    const DrainWhileRunning drain(form, fifo.Get());
    QVERIFY(StartJob(form, 10000 + kFrames - 1));

    // The job fills the FIFO, and its next write waits for room that never
    // comes.
    QTRY_VERIFY_WITH_TIMEOUT(Queued(fifo.Get()) >= capacity, kHangGuardMs);
    QVERIFY(form.JobRunning());

    // Closing gives up that write, and the window goes.
    form.close();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kHangGuardMs);
    QVERIFY(!form.JobRunning());
    QVERIFY(form.BitBtn1()->isEnabled());
    QCOMPARE(shown.texts, QStringList());

    // What the FIFO took starts with the header.
    char header[4] = {};
    QCOMPARE(::read(fifo.Get(), header, sizeof header), ssize_t{4});
    QCOMPARE(QByteArray(header, 4), Bytes({0x00, 0x01, 0x00, 0x01}));
}

void EndToEndTest::aFifoWhoseReaderQuitsEndsTheJob() {
    // Frames whose records fill the FIFO many times over.
    constexpr int kSide = 256;
    constexpr int kFrames = 40;
    std::vector<std::uint32_t> pixels(kSide * kSide);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 2 == 0 ? kRed : kWhite;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFramesAndFifo(QDir(dir.path()), Bmp24(kSide, kSide, pixels), kFrames));
    const QByteArray fifoPath = QFile::encodeName(QDir(dir.path()).filePath("out.frn"));
    UniqueFd fifo(::open(fifoPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    QVERIFY(fifo.Valid());
    const CurrentDirectory inDir(dir.path());

    ShownErrors shown;
    TForm1 form(QStringLiteral("framerun-gui"), RecordingServices(shown));
    QVERIFY(StartJob(form, 10000 + kFrames - 1));
    // The reader takes the header and goes, as `head -c 4` would.
    QTRY_VERIFY_WITH_TIMEOUT(Queued(fifo.Get()) >= 4, kHangGuardMs);
    char header[4] = {};
    QCOMPARE(::read(fifo.Get(), header, sizeof header), ssize_t{4});
    fifo = UniqueFd();
    // A window that held the FIFO's other end itself would wait for room
    // for ever.
    QTRY_VERIFY_WITH_TIMEOUT(!form.JobRunning(), kHangGuardMs);
    QCOMPARE(shown.texts, QStringList{QStringLiteral("I/O error 32.")});
    QVERIFY(form.BitBtn1()->isEnabled());
}

QTEST_MAIN(EndToEndTest)
#include "gui_end_to_end_test.moc"

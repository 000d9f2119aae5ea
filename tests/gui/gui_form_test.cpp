// TForm1: layout, focus, the Start button and its job, the error box, closing.
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/bit_btn.h"
#include "app/main_form.h"
#include "app/spin_edit.h"
#include "gui_test_support.h"

using framerun::gui::FormServices;
using framerun::gui::TForm1;
using framerun::gui::test::HeldJob;

namespace {

// Runs TForm1 windows under Qt Test and compares what they show and do with fixed expectations. A
// function ending in _data fills a table, and the test of the same name runs once per row on a new
// form. Tests that start a job pass their own job function in FormServices, and most also pass a
// showError that records title and text instead of opening a box. Job results reach the window
// through the event loop, so the tests wait for them with the QTRY macros before they check the
// state that follows.
const QString kTitle = QStringLiteral("framerun-gui");

// What the window asked to show in its error box.
struct ShownError {
    QString title;
    QString text;
};

// The showError function keeps a reference to errors, so the vector must outlive the form that
// holds these services. Callers declare job and errors before the form, which is therefore
// destroyed first.
FormServices HeldServices(HeldJob& job, std::vector<ShownError>& errors) {
    FormServices services;
    services.job = job.Function();
    services.showError = [&errors](QWidget*, const QString& title, const QString& text) {
        // Recording returns at once, where a modal box would hold up the test until someone closed
        // it.
        errors.push_back({title, text});
    };
    return services;
}

}  // namespace

// Qt Test calls the private slots in the order declared here, with initTestCase first. It finds a
// table by its name alone: the slot name plus _data.
class FormTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void windowPlacement();
    void progressBarInEmptyArea();
    void scrollBars_data();
    void scrollBars();
    void initialFocusAndTabOrder();
    void leavingFieldKeepsText_data();
    void leavingFieldKeepsText();
    void keysStartJob_data();
    void keysStartJob();
    void buttonDuringJob_data();
    void buttonDuringJob();
    void errorText_data();
    void errorText();
    void defaultErrorBox();
    void closeDuringJob();
};

void FormTest::initTestCase() {
    // A form that closes is usually the last window open. By default Qt would then ask the
    // application to quit while later tests still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
}

void FormTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("position");
    // For the captions, which are as large as their text, the size is not
    // fixed and the column is empty.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fontPixels");

    // QSize() is (-1, -1), which isValid() rejects, so the three caption rows take the branch in
    // layout() that measures the text.
    QTest::newRow("Label1") << "Label1" << QPoint(8, 14) << QSize() << "От" << 21;
    QTest::newRow("Label2") << "Label2" << QPoint(194, 17) << QSize() << "До" << 21;
    QTest::newRow("Label3") << "Label3" << QPoint(16, 56) << QSize() << "Имя:" << 21;
    QTest::newRow("BitBtn1") << "BitBtn1" << QPoint(8, 152) << QSize(129, 89) << "Начать" << 11;
    QTest::newRow("SpinEdit1") << "SpinEdit1" << QPoint(48, 17) << QSize(121, 22) << "10000" << 11;
    QTest::newRow("SpinEdit2") << "SpinEdit2" << QPoint(248, 17) << QSize(121, 22) << "10100" << 11;
    QTest::newRow("Edit1") << "Edit1" << QPoint(16, 88) << QSize(121, 21) << "" << 11;
}

void FormTest::layout() {
    QFETCH(QString, name);
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(QString, text);
    QFETCH(int, fontPixels);

    TForm1 form(kTitle);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The lookup goes by object name and searches nested children too, so it finds controls that
    // sit inside the scroll box. Renaming a control breaks its row.
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QVERIFY(control->isVisible());

    QString shown;
    // Reading the text depends on the kind of control. The spin edits have to pass the QLineEdit
    // cast, otherwise shown stays empty and differs from "10000" or "10100".
    if (auto* label = qobject_cast<QLabel*>(control)) {
        shown = label->text();
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        shown = button->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        shown = edit->text();
    }
    QCOMPARE(shown, text);

    // pixelSize() is -1 for a font set in points, so this also requires that the font was set in
    // pixels.
    QCOMPARE(control->font().pixelSize(), fontPixels);
    // QFontInfo names the family actually used after font matching, not the one asked for. That
    // family must cover Cyrillic, because the captions are in Russian.
    const QString family = QFontInfo(control->font()).family();
    QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic),
             qPrintable(family));

    QCOMPARE(control->pos(), position);
    if (size.isValid()) {
        QCOMPARE(control->size(), size);
    } else {
        // Sized to the text, so none of it is cut off.
        const QFontMetrics metrics(control->font());
        // Matching the size hint is not enough if the hint itself is too small, so the text is
        // also measured on its own in the control's font.
        QCOMPARE(control->size(), control->sizeHint());
        QVERIFY(control->width() >= metrics.horizontalAdvance(text));
        QVERIFY(control->height() >= metrics.height());
    }
}

void FormTest::windowPlacement() {
    TForm1 form(kTitle);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The title given to the constructor is for the error box. The window's caption stays "Form1"
    // whatever kTitle says.
    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(form.size(), QSize(framerun::gui::kClientWidth, framerun::gui::kClientHeight));
    // frameGeometry() includes the title bar and borders, so this is the outer corner of the
    // window, while size() above covers the inner area without them.
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(268, 171));
    QVERIFY(!form.JobProgress()->isVisible());
}

// The form is never shown here, so the constructor alone must have put the progress bar and the
// controls in their places.
void FormTest::progressBarInEmptyArea() {
    TForm1 form(kTitle);
    const QRect bar = form.JobProgress()->geometry();
    const QRect button = form.BitBtn1()->geometry();
    // Right of the button, within its height, clear of every control.
    QVERIFY(bar.left() > button.right());
    // QRect::bottom() is top + height - 1. With the button at y 152 and 89 high, the bar has to
    // stay within rows 152 to 240.
    QVERIFY(bar.top() >= button.top());
    QVERIFY(bar.bottom() <= button.bottom());
    for (QWidget* control :
         {static_cast<QWidget*>(form.BitBtn1()), static_cast<QWidget*>(form.SpinEdit1()),
          static_cast<QWidget*>(form.SpinEdit2()), static_cast<QWidget*>(form.Label1()),
          static_cast<QWidget*>(form.Label2()), static_cast<QWidget*>(form.Edit1()),
          static_cast<QWidget*>(form.Label3())}) {
        QVERIFY2(!bar.intersects(control->geometry()), qPrintable(control->objectName()));
    }
    // geometry() is relative to the parent, so the comparisons with the button mean something only
    // if both have the same parent.
    QCOMPARE(form.JobProgress()->parentWidget(), form.BitBtn1()->parentWidget());
}

void FormTest::scrollBars_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");

    QTest::newRow("designed size") << QSize(449, 275) << false << false;
    // The rightmost edge is that of SpinEdit2, 248 + 121 = 369, and the lowest is that of BitBtn1,
    // 152 + 89 = 241. This is the smallest size that needs no scroll bar.
    QTest::newRow("just the controls") << QSize(369, 241) << false << false;
    // A horizontal bar takes up height itself. 275 - 241 leaves 34 pixels for it, so it must not
    // bring up the vertical bar as well.
    QTest::newRow("too narrow") << QSize(300, 275) << true << false;
    // The reverse case: 200 is below 241, and 449 - 369 leaves 80 pixels of width for the vertical
    // bar.
    QTest::newRow("too low") << QSize(449, 200) << false << true;
    QTest::newRow("too small") << QSize(200, 100) << true << true;
}

void FormTest::scrollBars() {
    QFETCH(QSize, size);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);

    TForm1 form(kTitle);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(size);
    // Qt may lay out the scroll area some time after resize() returns, so the bars are polled
    // rather than checked once.
    QTRY_COMPARE(form.ScrollBox()->horizontalScrollBar()->isVisible(), horizontal);
    QTRY_COMPARE(form.ScrollBox()->verticalScrollBar()->isVisible(), vertical);
    // The controls keep their places.
    QCOMPARE(form.BitBtn1()->pos(), QPoint(8, 152));
}

void FormTest::initialFocusAndTabOrder() {
    TForm1 form(kTitle);
    form.show();
    // Keyboard focus belongs to the active window, so being exposed is not enough for the tests
    // that use focusWidget().
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.BitBtn1());

    // Focus starts on the button, the last stop in the order, so the first Tab wraps round to
    // SpinEdit1. Four presses make a full circle and leave the focus where the backward list
    // starts.
    const QList<QWidget*> forward = {form.SpinEdit1(), form.SpinEdit2(), form.Edit1(),
                                     form.BitBtn1()};
    for (QWidget* next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    const QList<QWidget*> backward = {form.Edit1(), form.SpinEdit2(), form.SpinEdit1(),
                                      form.BitBtn1()};
    for (QWidget* next : backward) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void FormTest::leavingFieldKeepsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("hex") << "$10" << 16;
    // Leading spaces are skipped but a trailing one spoils the number, so "12 " counts as 0 while
    // "  7" counts as 7.
    QTest::newRow("trailing space") << "12 " << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading spaces") << "  7" << 7;
}

void FormTest::leavingFieldKeepsText() {
    QFETCH(QString, text);
    QFETCH(int, value);

    TForm1 form(kTitle);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.SpinEdit1()->setFocus();
    QVERIFY(form.SpinEdit1()->hasFocus());
    form.SpinEdit1()->setText(text);
    QTest::keyClick(form.SpinEdit1(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.SpinEdit2());
    // Leaving the field must not rewrite its text: "$10" stays "$10" and does not become "16",
    // although Value() reads 16.
    QCOMPARE(form.SpinEdit1()->text(), text);
    QCOMPARE(form.SpinEdit1()->Value(), value);
}

void FormTest::keysStartJob_data() {
    QTest::addColumn<int>("key");
    // The column is declared as int and Qt Test checks the type of the data against it, so the
    // enum value is converted explicitly.
    QTest::newRow("Return") << int{Qt::Key_Return};
    QTest::newRow("keypad Enter") << int{Qt::Key_Enter};
    QTest::newRow("Space") << int{Qt::Key_Space};
}

void FormTest::keysStartJob() {
    QFETCH(int, key);

    HeldJob job;
    std::vector<ShownError> errors;
    TForm1 form(kTitle, HeldServices(job, errors));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.BitBtn1());

    // Right after start: the default numbers and an empty name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // The job may start after the key press has been handled, so its call is waited for before it
    // is read.
    QTRY_COMPARE(job.Calls().size(), std::size_t{1});
    const HeldJob::Call call = job.Calls().front();
    QCOMPARE(call.first, 10000);
    QCOMPARE(call.last, 10100);
    QCOMPARE(call.outputName, std::string());
    job.Release();
    // An enabled button marks the end of the job. Checking the errors before that could miss one
    // that is still on its way.
    QTRY_VERIFY(form.BitBtn1()->isEnabled());
    QVERIFY(errors.empty());
}

void FormTest::buttonDuringJob_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("success") << false;
    QTest::newRow("failure") << true;
}

void FormTest::buttonDuringJob() {
    QFETCH(bool, fails);

    HeldJob job;
    std::vector<ShownError> errors;
    TForm1 form(kTitle, HeldServices(job, errors));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // "$10" is hexadecimal 16 and "20" is decimal 20. The range includes both ends, 20 - 16 + 1 =
    // 5 frames, which fits the "frame 1 of 5" expected below.
    form.SpinEdit1()->setText("$10");
    form.SpinEdit2()->setText("20");
    form.Edit1()->setText("out файл.frn");

    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    // The click handler runs inside mouseClick, so the button, the focus and the bar are checked
    // without waiting. Only the progress text comes later.
    QVERIFY(!form.BitBtn1()->isEnabled());
    QVERIFY(!form.BitBtn1()->hasFocus());
    QVERIFY(form.JobRunning());
    QVERIFY(form.JobProgress()->isVisible());
    QTRY_COMPARE(form.JobProgress()->text(), QStringLiteral("frame 1 of 5"));

    // The window goes on working: a field can be edited, and another press
    // starts nothing.
    form.Edit1()->setFocus();
    QTest::keyClicks(form.Edit1(), "x");
    QCOMPARE(form.Edit1()->text(), QStringLiteral("out файл.frnx"));
    // A disabled button ignores mouse clicks, so the handler is called directly to show that it
    // also refuses a second start by itself.
    form.BitBtn1Click();
    QCOMPARE(job.Calls().size(), std::size_t{1});
    const HeldJob::Call call = job.Calls().front();
    QCOMPARE(call.first, 16);
    QCOMPARE(call.last, 20);
    // The name is the one from the moment of the start, without the "x" typed since. Edits during
    // a job must not reach it.
    QCOMPARE(QString::fromStdString(call.outputName), QStringLiteral("out файл.frn"));

    // A message makes the held job fail with that text, and nullopt lets it end normally.
    job.Release(fails ? std::optional<std::string>("Disk full") : std::nullopt);
    QTRY_VERIFY(!form.JobRunning());
    QVERIFY(form.BitBtn1()->isEnabled());
    // The focus was moved to Edit1 during the job, and the end of the job must not pull it back to
    // the button.
    QVERIFY(!form.BitBtn1()->hasFocus());
    QVERIFY(!form.JobProgress()->isVisible());
    QCOMPARE(errors.size(), std::size_t{fails ? 1u : 0u});

    // The button starts the next job.
    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    QTRY_COMPARE(job.Calls().size(), std::size_t{2});
}

void FormTest::errorText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("standardOnly");  // thrown as std::runtime_error
    QTest::addColumn<QString>("shown");

    // The rows fit one rule: a period is added when the last character has a code above that of
    // the period itself. The slash (0x2F) is just above the period (0x2E) and gets one, the hyphen
    // (0x2D) is just below and gets none. Empty text stays empty.
    QTest::newRow("missing frame")
        << "Cannot open file 10000.bmp" << false << "Cannot open file 10000.bmp.";
    QTest::newRow("ends in a digit") << "I/O error 7" << false << "I/O error 7.";
    QTest::newRow("ends in a period") << "System Error.  Code: 5.\nAccess is denied." << false
                                      << "System Error.  Code: 5.\nAccess is denied.";
    QTest::newRow("ends before the period") << "Failed!" << false << "Failed!";
    QTest::newRow("ends in a hyphen") << "a-" << false << "a-";
    QTest::newRow("ends in a slash") << "a/" << false << "a/.";
    QTest::newRow("empty") << "" << false << "";
    // An exception from the standard library must be reported in the same way as a
    // framerun::Exception.
    QTest::newRow("other exception") << "bad_alloc" << true << "bad_alloc.";
}

void FormTest::errorText() {
    QFETCH(QString, message);
    QFETCH(bool, standardOnly);
    QFETCH(QString, shown);

    std::vector<ShownError> errors;
    QWidget* shownOver = nullptr;
    FormServices services;
    services.job = [message, standardOnly](
                       std::int32_t, std::int32_t, const std::string&,
                       const framerun::job::JobOptions&) -> framerun::job::JobResult {
        if (standardOnly) {
            throw std::runtime_error(message.toStdString());
        }
        throw framerun::Exception(message.toStdString());
    };
    // The references are to errors and shownOver, both declared before the form, so they stay
    // valid after services has been moved into it.
    services.showError = [&](QWidget* parent, const QString& title, const QString& text) {
        shownOver = parent;
        errors.push_back({title, text});
    };
    TForm1 form(kTitle, std::move(services));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    QTRY_COMPARE(errors.size(), std::size_t{1});
    QCOMPARE(errors.front().title, kTitle);
    QCOMPARE(errors.front().text, shown);
    // The box belongs to the window that started the job, so the form must pass itself as the
    // parent.
    QCOMPARE(shownOver, &form);
    QVERIFY(form.BitBtn1()->isEnabled());
}

// showError is left unset here, so the form falls back on its own message box.
void FormTest::defaultErrorBox() {
    FormServices services;
    services.job = [](std::int32_t, std::int32_t, const std::string&,
                      const framerun::job::JobOptions&) -> framerun::job::JobResult {
        // The tags in the message show whether the box treats it as markup.
        throw framerun::EFOpenError("Cannot open file <b>10000</b>.bmp");
    };
    TForm1 form(kTitle, std::move(services));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The box waits for the user; this looks at it once it is up and closes
    // it with its OK button.
    bool seen = false;
    // The starting values differ from the ones expected below, so a property that was never read
    // from the box cannot pass by chance.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat format = Qt::AutoText;
    QString title;
    QString text;
    QTimer poll;
    poll.setInterval(10);
    // The timer has to run before the click, because the box may wait in an event loop of its own.
    // That loop delivers timer events too, so the poll still reaches the box.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The result is null as long as no modal message box is up, and the next tick, 10 ms
        // later, tries again.
        if (box == nullptr) {
            return;
        }
        // Stopping first keeps a later tick from handling the box twice. The properties are copied
        // before the click on OK, since the box may be gone after it.
        poll.stop();
        seen = true;
        icon = box->icon();
        buttons = box->standardButtons();
        modality = box->windowModality();
        format = box->textFormat();
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();

    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    QTRY_VERIFY(seen);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(modality, Qt::ApplicationModal);
    // With AutoText Qt would take the message for rich text and show 10000 in bold without its
    // tags. PlainText keeps the file name as written.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(title, kTitle);
    QCOMPARE(text, QStringLiteral("Cannot open file <b>10000</b>.bmp."));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(form.BitBtn1()->isEnabled());
}

void FormTest::closeDuringJob() {
    HeldJob job;
    std::vector<ShownError> errors;
    TForm1 form(kTitle, HeldServices(job, errors));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
    QTRY_COMPARE(job.Calls().size(), std::size_t{1});

    // The window waits for the job to end before it goes.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    // Neither Release() nor a second close() is called: the request to close must stop the job,
    // and the window then hides by itself once the job has ended.
    QTRY_VERIFY(!form.isVisible());
    QVERIFY(job.SawStop());
    QVERIFY(!form.JobRunning());
    // A job stopped by closing the window is not a failure, so no error is shown.
    QVERIFY(errors.empty());

    // Without a job, closing is immediate.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
}

// Creates the QApplication and runs the slots of FormTest. The .moc file is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(FormTest)
#include "gui_form_test.moc"

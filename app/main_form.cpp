#include "app/main_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/bit_btn.h"
#include "app/spin_edit.h"
#include "conversion/base/failures.h"

namespace framerun::gui {

using namespace job;
namespace {

// The progress bar moves in these steps, so frame counts beyond the range of
// int still fit.
constexpr int kProgressSteps = 1000;

// The area the controls cover: right edge of SpinEdit2, bottom of BitBtn1.
constexpr int kControlsWidth = 369;
constexpr int kControlsHeight = 241;

// "frame 5 of 101": the progress bar's text.
QString ProgressText(std::int64_t done, std::int64_t total) {
    return QStringLiteral("frame %1 of %2").arg(done).arg(total);
}

QLabel* MakeLabel(const QString& name, const QString& text, int left, int top, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(UiFont(kLabelFontPixels));
    // A caption is as large as its text.
    label->move(left, top);
    label->adjustSize();
    return label;
}

}  // namespace

QFont UiFont(int pixelSize) {
    // DejaVu Sans has Cyrillic letters; where it is missing, the font
    // matching picks another sans-serif face, and letters it lacks come from
    // faces that have them.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

TForm1::TForm1(const QString& applicationTitle, FormServices services, QWidget* parent)
    : QWidget(parent),
      applicationTitle_(applicationTitle),
      showError_(services.showError ? std::move(services.showError) : ErrorPresenter(ShowErrorBox)),
      runner_(services.job ? std::move(services.job) : JobRunner::ConversionJob()) {
    setWindowTitle(QStringLiteral("Form1"));
    setFont(UiFont(kFieldFontPixels));

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setFocusPolicy(Qt::NoFocus);
    ScrollBox->setWidgetResizable(true);
    auto* client = new QWidget(ScrollBox);
    client->setMinimumSize(kControlsWidth, kControlsHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox);

    Label1 = MakeLabel(QStringLiteral("Label1"), QStringLiteral("От"), 8, 14, client);
    Label2 = MakeLabel(QStringLiteral("Label2"), QStringLiteral("До"), 194, 17, client);
    Label3 = MakeLabel(QStringLiteral("Label3"), QStringLiteral("Имя:"), 16, 56, client);

    BitBtn1 = new TBitBtn(QStringLiteral("Начать"), client);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(8, 152, 129, 89);

    SpinEdit1 = new TSpinEdit(client);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setGeometry(48, 17, 121, 22);
    SpinEdit1->SetValue(10000);

    SpinEdit2 = new TSpinEdit(client);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    SpinEdit2->setGeometry(248, 17, 121, 22);
    SpinEdit2->SetValue(10100);

    Edit1 = new QLineEdit(client);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 88, 121, 21);

    // In the empty area right of the button, level with its middle, as wide
    // as the space up to the right edge of SpinEdit2.
    JobProgress = new QProgressBar(client);
    JobProgress->setObjectName(QStringLiteral("JobProgress"));
    JobProgress->setGeometry(145, 185, kControlsWidth - 145, 23);
    JobProgress->setRange(0, kProgressSteps);
    JobProgress->setAlignment(Qt::AlignCenter);
    JobProgress->setTextVisible(true);
    JobProgress->hide();

    ScrollBox->setWidget(client);

    setTabOrder(BitBtn1, SpinEdit1);
    setTabOrder(SpinEdit1, SpinEdit2);
    setTabOrder(SpinEdit2, Edit1);
    BitBtn1->setFocus();

    connect(BitBtn1, &TBitBtn::clicked, this, &TForm1::BitBtn1Click);
    connect(&runner_, &JobRunner::Progress, this, &TForm1::ShowProgress);
    connect(&runner_, &JobRunner::Finished, this, &TForm1::JobFinished);

    resize(kClientWidth, kClientHeight);
    move(kFormLeft, kFormTop);
}

TForm1::~TForm1() = default;

void TForm1::BitBtn1Click() {
    if (runner_.Running()) {
        return;
    }
    // The button gives up the focus and does not get it back afterwards.
    BitBtn1->clearFocus();
    BitBtn1->setEnabled(false);

    const std::int32_t first = SpinEdit1->Value();
    const std::int32_t last = SpinEdit2->Value();
    ShowProgress(0, FrameCount(first, last));
    JobProgress->show();
    try {
        runner_.Start(first, last, Edit1->text().toStdString());
    } catch (const std::exception& e) {
        JobFinished(true, QString::fromStdString(e.what()));
    }
}

void TForm1::ShowProgress(std::int64_t done, std::int64_t total) {
    const std::int64_t step = total > 0 ? done * kProgressSteps / total : 0;
    JobProgress->setValue(static_cast<int>(step));
    JobProgress->setFormat(ProgressText(done, total));
}

void TForm1::JobFinished(bool failed, const QString& message) {
    JobProgress->hide();
    BitBtn1->setEnabled(true);
    if (closeRequested_) {
        closeRequested_ = false;
        close();
        return;
    }
    if (failed) {
        showError_(this, applicationTitle_,
                   QString::fromStdString(DisplayMessage(message.toStdString())));
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (runner_.Running()) {
        closeRequested_ = true;
        runner_.RequestStop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace framerun::gui

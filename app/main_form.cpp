#include "app/main_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/bit_btn.h"
#include "app/failure_text.h"
#include "app/spin_edit.h"

namespace framerun::gui {

using job::FrameCount;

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

    scrollBox_ = new QScrollArea(this);
    scrollBox_->setObjectName(QStringLiteral("ScrollBox"));
    scrollBox_->setFrameShape(QFrame::NoFrame);
    scrollBox_->setFocusPolicy(Qt::NoFocus);
    scrollBox_->setWidgetResizable(true);
    auto* client = new QWidget(scrollBox_);
    client->setMinimumSize(kControlsWidth, kControlsHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollBox_);

    label1_ = MakeLabel(QStringLiteral("Label1"), QStringLiteral("От"), 8, 14, client);
    label2_ = MakeLabel(QStringLiteral("Label2"), QStringLiteral("До"), 194, 17, client);
    label3_ = MakeLabel(QStringLiteral("Label3"), QStringLiteral("Имя:"), 16, 56, client);

    bitBtn1_ = new TBitBtn(QStringLiteral("Начать"), client);
    bitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
    bitBtn1_->setGeometry(8, 152, 129, 89);

    spinEdit1_ = new TSpinEdit(client);
    spinEdit1_->setObjectName(QStringLiteral("SpinEdit1"));
    spinEdit1_->setGeometry(48, 17, 121, 22);
    spinEdit1_->SetValue(10000);

    spinEdit2_ = new TSpinEdit(client);
    spinEdit2_->setObjectName(QStringLiteral("SpinEdit2"));
    spinEdit2_->setGeometry(248, 17, 121, 22);
    spinEdit2_->SetValue(10100);

    edit1_ = new QLineEdit(client);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setGeometry(16, 88, 121, 21);

    // In the empty area right of the button, level with its middle, as wide
    // as the space up to the right edge of SpinEdit2.
    jobProgress_ = new QProgressBar(client);
    jobProgress_->setObjectName(QStringLiteral("JobProgress"));
    jobProgress_->setGeometry(145, 185, kControlsWidth - 145, 23);
    jobProgress_->setRange(0, kProgressSteps);
    jobProgress_->setAlignment(Qt::AlignCenter);
    jobProgress_->setTextVisible(true);

    scrollBox_->setWidget(client);
    UpdateControls();

    setTabOrder(bitBtn1_, spinEdit1_);
    setTabOrder(spinEdit1_, spinEdit2_);
    setTabOrder(spinEdit2_, edit1_);
    bitBtn1_->setFocus();

    connect(bitBtn1_, &TBitBtn::clicked, this, &TForm1::BitBtn1Click);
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
    // The button gives up the focus before it is disabled, so the focus
    // does not move on to the next control, and does not get it back
    // afterwards.
    bitBtn1_->clearFocus();

    const std::int32_t first = spinEdit1_->Value();
    const std::int32_t last = spinEdit2_->Value();
    ShowProgress(0, FrameCount(first, last));
    try {
        runner_.Start(first, last, edit1_->text().toStdString());
    } catch (...) {
        JobFinished(true, FailureText(std::current_exception()));
        return;
    }
    UpdateControls();
}

void TForm1::UpdateControls() {
    const bool running = runner_.Running();
    bitBtn1_->setEnabled(!running);
    jobProgress_->setVisible(running);
}

void TForm1::ShowProgress(std::int64_t done, std::int64_t total) {
    const std::int64_t step = total > 0 ? done * kProgressSteps / total : 0;
    jobProgress_->setValue(static_cast<int>(step));
    jobProgress_->setFormat(ProgressText(done, total));
}

void TForm1::JobFinished(bool failed, const QString& message) {
    UpdateControls();
    if (closeRequested_) {
        closeRequested_ = false;
        close();
        return;
    }
    if (failed) {
        showError_(this, applicationTitle_, message);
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

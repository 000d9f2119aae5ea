// TForm1: the program's one window. Two number fields for the first and the
// last frame, a field for the output name and the Start button, which runs a
// conversion job in the current directory.
// TForm1, BitBtn1, Edit1, SpinEdit1, ... are the form's own object names, kept as they are.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "app/error_box.h"
#include "app/job_runner.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;

namespace framerun::gui {

class TBitBtn;
class TSpinEdit;

// The window's client area and its place on the screen, in pixels at 96 dpi.
inline constexpr int kFormLeft = 268;
inline constexpr int kFormTop = 171;
inline constexpr int kClientWidth = 449;
inline constexpr int kClientHeight = 275;

// Pixel heights of the window's two fonts.
inline constexpr int kFieldFontPixels = 11;  // button, number and name fields
inline constexpr int kLabelFontPixels = 21;  // the three captions

// The window's sans-serif face, with Cyrillic letters, at the given pixel size.
QFont UiFont(int pixelSize);

// What the window uses beyond its own controls; empty members get the real
// thing (framerun::job::ConvertFrames, ShowErrorBox).
struct FormServices {
    JobRunner::JobFunction job;
    ErrorPresenter showError;
};

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // applicationTitle is the title of the window's error boxes.
    explicit TForm1(const QString& applicationTitle, FormServices services = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls.
    TBitBtn* BitBtn1() const { return bitBtn1_; }
    TSpinEdit* SpinEdit1() const { return spinEdit1_; }
    TSpinEdit* SpinEdit2() const { return spinEdit2_; }
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QLineEdit* Edit1() const { return edit1_; }
    QLabel* Label3() const { return label3_; }
    // Right of the Start button, shown only while a job runs.
    QProgressBar* JobProgress() const { return jobProgress_; }
    // Scrolls the controls when the window is smaller than the area they
    // cover.
    QScrollArea* ScrollBox() const { return scrollBox_; }

    // The Start button's click: disables it and starts a job with the two
    // numbers and the output name; the button is enabled again when the job
    // ends, successful or not.
    void BitBtn1Click();

    bool JobRunning() const { return runner_.Running(); }

  protected:
    // During a job, closing asks the job to stop after the frame in hand, or
    // at once when a write waits for the output to take bytes (a full pipe),
    // and closes the window once the output file is closed.
    void closeEvent(QCloseEvent* event) override;

  private:
    // The one place that decides which controls are enabled and shown, from
    // whether a job runs: during a job the Start button is disabled and the
    // progress bar shown, otherwise the reverse.
    void UpdateControls();
    void ShowProgress(std::int64_t done, std::int64_t total);
    void JobFinished(bool failed, const QString& message);

    // The controls, owned through their Qt parent.
    TBitBtn* bitBtn1_ = nullptr;
    TSpinEdit* spinEdit1_ = nullptr;
    TSpinEdit* spinEdit2_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QLabel* label3_ = nullptr;
    QProgressBar* jobProgress_ = nullptr;
    QScrollArea* scrollBox_ = nullptr;

    QString applicationTitle_;
    ErrorPresenter showError_;
    JobRunner runner_;
    bool closeRequested_ = false;
};

}  // namespace framerun::gui

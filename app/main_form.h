// TForm1: the program's one window. Two number fields for the first and the
// last frame, a field for the output name and the Start button, which runs a
// conversion job in the current directory.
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

    // The controls, owned through their Qt parent.
    TBitBtn* BitBtn1 = nullptr;
    TSpinEdit* SpinEdit1 = nullptr;
    TSpinEdit* SpinEdit2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label3 = nullptr;
    // Right of the Start button, shown only while a job runs.
    QProgressBar* JobProgress = nullptr;
    // Scrolls the controls when the window is smaller than the area they
    // cover.
    QScrollArea* ScrollBox = nullptr;

    // The Start button's click: disables it and starts a job with the two
    // numbers and the output name; the button is enabled again when the job
    // ends, successful or not.
    void BitBtn1Click();

    bool JobRunning() const { return runner_.Running(); }

  protected:
    // During a job, closing asks the job to stop after the frame in hand and
    // closes the window once the output file is closed.
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowProgress(std::int64_t done, std::int64_t total);
    void JobFinished(bool failed, const QString& message);

    QString applicationTitle_;
    ErrorPresenter showError_;
    JobRunner runner_;
    bool closeRequested_ = false;
};

}  // namespace framerun::gui

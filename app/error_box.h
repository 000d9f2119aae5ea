// The box a failed job is reported in.
#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace framerun::gui {

// Shows a failure to the user: title and text are final, parent is the
// window the box belongs to.
using ErrorPresenter =
    std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Makes box a critical message with the given title and plain text, a single
// OK button, modal to the whole program.
void SetUpErrorBox(QMessageBox& box, const QString& title, const QString& text);

// Shows such a box and waits until the user closes it.
void ShowErrorBox(QWidget* parent, const QString& title, const QString& text);

}  // namespace framerun::gui

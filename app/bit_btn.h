// TBitBtn: a push button that is pressed by the mouse, by Space, and by
// Enter while it has the keyboard focus, in any window.
#pragma once

#include <QPushButton>

class QKeyEvent;

namespace framerun::gui {

class TBitBtn : public QPushButton {
    Q_OBJECT

  public:
    explicit TBitBtn(const QString& text, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace framerun::gui

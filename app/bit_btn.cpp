#include "app/bit_btn.h"

#include <QKeyEvent>

namespace framerun::gui {

TBitBtn::TBitBtn(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void TBitBtn::keyPressEvent(QKeyEvent* event) {
    // QPushButton outside a dialog ignores Enter; here Enter presses it at
    // once, while Space keeps QPushButton's press-and-release. A held Enter
    // presses it once.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        mods == Qt::NoModifier) {
        if (isEnabled() && !event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace framerun::gui

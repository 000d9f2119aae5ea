#include "app/error_box.h"

#include <QMessageBox>

namespace framerun::gui {

void SetUpErrorBox(QMessageBox& box, const QString& title, const QString& text) {
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(title);
    // Messages name files, which may hold characters that look like markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
}

void ShowErrorBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(parent);
    SetUpErrorBox(box, title, text);
    box.exec();
}

}  // namespace framerun::gui

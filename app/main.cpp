// framerun-gui: the window that converts numbered BMP frames into one
// frame-run file.
#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <csignal>

#include "app/app_title.h"
#include "app/icon.h"
#include "app/main_form.h"

int main(int argc, char** argv) {
    // An output whose reader goes away (a FIFO) and a write past the
    // file-size limit fail the job with a message instead of killing the
    // window.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("framerun-gui"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(framerun::gui::DrawIcon())));

    framerun::gui::TForm1 Form1(
        framerun::gui::ApplicationTitle(QApplication::applicationFilePath()));
    Form1.show();
    QApplication::exec();
    return 0;
}

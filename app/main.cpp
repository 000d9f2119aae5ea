// framerun-gui: the window that converts numbered BMP frames into one
// frame-run file.
#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <csignal>
#include <iostream>
#include <string>

#include "app/app_title.h"
#include "app/error_box.h"
#include "app/icon.h"
#include "app/main_form.h"
#include "framerun/vector_targets.h"

int main(int argc, char** argv) {
    // An output whose reader goes away (a FIFO) and a write past the
    // file-size limit fail the job with a message instead of killing the
    // window.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("framerun-gui"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(framerun::gui::DrawIcon())));
    // A variable that names no vector target is a usage error, told where
    // the program was started from and in a box.
    if (const std::string problem = framerun::CapVectorTargets(); !problem.empty()) {
        std::cerr << "framerun-gui: " << problem << "\n";
        framerun::gui::ShowErrorBox(nullptr, QStringLiteral("framerun-gui"),
                                    QString::fromStdString(problem));
        return 2;
    }

    framerun::gui::TForm1 Form1(
        framerun::gui::ApplicationTitle(QApplication::applicationFilePath()));
    Form1.show();
    QApplication::exec();
    return 0;
}

// Writes the program's icon as a PNG file: framerun-gui-icon <output.png>.
#include <QImage>
#include <QString>
#include <cstdio>

#include "app/icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: framerun-gui-icon <output.png>\n");
        return 2;
    }
    if (!framerun::gui::DrawIcon().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "framerun-gui-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

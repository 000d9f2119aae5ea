// The application's title: shown as the title of its error boxes.
#pragma once

#include <QString>

namespace framerun::gui {

// The executable's file name without its folder and without everything from
// its first ".", with the first character unchanged and the others in lower
// case: "/usr/bin/framerun-gui" gives "framerun-gui", "/opt/Conv.Tool.bin"
// gives "Conv".
QString ApplicationTitle(const QString& executablePath);

}  // namespace framerun::gui

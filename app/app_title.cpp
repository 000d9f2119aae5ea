/*
 * Cuts the path down by plain string operations, so a file name that starts with a dot gives an
 * empty title.
 */
#include "app/app_title.h"

#include <QFileInfo>

namespace framerun::gui {

QString ApplicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

}  // namespace framerun::gui

// Start-up pieces: the application title and the icon.
#include <QSet>
#include <QTest>

#include "app/app_title.h"
#include "app/icon.h"

using framerun::gui::ApplicationTitle;

class AppTest : public QObject {
    Q_OBJECT

  private slots:
    void applicationTitle_data();
    void applicationTitle();
    void iconUsesPaletteColours();
};

// Qt Test calls applicationTitle() once for each row here, matching the columns to its QFETCH
// calls by name and type.
void AppTest::applicationTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("installed") << "/usr/bin/framerun-gui"
                               << "framerun-gui";
    QTest::newRow("no folder") << "framerun-gui"
                               << "framerun-gui";
    QTest::newRow("relative folder") << "./build/framerun-gui"
                                     << "framerun-gui";
    QTest::newRow("extension") << "/opt/Project1.exe"
                               << "Project1";
    // Only the characters after the first are lower-cased: CONVERT becomes Convert, while fRAME in
    // the next row keeps its small f.
    QTest::newRow("rest lower case") << "/opt/CONVERT.EXE"
                                     << "Convert";
    QTest::newRow("first character kept") << "/opt/fRAME"
                                          << "frame";
    QTest::newRow("cut at the first dot") << "/opt/Conv.Tool.bin"
                                          << "Conv";
    // The folder has to go before the cut at the first dot; cutting first would leave "/opt/v1"
    // and give "v1".
    QTest::newRow("dot in the folder") << "/opt/v1.2/Tool"
                                       << "Tool";
    QTest::newRow("cyrillic") << "/opt/КОНВЕРТЕР"
                              << "Конвертер";
    // Nothing precedes the first dot, so the title is empty.
    QTest::newRow("starts with a dot") << "/opt/.hidden"
                                       << "";
}

void AppTest::applicationTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
}

void AppTest::iconUsesPaletteColours() {
    const QImage icon = framerun::gui::DrawIcon();
    QCOMPARE(icon.size(), QSize(32, 32));

    QSet<QRgb> palette;
    for (int i = 0; i < 16; ++i) {
        palette.insert(framerun::gui::PaletteColour(i).rgb());
    }
    // A set drops duplicates, so 16 entries prove that no two palette indexes share a colour.
    QCOMPARE(palette.size(), 16);

    QSet<QRgb> used;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            // QRgb includes alpha, so a pixel must match a palette entry in opacity too.
            QVERIFY2(palette.contains(pixel),
                     qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            used.insert(pixel);
        }
    }
    // Every pixel was found in the 16-colour palette above, so 16 distinct values mean the icon
    // uses each palette colour at least once.
    QCOMPARE(used.size(), 16);
}

QTEST_MAIN(AppTest)
#include "gui_app_test.moc"

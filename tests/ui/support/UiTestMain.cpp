// View tests run in one fixed environment: a widget application on the
// offscreen platform (unless the caller picked another), UTC, the C locale,
// the DejaVu family, and settings in a temporary folder so that no test reads
// or writes the user's preferences.

#include "ScreenshotChecks.h"
#include "ssh/SSHService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    ::tzset();
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TarnelTests"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));
    QLocale::setDefault(QLocale::c());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    ::testing::InitGoogleTest(&argc, argv);
    // Every screenshot a view test takes is checked for clipped and faint
    // labels, unless the test's environment turns the checks off (views whose
    // findings are not mended yet).
    if (qgetenv("TARNEL_SCREENSHOT_CHECKS") != "off")
        setScreenshotFindingHandler([](const QString& finding) { ADD_FAILURE() << finding.toStdString(); });
    const int failed = RUN_ALL_TESTS();
    // A view that asked for a real SSH run (a detail view's daemon status)
    // may have left it under way when its test ended: it ends by itself
    // within seconds, and a run cut off by the program's exit would be
    // reported as leaked.
    QElapsedTimer waited;
    waited.start();
    while (SSHService::runsUnderWay() > 0 && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return failed;
}

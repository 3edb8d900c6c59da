// The tray icon on a real display (run under xvfb-run) with a stand-in
// StatusNotifierWatcher on the test session bus: the icon registers as a
// status notifier item, the host's Activate opens the panel, and the icon
// follows the "Show menu bar icon" setting.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TarnelApp.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TrayController.h"
#include "ui/shell/ViewFactory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

} // namespace

TEST(TrayRegistration, IconRegistersAndActivateOpensThePanel)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session";
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display (xvfb-run)";

    QProcess watcher;
    watcher.start(QStringLiteral(TARNEL_WATCHER_PATH), {});
    ASSERT_TRUE(watcher.waitForReadyRead(10000)) << watcher.readAllStandardError().toStdString();
    ASSERT_TRUE(watcher.readAllStandardOutput().contains("ready"));

    FixtureModel fixture;
    fixture.populate();
    SystemColorScheme scheme(false);
    TarnelThemeRoot root(fixture.model(), &scheme);
    TrayController tray(fixture.model());
    ASSERT_TRUE(TrayController::isAvailable());
    tray.show();
    EXPECT_TRUE(tray.isVisible());

    QDBusInterface watcherInterface(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"));
    QString item;
    ASSERT_TRUE(waitFor([&] {
        const QStringList items = watcherInterface.property("RegisteredStatusNotifierItems").toStringList();
        item = items.isEmpty() ? QString() : items.first();
        return !item.isEmpty();
    }));

    QDBusMessage activate = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 640 << 12;
    QDBusConnection::sessionBus().asyncCall(activate);
    ASSERT_TRUE(waitFor([&] { return tray.panel() && tray.panel()->isVisible(); }));
    const QRect panel = tray.panel()->frameGeometry();
    EXPECT_EQ(tray.panel()->width(), 280);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(panel)) << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    saveScreenshots(fixture.model(), tray.panel(), QStringLiteral("tray-panel"), QStringLiteral("opened-by-activate"));

    tray.panel()->close();
    watcher.terminate();
    watcher.waitForFinished(5000);
}

TEST(TrayRegistration, TheIconFollowsTheSettingAndKeepsTheProgramRunning)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display (xvfb-run)";
    QProcess watcher;
    watcher.start(QStringLiteral(TARNEL_WATCHER_PATH), {});
    ASSERT_TRUE(watcher.waitForReadyRead(10000)) << watcher.readAllStandardError().toStdString();

    FixtureModel fixture;
    ViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    app.start();
    ASSERT_TRUE(waitFor([&] { return app.tray()->isVisible(); }));
    // Running in the background with the icon shown: closing only hides.
    EXPECT_TRUE(app.closingHidesWindow());

    AppSettings settings = fixture.model().settings();
    settings.showMenuBarIcon = false;
    fixture.model().setSettings(settings);
    EXPECT_FALSE(app.tray()->isVisible());
    EXPECT_FALSE(app.closingHidesWindow());

    settings.showMenuBarIcon = true;
    settings.runInBackground = false;
    fixture.model().setSettings(settings);
    EXPECT_TRUE(app.tray()->isVisible());
    EXPECT_FALSE(app.closingHidesWindow());
    app.mainWindow()->hide();
    watcher.terminate();
    watcher.waitForFinished(5000);
}

// The tray icon on a real display (run under xvfb-run) with a stand-in
// StatusNotifierWatcher on the test session bus: the icon registers as a
// status notifier item, the host's Activate opens the panel, and the icon
// follows the "Show menu bar icon" setting; an explicit quit ends the program.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TarnelApp.h"
#include "ui/shell/TarnelThemeRoot.h"
#include "ui/shell/TrayController.h"
#include "ui/shell/ViewFactory.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QMenu>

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

bool watcherRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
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

// The panel's D-Bus tray goes away and comes back (it restarts): the icon
// registers again, and a close while it is away does not hide the window.
TEST(TrayRegistration, TheIconComesBackWithTheTray)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display (xvfb-run)";
    QProcess watcher;
    watcher.start(QStringLiteral(TARNEL_WATCHER_PATH), {});
    ASSERT_TRUE(watcher.waitForReadyRead(10000)) << watcher.readAllStandardError().toStdString();

    FixtureModel fixture;
    AppSettings settings = fixture.model().settings();
    settings.runInBackground = true;
    settings.showMenuBarIcon = true;
    fixture.model().setSettings(settings);
    ViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    QSignalSpy quit(&app, &TarnelApp::quitRequested);
    app.start();
    QDBusInterface watcherInterface(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"));
    const auto registered = [&] { return !watcherInterface.property("RegisteredStatusNotifierItems").toStringList().isEmpty(); };
    ASSERT_TRUE(waitFor(registered));
    EXPECT_TRUE(app.closingHidesWindow());

    watcher.terminate();
    ASSERT_TRUE(watcher.waitForFinished(5000));
    ASSERT_TRUE(waitFor([] { return !watcherRuns(); }));
    EXPECT_FALSE(app.closingHidesWindow());
    app.mainWindow()->close();
    EXPECT_EQ(quit.count(), 1);
    app.showMainWindow();

    watcher.start(QStringLiteral(TARNEL_WATCHER_PATH), {});
    ASSERT_TRUE(watcher.waitForReadyRead(10000)) << watcher.readAllStandardError().toStdString();
    EXPECT_TRUE(waitFor(registered));
    EXPECT_TRUE(app.closingHidesWindow());
    app.mainWindow()->close();
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_EQ(quit.count(), 1);
    watcher.terminate();
    watcher.waitForFinished(5000);
}

// Menu, shortcut, tray and termination all end the event loop through a real
// QCoreApplication::quit(), whether the window is open or hidden and whether
// the icon shows; closing the window still only hides it.
TEST(TrayRegistration, AnExplicitQuitEndsTheProgramWindowOpenOrNot)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display (xvfb-run)";
    QProcess watcher;
    watcher.start(QStringLiteral(TARNEL_WATCHER_PATH), {});
    ASSERT_TRUE(watcher.waitForReadyRead(10000)) << watcher.readAllStandardError().toStdString();

    enum class Path { menu, shortcut, tray, signal };
    const struct {
        Path path;
        bool trayShown;
        bool windowShown;
        const char* name;
    } cases[] = {
        { Path::menu, true, true, "menu, icon, window open" },
        { Path::shortcut, true, true, "shortcut, icon, window open" },
        { Path::tray, true, true, "tray, window open" },
        { Path::tray, true, false, "tray, window hidden" },
        { Path::signal, true, true, "termination, icon, window open" },
        { Path::menu, false, true, "menu, no icon" },
        { Path::signal, false, false, "termination, no icon, window hidden" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureModel fixture;
        AppSettings settings = fixture.model().settings();
        settings.runInBackground = true;
        settings.showMenuBarIcon = c.trayShown;
        fixture.model().setSettings(settings);
        ViewFactory factory;
        TarnelApp app(fixture.model(), factory, true);
        // As the program wires it.
        QObject::connect(&app, &TarnelApp::quitRequested, &fixture.model(),
            [&fixture] { TarnelApp::quitProgram(fixture.model()); }, Qt::QueuedConnection);
        app.start();
        ASSERT_TRUE(waitFor([&] { return app.mainWindow()->isVisible() && app.tray()->isVisible() == c.trayShown; }));
        if (c.trayShown) {
            // Closing the window only hides it while the icon shows.
            app.mainWindow()->close();
            EXPECT_FALSE(app.mainWindow()->isVisible());
            EXPECT_FALSE(fixture.model().isQuitting());
            if (c.windowShown)
                app.showMainWindow();
        } else if (!c.windowShown) {
            app.mainWindow()->hide();
        }
        ASSERT_TRUE(waitFor([&] { return app.mainWindow()->isVisible() == c.windowShown; }));

        QTimer::singleShot(0, &app, [&] {
            switch (c.path) {
            case Path::menu:
                app.mainWindow()->findChild<QAction*>(QStringLiteral("quitAction"))->trigger();
                break;
            case Path::shortcut:
                QApplication::setActiveWindow(app.mainWindow());
                QTest::keySequence(app.mainWindow(), QKeySequence::Quit);
                break;
            case Path::tray:
                for (QAction* action : app.tray()->contextMenu()->actions())
                    if (action->text() == QLatin1String("Quit"))
                        action->trigger();
                break;
            case Path::signal:
                TarnelApp::quitProgram(fixture.model());
                break;
            }
        });
        // A quit that is cancelled leaves the loop running: end it with a mark.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        stuck.start(5000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(fixture.model().isQuitting());
        EXPECT_FALSE(app.mainWindow()->isVisible());
    }
    watcher.terminate();
    watcher.waitForFinished(5000);
}

#ifdef TARNEL_TRAY_MANAGER_PATH
// At login the program may start before the panel and its XEmbed tray: the
// icon docks once the tray comes up, and again when it comes back; closing the
// window hides it only while a tray is there to bring it back. Run in a process
// of its own with no StatusNotifierWatcher, so that Qt picks the X11 icon.
TEST(TrayXEmbed, ATrayThatComesLaterGetsTheIcon)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display (xvfb-run)";
    ASSERT_FALSE(watcherRuns());

    FixtureModel fixture;
    AppSettings settings = fixture.model().settings();
    settings.runInBackground = true;
    settings.showMenuBarIcon = true;
    fixture.model().setSettings(settings);
    ViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    QSignalSpy quit(&app, &TarnelApp::quitRequested);
    app.start();
    ASSERT_TRUE(waitFor([&] { return app.mainWindow()->isVisible(); }));

    // No tray yet: closing the window quits rather than hiding it for good.
    EXPECT_FALSE(app.closingHidesWindow());
    app.mainWindow()->close();
    EXPECT_EQ(quit.count(), 1);
    app.showMainWindow();

    for (const char* round : { "tray comes up", "tray comes back" }) {
        SCOPED_TRACE(round);
        const int quits = quit.count();
        QProcess tray;
        tray.start(QStringLiteral(TARNEL_TRAY_MANAGER_PATH), {});
        ASSERT_TRUE(tray.waitForReadyRead(10000)) << tray.readAllStandardError().toStdString();
        QByteArray said = tray.readAllStandardOutput();
        ASSERT_TRUE(said.startsWith("ready"));
        EXPECT_TRUE(waitFor([&] {
            said += tray.readAllStandardOutput();
            return said.contains("dock ");
        })) << said.toStdString();
        EXPECT_TRUE(waitFor([&] { return app.closingHidesWindow(); }));
        app.mainWindow()->close();
        EXPECT_FALSE(app.mainWindow()->isVisible());
        EXPECT_EQ(quit.count(), quits);
        app.showMainWindow();

        // The tray goes away: the next close is judged then.
        tray.terminate();
        ASSERT_TRUE(tray.waitForFinished(5000));
        EXPECT_TRUE(waitFor([&] { return !app.closingHidesWindow(); }));
        app.mainWindow()->close();
        EXPECT_EQ(quit.count(), quits + 1);
        app.showMainWindow();
    }
    app.mainWindow()->hide();
}
#endif

// The application: test mode, start-up steps that run once per process,
// closing, the updater's menu item and pane, and one instance per data
// folder with the hand-over to a relaunched copy and a failure to take the
// lock reported (with the built program).

#include "FixtureModel.h"
#include "Screenshots.h"
#include "UpdaterFixture.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/settings/UpdatesPane.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/TarnelApp.h"
#include "ui/shell/TrayController.h"
#include "ui/shell/ViewFactory.h"
#include "update/Relaunch.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// These tests work at two levels. Some build a TarnelApp over a FixtureModel in this process and
// read its windows, counters and signals. Others launch the built program with QProcess in a
// temporary XDG_DATA_HOME and judge it from outside, by its exit status, its error output and the
// files under "Tarnel". waitFor joins the two: it polls a condition while running the event loop,
// because start-up steps and child processes finish in their own time. A process test gives the
// program time or waits for evidence that it has reached a point before ending it, then checks
// what it left behind.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < milliseconds) {
        // No exec() loop runs during a test, so queued work moves on only when events are
        // processed here; the short sleep keeps the polling from taking a whole core.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Asked again after the loop, so a condition met by the last round of events counts even when
    // the time is up. The condition runs at least twice and must have no side effects.
    return condition();
}

QProcessEnvironment programEnvironment(const QString& dataHome)
{
    // The child keeps the rest of our environment, such as its search paths. The offscreen
    // platform lets it start without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace

TEST(Entry, TestModeArgument)
{
    // The flag counts in first place as well as after the program name, but must match the whole
    // argument: "--uitesting=1" is refused.
    EXPECT_TRUE(TarnelApp::isTestingArguments({ QStringLiteral("tarnel"), QStringLiteral("--uitesting") }));
    EXPECT_TRUE(TarnelApp::isTestingArguments({ QStringLiteral("--uitesting") }));
    EXPECT_FALSE(TarnelApp::isTestingArguments({ QStringLiteral("tarnel"), QStringLiteral("--uitesting=1") }));
    EXPECT_FALSE(TarnelApp::isTestingArguments({ QStringLiteral("tarnel") }));
}

TEST(Entry, StartUpStepsRunOncePerProcess)
{
    FixtureModel fixture;
    fixture.populate();
    TarnelViewFactory factory; // the program's: the real settings window
    UpdaterFixture feed;
    // Declared before the app and so destroyed after it: the app is given a bare pointer and does
    // not own the updater.
    const std::unique_ptr<Updater> updater = feed.makeUpdater(std::nullopt);
    TarnelApp app(fixture.model(), factory, false);
    app.setUpdater(updater.get());
    app.start();
    // The steps may end after start() has returned, so the count is awaited; the checks below
    // depend on it.
    ASSERT_TRUE(waitFor([&] { return app.startUpRuns() == 1; }));
    EXPECT_TRUE(fixture.model().isMonitoring());
    EXPECT_TRUE(app.mainWindow()->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"))->isVisible());
    app.showSettings();
    ASSERT_TRUE(app.settingsWindow());
    // With an updater set the pane has its body; TestModeStartsNothing, which sets none, looks for
    // the unavailable label instead.
    EXPECT_NE(app.settingsWindow()->findChild<UpdatesPane*>()->body(), nullptr);
    app.settingsWindow()->close();

    // Pause, hide, show: still paused.
    fixture.model().stopMonitoring();
    app.mainWindow()->hide();
    app.showMainWindow();
    settleEvents();
    // A second run of the steps would show in one of these two checks, as monitoring switched back
    // on or as a count of 2.
    EXPECT_FALSE(fixture.model().isMonitoring());
    EXPECT_EQ(app.startUpRuns(), 1);
    app.mainWindow()->hide();
}

TEST(Entry, TestModeStartsNothing)
{
    FixtureModel fixture;
    TarnelViewFactory factory; // the program's: the real settings window
    TarnelApp app(fixture.model(), factory, true);
    app.start();
    settleEvents();
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.startUpRuns(), 0);
    EXPECT_FALSE(fixture.model().isMonitoring());
    EXPECT_FALSE(app.mainWindow()->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"))->isVisible());

    // Without a tray, closing the window quits.
    ASSERT_FALSE(TrayController::isAvailable());
    // This holds only without a tray, which is why its absence is asserted first.
    EXPECT_FALSE(app.closingHidesWindow());
    // The spy counts from the moment it is attached, so it has to exist before the window closes.
    QSignalSpy quit(&app, &TarnelApp::quitRequested);
    app.mainWindow()->close();
    EXPECT_EQ(quit.count(), 1);

    // The quit request is just a signal here: the app object lives on and can still open its
    // settings window.
    app.showSettings();
    ASSERT_TRUE(app.settingsWindow());
    EXPECT_TRUE(app.settingsWindow()->isVisible());
    EXPECT_NE(app.settingsWindow()->findChild<UpdatesPane*>()->unavailableLabel(), nullptr);
    saveScreenshots(fixture.model(), app.settingsWindow(), QStringLiteral("settings-window"), QStringLiteral("scaffold"));
}

TEST(Entry, ASecondStartOnTheSameDataFolderExits)
{
    QTemporaryDir dataHome;
    QProcess first;
    first.setProcessEnvironment(programEnvironment(dataHome.path()));
    first.start(QStringLiteral(TARNEL_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = dataHome.filePath(QStringLiteral("Tarnel/tarnel.lock"));
    // The lock file shows that the first process has claimed the folder. Without this wait the
    // second could get there first, and the roles would be swapped.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(lock); }, 20000)) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(programEnvironment(dataHome.path()));
    second.start(QStringLiteral(TARNEL_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // Giving way to a running instance counts as success, unlike the unusable folder below, which
    // must give a non-zero code.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(20000));
    // terminate() sends SIGTERM on Unix. A normal exit means the program caught it and left in
    // order, which is also how the lock file gets removed.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// The history store's connections stay open to the end of the process: the
// quit itself must fold the write-ahead log into the database.
TEST(Entry, QuittingLeavesTheHistoryLogEmpty)
{
    QTemporaryDir dataHome;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(dataHome.path()));
    program.start(QStringLiteral(TARNEL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const QString log = dataHome.filePath(QStringLiteral("Tarnel/history.db-wal"));
    // The database is made and migrated at start, through the log.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(log).size() > 0; }, 20000)) << program.readAllStandardError().toStdString();
    QThread::msleep(500);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Passes whether the log was emptied or deleted, as QFileInfo gives size 0 for a missing file.
    EXPECT_EQ(QFileInfo(log).size(), 0) << "left beside the database";
}

TEST(Entry, AnUnusableDataFolderIsReportedNotTakenForARunningInstance)
{
    QTemporaryDir dataHome;
    // A file where the data folder belongs: no lock can be taken.
    QFile blocker(dataHome.filePath(QStringLiteral("Tarnel")));
    // Opening for writing creates the empty file, so a folder of the same name cannot be made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess program;
    program.setProcessEnvironment(programEnvironment(dataHome.path()));
    program.start(QStringLiteral(TARNEL_PROGRAM), {});
    // Nothing terminates this process: it has to give up by itself.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QString printed = QString::fromUtf8(program.readAllStandardError());
    // The message must name the folder, so that the user can tell what is in the way.
    EXPECT_TRUE(printed.contains(dataHome.filePath(QStringLiteral("Tarnel")))) << printed.toStdString();
}

TEST(Entry, TestModeLeavesTheDataFolderAlone)
{
    QTemporaryDir dataHome;
    ASSERT_TRUE(QDir(dataHome.path()).mkpath(QStringLiteral("Tarnel")));
    QProcess program;
    program.setProcessEnvironment(programEnvironment(dataHome.path()));
    program.start(QStringLiteral(TARNEL_PROGRAM), { QStringLiteral("--uitesting") });
    ASSERT_TRUE(program.waitForStarted());
    // Nothing is expected to happen, so there is no condition to wait for; the program simply gets
    // time in which it could have written something.
    QThread::msleep(1500);
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(QDir(dataHome.filePath(QStringLiteral("Tarnel"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
}

TEST(Entry, WithoutAFeedThereIsNoUpdateItem)
{
    FixtureModel fixture;
    ViewFactory factory;
    TarnelApp app(fixture.model(), factory, false);
    app.setUpdater(nullptr);
    // The action exists even without an updater, as the lookup is dereferenced; it is merely
    // hidden.
    EXPECT_FALSE(app.mainWindow()->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"))->isVisible());
    EXPECT_EQ(app.updateDialogs(), nullptr);
}

TEST(Entry, ARelaunchedCopyWaitsForTheLock)
{
    QTemporaryDir dataHome;
    // The quitting process: it holds the data folder until it is gone.
    SingleInstance::Claim claim = SingleInstance::claim(dataHome.filePath(QStringLiteral("Tarnel")));
    ASSERT_EQ(claim.outcome, SingleInstance::Outcome::claimed) << claim.message.toStdString();
    // The test process itself plays the predecessor, so it decides when the lock is released.
    std::unique_ptr<SingleInstance> predecessor = std::move(claim.instance);
    QSignalSpy raised(predecessor.get(), &SingleInstance::raiseRequested);

    QProcess successor;
    QProcessEnvironment environment = programEnvironment(dataHome.path());
    // This variable is what sets the start apart from an ordinary second one, which would exit at
    // once with code 0.
    environment.insert(QLatin1String(relaunch::handOverVariable), QStringLiteral("1"));
    successor.setProcessEnvironment(environment);
    successor.start(QStringLiteral(TARNEL_PROGRAM), {});
    ASSERT_TRUE(successor.waitForStarted());
    // It neither asks us to come forward nor gives up while we hold the lock.
    QTest::qWait(300);
    // qWait runs our event loop, unlike a plain sleep, so a request from the successor could have
    // been delivered and counted.
    EXPECT_EQ(raised.count(), 0);
    EXPECT_EQ(successor.state(), QProcess::Running);

    // Destroying the instance gives up the claim and lets the successor go on.
    predecessor.reset();
    const QString lock = dataHome.filePath(QStringLiteral("Tarnel/tarnel.lock"));
    // The first line of the lock file is read as the holder's process id. A file that is missing
    // or not yet filled gives 0, which matches no running process, so the wait simply continues.
    const auto lockHolder = [&] {
        QFile file(lock);
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
    };
    EXPECT_TRUE(waitFor([&] { return lockHolder() == successor.processId(); }, 20000))
        << successor.readAllStandardError().toStdString();
    // It may not have its signal handlers yet: only its end matters here.
    successor.terminate();
    // The kill is a fallback, so that no child outlives the test and its temporary folder.
    if (!successor.waitForFinished(20000)) {
        successor.kill();
        successor.waitForFinished(5000);
    }
}

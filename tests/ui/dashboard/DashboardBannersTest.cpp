// The summary strip and the banners on the dashboard: counts that follow
// polls and alerts, the offline banner above the daemon banner, the daemon
// banner's texts, its run (started from the event loop, its progress, its
// failures kept until the next run).

#include "DashboardTestKit.h"
#include "ModelTestAccess.h"
#include "ScreenshotChecks.h"
#include "support/RunTask.h"
#include "ui/shell/BusyIndicator.h"
#include "ui/dashboard/DaemonUpgradeRunner.h"
#include "ui/dashboard/DashboardBanners.h"
#include "ui/dashboard/SummaryStrip.h"
#include "ui/shell/AnimationClock.h"

#include <QCoroFuture>
#include <QPromise>
#include <QPushButton>
#include <QToolTip>

namespace {

// A stand-in for the model's update of all daemons: it reports (0, n) ...
// (n, n) as the model does, waiting at each server for the test to let it
// go on, logs a failure for the servers listed, and returns the counts.
struct ScriptedRun {
    QList<QString> names;
    QSet<QString> failing;
    QList<std::shared_ptr<QPromise<void>>> gates;
    int calls = 0;

    void open(int server)
    {
        gates[server]->finish();
        settleEvents();
    }
};

QCoro::Task<DaemonUpgradeCounts> scriptedRun(AppViewModel& model, DaemonUpgradeLog log, std::shared_ptr<ScriptedRun> script)
{
    ++script->calls;
    const int total = int(script->names.size());
    DaemonUpgradeCounts outcome;
    for (int i = 0; i < total; ++i) {
        AppViewModelTestAccess::setDaemonBulkUpgrade(model, AppViewModel::BulkUpgrade { i, total });
        log(QStringLiteral("Upgrading ") + script->names[i] + QStringLiteral("..."));
        co_await script->gates[i]->future();
        if (script->failing.contains(script->names[i])) {
            log(QStringLiteral("  ") + script->names[i] + QStringLiteral(": FAILED — sudo: a password is required"));
            ++outcome.failed;
        } else {
            log(QStringLiteral("  ") + script->names[i] + QStringLiteral(": OK"));
            ++outcome.succeeded;
        }
    }
    AppViewModelTestAccess::setDaemonBulkUpgrade(model, AppViewModel::BulkUpgrade { total, total });
    AppViewModelTestAccess::setDaemonBulkUpgrade(model, std::nullopt);
    co_return outcome;
}

std::shared_ptr<ScriptedRun> script(QStringList names, QSet<QString> failing)
{
    auto run = std::make_shared<ScriptedRun>();
    run->names = std::move(names);
    run->failing = std::move(failing);
    for (int i = 0; i < run->names.size(); ++i) {
        run->gates.append(std::make_shared<QPromise<void>>());
        run->gates.last()->start();
    }
    return run;
}

void outdate(AppViewModel& model, const Server& server, const QDateTime& now)
{
    AppViewModelTestAccess::setDaemonStatus(model, server.id, DalvernStatus::installed(QStringLiteral("7"), now));
}

} // namespace

TEST_F(DashboardTest, StripFollowsPollsAndAlerts)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();
    SummaryStrip* strip = view.summaryStrip();
    // 12 servers; 2 with a connection error; the never-polled one is neither.
    EXPECT_EQ(strip->counts().servers, 12);
    EXPECT_EQ(strip->counts().errors, 2);
    EXPECT_EQ(strip->counts().online, 9);
    EXPECT_EQ(strip->badgeText(), QString::number(model().unreadAlertCount()));
    ASSERT_TRUE(strip->badgeRect().isValid());

    // The badge is red: its bell in the look's red.
    const QRectF badge = strip->badgeRect();
    bool red = false;
    for (int x = int(badge.left()); x < int(badge.left() + 30); ++x)
        red = red || closeColor(renderedPixel(strip, QPoint(x, int(badge.center().y()))), TarnelThemeRoot::current().color(ThemeColor::red), 8);
    EXPECT_TRUE(red);
    // Its count reads on the pale red in every look.
    for (const Look look : allLooks()) {
        showInLook(model(), look);
        const QImage shot = strip->grab().toImage();
        const QRect count = badge.toRect().adjusted(28, 4, -6, -4);
        EXPECT_GE(measuredContrast(shot, count), 4.5) << lookName(look).toStdString();
    }
    showInLook(model(), Look::light);

    // Both failing servers recover: the errors tile goes.
    fixture.poll(fleet.errorWithOlderSample, CannedFleet::output(10, 10));
    fixture.poll(fleet.unreachable, CannedFleet::output(10, 10));
    settleEvents();
    EXPECT_EQ(strip->counts().errors, 0);
    EXPECT_EQ(strip->tiles().size(), 2);
    model().markAllAlertsRead();
    settleEvents();
    EXPECT_EQ(strip->badgeText(), std::nullopt);
}

TEST_F(DashboardTest, OfflineAboveTheDaemonBanner)
{
    const StandardFleet fleet = fixture.populate();
    DashboardView& view = show();
    OfflineBanner* offline = view.offlineBanner();
    DaemonUpdateBanner* daemon = view.daemonBanner();
    EXPECT_FALSE(offline->isVisible());
    ASSERT_TRUE(daemon->isVisible());
    EXPECT_EQ(daemon->message()->text(), QStringLiteral("1 server is running an older daemon."));
    EXPECT_EQ(daemon->button()->text(), QStringLiteral("Update"));
    EXPECT_TRUE(daemon->button()->isVisible());
    EXPECT_FALSE(daemon->busyIndicator()->isVisible());

    AppViewModelTestAccess::setNetworkAvailable(model(), false);
    outdate(model(), fleet.healthy, fixture.clock().wallNow());
    settleEvents();
    ASSERT_TRUE(offline->isVisible());
    EXPECT_EQ(offline->message()->text(),
        QStringLiteral("No network — polling paused. Stats will resume when connectivity returns."));
    EXPECT_LT(offline->mapTo(&view, QPoint(0, 0)).y(), daemon->mapTo(&view, QPoint(0, 0)).y());
    EXPECT_EQ(daemon->message()->text(), QStringLiteral("2 servers are running an older daemon."));
    EXPECT_EQ(daemon->button()->text(), QStringLiteral("Update All"));
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("offline-outdated"));

    // Neither a status other than installed nor a server without one counts.
    AppViewModelTestAccess::setDaemonStatus(model(), fleet.healthy.id, DalvernStatus::unknown());
    AppViewModelTestAccess::setDaemonStatus(model(), fleet.outdatedDaemon.id, DalvernStatus::notInstalled());
    AppViewModelTestAccess::setNetworkAvailable(model(), true);
    settleEvents();
    EXPECT_FALSE(offline->isVisible());
    EXPECT_FALSE(daemon->isVisible());
}

TEST_F(DashboardTest, DaemonRunShowsProgressThenItsFailures)
{
    const StandardFleet fleet = fixture.populate();
    outdate(model(), fleet.healthy, fixture.clock().wallNow());
    outdate(model(), fleet.critical, fixture.clock().wallNow());
    DashboardView& view = show();
    DaemonUpdateBanner* banner = view.daemonBanner();
    DaemonUpgradeRunner& runner = DaemonUpgradeRunner::of(model());
    auto run = script({ QStringLiteral("web-1"), QStringLiteral("db-1"), QStringLiteral("edge-1") }, { QStringLiteral("db-1") });
    runner.setRun([run](AppViewModel& m, DaemonUpgradeLog log) { return scriptedRun(m, std::move(log), run); });
    EXPECT_EQ(banner->message()->text(), QStringLiteral("3 servers are running an older daemon."));

    // The button starts the run from the event loop, not inside the click.
    banner->button()->click();
    EXPECT_EQ(run->calls, 0);
    settleEvents();
    EXPECT_EQ(run->calls, 1);
    EXPECT_TRUE(runner.isRunning());
    EXPECT_EQ(banner->message()->text(), QStringLiteral("Updating daemons… 0 of 3"));
    EXPECT_FALSE(banner->button()->isVisible());
    EXPECT_TRUE(banner->busyIndicator()->isVisible());

    run->open(0);
    EXPECT_EQ(banner->message()->text(), QStringLiteral("Updating daemons… 1 of 3"));
    // Meanwhile the outdated list changes: the progress stands.
    AppViewModelTestAccess::setDaemonStatus(model(), fleet.healthy.id,
        DalvernStatus::installed(QStringLiteral("8"), fixture.clock().wallNow()));
    settleEvents();
    EXPECT_EQ(banner->message()->text(), QStringLiteral("Updating daemons… 1 of 3"));
    AnimationClock::shared().freezeAt(0.3);
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("updating-daemons"));
    AnimationClock::shared().freezeAt(std::nullopt);

    run->open(1);
    run->open(2);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(runner.failedCount(), 1);
    EXPECT_EQ(runner.failureLines(), QStringList({ "db-1: FAILED — sudo: a password is required" }));
    ASSERT_TRUE(banner->failureRow()->isVisible());
    EXPECT_EQ(banner->failureText()->text(), QStringLiteral("Daemon update failed on 1 server"));
    EXPECT_EQ(banner->failureRow()->toolTip(), QStringLiteral("db-1: FAILED — sudo: a password is required"));
    // The banner shows what the outdated list holds now, with its button again.
    EXPECT_EQ(banner->message()->text(), QStringLiteral("2 servers are running an older daemon."));
    EXPECT_TRUE(banner->button()->isVisible());
    saveScreenshots(model(), &view, QStringLiteral("dashboard"), QStringLiteral("daemon-update-failed"));

    // The next run clears the line while it runs; a clean run leaves none.
    auto clean = script({ QStringLiteral("db-1") }, {});
    runner.setRun([clean](AppViewModel& m, DaemonUpgradeLog log) { return scriptedRun(m, std::move(log), clean); });
    banner->button()->click();
    settleEvents();
    EXPECT_FALSE(banner->failureRow()->isVisible());
    clean->open(0);
    EXPECT_FALSE(banner->failureRow()->isVisible());
    EXPECT_EQ(runner.runCount(), 2);
}

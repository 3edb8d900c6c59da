// Start-up, the monitoring loops, one poll end to end, alerts and snooze,
// with the model's edges replaced by test doubles and time moved by hand.

#include "ModelFixture.h"

#include <QCoroFuture>

#include <functional>
#include <vector>

namespace {

// Counts the collection runs the fake fleet has recorded for one server. A server that has not run
// yet has no entry and reads as 0, so tests can compare counts before the first poll as well.
int polls(const FakeFleet& fleet, const Server& server)
{
    return fleet.scriptRuns.value(server.id, 0);
}

} // namespace

class MonitoringTest : public ModelFixture {};

// One unreadable file must cost only its own part of the state: the alerts fail to load, while the
// servers beside them still arrive.
TEST_F(MonitoringTest, StartUpLoadsEachFileOnItsOwnAndPreloadsStoredSamples)
{
    const Server web = server(QStringLiteral("web"));
    const Server db = server(QStringLiteral("db"));
    saveServers({ web, db });
    writeDataFile(PersistenceService::alertsFile, "not json");
    ServerStats stored;
    stored.id = QUuid::createUuid();
    stored.serverId = db.id;
    // Dated by the test clock, not the system's, so the sample is one minute old in the model's
    // own time.
    stored.timestamp = m_clock.wallNow().addSecs(-60);
    stored.cpu = { 5, 2 };
    stored.memory = { 1000, 100, 900, 10 };
    stored.uptime = QStringLiteral("up 1 day");
    m_store->recordSample(stored);
    // Flushed before the model exists, so that its preload finds the sample in the store.
    m_store->flush();

    // The capture has to enclose makeModel(), because the load failure is printed while the model
    // is being set up.
    testing::internal::CaptureStdout();
    auto model = makeModel();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to load data: "), std::string::npos);
    EXPECT_EQ(model->servers().size(), 2);
    EXPECT_TRUE(model->alerts().isEmpty());
    EXPECT_EQ(model->settings(), AppSettings::defaults());

    // The preload finishes some time after the model is made, so the test waits for it. Only db
    // has a stored sample; web must stay without an entry instead of getting an empty one.
    ASSERT_TRUE(settleUntil([&] { return model->latestStats().contains(db.id); }));
    EXPECT_FALSE(model->latestStats().contains(web.id));
    EXPECT_EQ(model->latestStats().value(db.id).cpu.coreCount, 2);
}

TEST_F(MonitoringTest, LoopsAreStaggeredAndBackOffFromFailures)
{
    Server a = server(QStringLiteral("a"), 30);
    Server disabled = server(QStringLiteral("off"), 30);
    // The disabled server sits between a and b on purpose. A stagger that counted it would step by
    // 30 / 4 = 7.5 s and start b at 15 s; without it the step is 30 / 3 = 10 s.
    disabled.isEnabled = false;
    Server b = server(QStringLiteral("b"), 30);
    Server failing = server(QStringLiteral("c"), 30);
    saveServers({ a, disabled, b, failing });
    // Only a and b get an output. The server without one is the one whose runs fail.
    m_fleet.outputs.insert(a.id, FakeFleet::output(10, 20));
    m_fleet.outputs.insert(b.id, FakeFleet::output(10, 20));
    auto model = makeModel();
    settle();

    model->startMonitoring();
    settle();
    // Three enabled servers with 30 s: first polls after 0, 10 and 20 s.
    EXPECT_EQ(polls(m_fleet, a), 1);
    EXPECT_EQ(polls(m_fleet, b), 0);
    m_clock.advance(10);
    EXPECT_EQ(polls(m_fleet, b), 1);
    EXPECT_EQ(polls(m_fleet, failing), 0);
    m_clock.advance(10);
    EXPECT_EQ(polls(m_fleet, failing), 1);
    EXPECT_EQ(polls(m_fleet, disabled), 0);
    EXPECT_EQ(model->connectionErrors().value(failing.id), QStringLiteral("Unable to reach server"));
    EXPECT_EQ(model->failureCounts().value(failing.id), 1);

    // The failing server waits 60 s, then 120 s; the healthy ones keep 30 s.
    m_clock.advance(40); // t = 60
    // Polls at 0, 30 and 60 s make three for a. The failing server had its first poll at 20 s and
    // is not due again before 80 s.
    EXPECT_EQ(polls(m_fleet, a), 3);
    EXPECT_EQ(polls(m_fleet, failing), 1);
    m_clock.advance(20); // t = 80: 60 s after the first failure
    EXPECT_EQ(polls(m_fleet, failing), 2);
    EXPECT_EQ(model->connectionErrors().value(failing.id), QStringLiteral("Unable to reach server (2 consecutive failures)"));
    // The second failure at 80 s doubles the wait to 120 s, so the third poll is due at 200 s.
    // Stopping one second short and then stepping onto it checks the boundary from both sides.
    m_clock.advance(119); // t = 199
    EXPECT_EQ(polls(m_fleet, failing), 2);
    m_clock.advance(1); // t = 200
    EXPECT_EQ(polls(m_fleet, failing), 3);

    // Recovery: the next successful poll clears the error and the count.
    m_fleet.outputs.insert(failing.id, FakeFleet::output(10, 20));
    // After three failures the wait is 30 * 2 * 2 * 2 = 240 s, still under the 300 s cap, so this
    // step lands exactly on the fourth poll at 440 s.
    m_clock.advance(240);
    EXPECT_EQ(polls(m_fleet, failing), 4);
    EXPECT_FALSE(model->connectionErrors().contains(failing.id));
    EXPECT_EQ(model->failureCounts().value(failing.id), 0);
    EXPECT_TRUE(model->latestStats().contains(failing.id));

    model->stopMonitoring();
    EXPECT_TRUE(model->monitoringTasks().isEmpty());
    // Taken after the stop, so that any further poll shows up as a difference. The 600 s that
    // follow would hold twenty polls of a running 30 s loop.
    const int before = polls(m_fleet, a);
    m_clock.advance(600);
    EXPECT_EQ(polls(m_fleet, a), before);
    // The loops' sleeps must be gone too, not merely left to wake up and do nothing.
    EXPECT_EQ(m_clock.pendingSleeps(), 0);
}

TEST_F(MonitoringTest, SuccessfulPollsReachTheHistoryStore)
{
    const Server web = server(QStringLiteral("web"));
    saveServers({ web });
    m_fleet.outputs.insert(web.id, FakeFleet::output(12.5, 40));
    auto model = makeModel();
    // Polls directly, without starting the monitoring loops, so exactly one sample is taken.
    runTask(model->pollServer(web));
    const ServerStats latest = model->latestStats().value(web.id);
    EXPECT_EQ(latest.cpu.usagePercent, 12.5);
    EXPECT_EQ(latest.memory.usagePercent, 40);
    EXPECT_EQ(latest.source, StatsSource::live);
    m_store->flush();
    // The window reaches one second to each side because the store answers in whole seconds, while
    // the sample's own time may lie between two. result() blocks until the query is done.
    const QSet<qint64> stored =
        m_store->snapshotTimestamps(web.id, latest.timestamp.addSecs(-1), latest.timestamp.addSecs(1)).result();
    EXPECT_EQ(stored, QSet<qint64> { latest.timestamp.toSecsSinceEpoch() });
    EXPECT_FALSE(model->statsHistory().contains(web.id)); // no open history, no chart memory
}

TEST_F(MonitoringTest, AnUneventfulPollLeavesFailuresErrorsAndAlertingUnannounced)
{
    // Hundreds of servers polled every few seconds: the views that follow
    // failures, errors and alerting redraw only when one of them changes.
    const Server web = server(QStringLiteral("web"));
    saveServers({ web });
    m_fleet.outputs.insert(web.id, FakeFleet::output(12.5, 40));
    auto model = makeModel();
    // The first poll runs before the signals are connected, so the changes it makes itself are not
    // counted.
    runTask(model->pollServer(web));
    int failures = 0;
    int errors = 0;
    int alerting = 0;
    QObject::connect(model.get(), &AppViewModel::failureCountsChanged, [&] { ++failures; });
    QObject::connect(model.get(), &AppViewModel::connectionErrorsChanged, [&] { ++errors; });
    QObject::connect(model.get(), &AppViewModel::alertingServerIdsChanged, [&] { ++alerting; });
    runTask(model->pollServer(web));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(alerting, 0);

    m_fleet.outputs.remove(web.id); // the next poll fails, then one succeeds
    runTask(model->pollServer(web));
    // The failure changes the count from 0 to 1 and sets an error text, which is one announcement
    // each.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(errors, 1);
    m_fleet.outputs.insert(web.id, FakeFleet::output(12.5, 40));
    runTask(model->pollServer(web));
    // The counters run on from the failed poll: one change for the failure and one for the
    // recovery make two.
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(model->failureCounts().value(web.id), 0);
    EXPECT_FALSE(model->connectionErrors().contains(web.id));
}

TEST_F(MonitoringTest, NetworkLossStopsPollingAndItsReturnClearsFailures)
{
    // No output is set for this server, so its first poll, made at once as it is the only one,
    // fails.
    const Server down = server(QStringLiteral("down"), 30);
    saveServers({ down });
    auto model = makeModel();
    settle();
    model->startMonitoring();
    settle();
    EXPECT_EQ(model->failureCounts().value(down.id), 1);

    m_reachability.set(false);
    settle();
    EXPECT_FALSE(model->isNetworkAvailable());
    // After one failure the next poll would be due in 60 s, so 600 s without one shows that the
    // loop has stopped and is not just backing off.
    m_clock.advance(600);
    EXPECT_EQ(polls(m_fleet, down), 1); // no polls while offline
    EXPECT_EQ(model->failureCounts().value(down.id), 1);

    // A manual poll while offline says so.
    runTask(model->pollServer(down));
    EXPECT_EQ(model->connectionErrors().value(down.id), QStringLiteral("No network connection"));

    m_reachability.set(true);
    settle();
    EXPECT_TRUE(model->isNetworkAvailable());
    // The return of the network resets the counts but leaves the last error text standing. That
    // the text is unchanged also shows that no newer failure has replaced it yet.
    EXPECT_TRUE(model->failureCounts().isEmpty());
    EXPECT_EQ(model->connectionErrors().value(down.id), QStringLiteral("No network connection"));
}

TEST_F(MonitoringTest, CrossedThresholdsAlertNotifyAndSoundUntilSnoozed)
{
    Server hot = hotServer();
    auto model = makeModel();

    runTask(model->pollServer(hot));
    // Asserted, not just expected, because first() on an empty list below would be undefined.
    ASSERT_FALSE(model->alerts().isEmpty());
    EXPECT_EQ(model->alerts().first().severity, AlertSeverity::critical);
    EXPECT_EQ(model->alerts().first().category, AlertCategory::cpu);
    ASSERT_FALSE(m_notifications.isEmpty());
    EXPECT_EQ(m_notifications.first().title, QStringLiteral("Critical: hot"));
    EXPECT_TRUE(model->alertingServerIds().contains(hot.id));
    EXPECT_TRUE(model->isAlertSounding());
    EXPECT_EQ(m_soundStarts, 1);
    EXPECT_EQ(model->unreadAlertCount(), model->alerts().size());

    // While alerting the loop comes back sooner than the interval.
    const std::optional<qint64> sooner =
        m_alertStates.nextCheckDelay(hot.id, 0, hot.thresholds.recoverySeconds, m_clock.wallNow());
    ASSERT_TRUE(sooner);
    EXPECT_LT(AppViewModel::monitoringDelay(hot.pollingInterval, 0, sooner), hot.pollingInterval);

    // Snoozing takes effect at once, without waiting for a poll: the sound stops and the server
    // leaves the alerting set.
    model->snooze(hot.id, SnoozeDuration::minutes15);
    EXPECT_FALSE(model->isAlertSounding());
    EXPECT_TRUE(model->alertingServerIds().isEmpty());
    EXPECT_EQ(model->snoozeRemainingText(hot.id), QStringLiteral("15m"));
    const qsizetype alertsBefore = model->alerts().size();
    const qsizetype notificationsBefore = m_notifications.size();
    // 120 s into a snooze of 900 s, so it still holds. The readings are still over the threshold,
    // yet the poll may add no alert or notification and may keep no alert state.
    m_clock.advance(120);
    runTask(model->pollServer(hot));
    EXPECT_EQ(model->alerts().size(), alertsBefore);
    EXPECT_EQ(m_notifications.size(), notificationsBefore);
    EXPECT_TRUE(m_alertStates.serverStates(hot.id).isEmpty());

    // Once the snooze has run out the server alerts again.
    m_clock.advance(900);
    EXPECT_FALSE(model->isSnoozed(hot.id));
    EXPECT_FALSE(model->snoozedUntil().contains(hot.id));
    runTask(model->pollServer(hot));
    EXPECT_GT(model->alerts().size(), alertsBefore);
    EXPECT_TRUE(model->isAlertSounding());

    model->stopAlertSound();
    EXPECT_FALSE(model->isAlertSounding());
    EXPECT_FALSE(m_sound.isPlaying());
    model->markAllAlertsRead();
    EXPECT_EQ(model->unreadAlertCount(), 0);
}

TEST_F(MonitoringTest, AlertListKeepsTheNewestFiveHundred)
{
    const Server hot = hotServer();
    QList<MonitorAlert> stored;
    // The list runs newest first, so "old 499" is at its end. The poll puts one CPU alert in
    // front, which makes 501, and the limit drops "old 499" and leaves "old 498" last.
    for (int i = 0; i < 500; ++i)
        stored.append(MonitorAlert::raise(hot.id, hot.name, AlertSeverity::warning, AlertCategory::memory,
            QStringLiteral("old %1").arg(i), m_clock.wallNow()));
    m_persistence.saveAlerts(stored);
    auto model = makeModel();
    ASSERT_EQ(model->alerts().size(), 500);
    runTask(model->pollServer(hot));
    EXPECT_EQ(model->alerts().size(), 500);
    EXPECT_EQ(model->alerts().first().category, AlertCategory::cpu);
    EXPECT_EQ(model->alerts().last().message, QStringLiteral("old 498"));
}

TEST_F(MonitoringTest, ASlowServerIsNeverPolledTwiceAtOnce)
{
    // Ways to ask for a poll while the server's last one still waits for it.
    struct Case {
        const char* name;
        std::function<void(AppViewModel&, const Server&)> ask;
    };
    // Keeps the refresh tasks until the held run is released. Waiting for one inside ask() would
    // hang, since the run it waits for is still held there.
    std::vector<QCoro::Task<>> refreshes;
    const Case cases[] = {
        { "a refresh", [&](AppViewModel& model, const Server&) { refreshes.push_back(model.pollAllServers()); } },
        { "monitoring restarted", [](AppViewModel& model, const Server&) {
             // The restart starts a new loop while the old loop's run is still in flight.
             model.stopMonitoring();
             model.startMonitoring();
         } },
        { "disabled and enabled again", [](AppViewModel& model, const Server& server) {
             Server changed = server;
             changed.isEnabled = false;
             model.updateServer(changed);
             changed.isEnabled = true;
             model.updateServer(changed);
         } },
    };
    for (const Case& c : cases) {
        const Server slow = server(QStringLiteral("slow"), 30);
        saveServers({ slow });
        // A fresh fleet for each case, so that the run counts and the peak start from zero.
        m_fleet = FakeFleet();
        m_fleet.outputs.insert(slow.id, FakeFleet::output(10, 20));
        m_fleet.holdRuns = true;
        auto model = makeModel();
        model->startMonitoring();
        // The first run has to be under way before the question is asked, or there would be
        // nothing to overlap with.
        ASSERT_TRUE(settleUntil([&] { return m_fleet.runsUnderWay.value(slow.id) == 1; })) << c.name;

        c.ask(*model, slow);
        m_clock.advance(120); // past any interval or back-off
        settle();
        EXPECT_EQ(m_fleet.peakRunsUnderWay, 1) << c.name;

        // The next poll comes once the slow one has ended.
        m_fleet.release();
        // Not overlapping must not mean giving up: a second run has to follow the release. The
        // peak is checked again afterwards, because that is when waiting requests get their turn.
        EXPECT_TRUE(settleUntil([&] { return polls(m_fleet, slow) >= 2; })) << c.name;
        EXPECT_EQ(m_fleet.peakRunsUnderWay, 1) << c.name;
        // The refreshes work on this case's model, so they must end before it goes out of scope.
        for (QCoro::Task<>& refresh : refreshes)
            runTask(std::move(refresh));
        // These tasks have been moved from; left in the list, they would be run again in the next
        // case.
        refreshes.clear();
        model->stopMonitoring();
        settle();
    }
}

TEST_F(MonitoringTest, PollOfAServerDisabledOrReconnectedMeanwhileLeavesNoTrace)
{
    // Disabled, or pointed at another endpoint, whose sample this is not;
    // edited during the collection run or during a custom command, which the
    // edit ends by closing the old master.
    struct Case {
        const char* change;
        std::function<void(Server&)> apply;
        bool duringCustomCommand = false;
    };
    const QList<Case> cases {
        { "disabled", [](Server& s) { s.isEnabled = false; } },
        { "host", [](Server& s) { s.hostname = QStringLiteral("elsewhere.example"); } },
        { "port", [](Server& s) { s.port = 2222; } },
        { "user", [](Server& s) { s.username = QStringLiteral("other"); } },
        { "jump host", [](Server& s) { s.jumpHost = JumpHost { QStringLiteral("bastion.example"), 22, QStringLiteral("j"), {} }; } },
        { "host, during a custom command", [](Server& s) { s.hostname = QStringLiteral("elsewhere.example"); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Server hot = hotServer();
        hot.customCommands = {
            { QUuid::createUuid(), QStringLiteral("q"), QStringLiteral("echo 42"), OutputFormat::numeric, {}, {} }
        };
        saveServers({ hot });
        auto model = makeModel();

        // Exactly one of the two holds is set, which fixes the point where the poll is waiting
        // when the edit comes.
        m_fleet.holdRuns = !c.duringCustomCommand;
        m_fleet.holdCustomCommands = c.duringCustomCommand;
        // A QCoro task starts at once and runs to its first suspension, so the poll has already
        // begun with the old settings when the call returns.
        QCoro::Task<> poll = model->pollServer(hot);
        Server changed = hot;
        c.apply(changed);
        model->updateServer(changed);
        if (c.duringCustomCommand)
            m_fleet.outputs.remove(hot.id); // the command fails as one whose master went away
        // Released only after the edit, so the result comes back to a model whose server has
        // changed.
        m_fleet.release();
        runTask(std::move(poll));
        // Except in the custom command case, the run itself succeeds with readings that would
        // raise alerts. An empty state therefore means the result was dropped, not that there was
        // nothing to record.
        EXPECT_FALSE(model->latestStats().contains(hot.id));
        EXPECT_TRUE(model->alerts().isEmpty());
        EXPECT_FALSE(model->isAlertSounding());
        EXPECT_TRUE(m_alertStates.serverStates(hot.id).isEmpty());
        EXPECT_TRUE(m_alertService.cooldownUntil.isEmpty()); // no custom command's cooldown began
        EXPECT_TRUE(model->failureCounts().isEmpty());
        m_fleet.outputs.clear();
    }
}

TEST_F(MonitoringTest, ModelDestroyedMidPollEndsThePollWithoutTouchingIt)
{
    struct Case {
        const char* heldIn;
        bool holdEveryRun;
    };
    for (const Case& c : { Case { "the collection run", true }, Case { "a custom command", false } }) {
        Server hot = hotServer();
        hot.customCommands = {
            { QUuid::createUuid(), QStringLiteral("q"), QStringLiteral("echo 42"), OutputFormat::numeric, {}, {} }
        };
        saveServers({ hot });
        // The list belongs to the fixture and would carry the previous case's commands into this
        // one's count.
        m_fleet.customCommandsRun.clear();
        auto model = makeModel();

        m_fleet.holdRuns = c.holdEveryRun;
        m_fleet.holdCustomCommands = !c.holdEveryRun;
        QCoro::Task<> poll = model->pollServer(hot);
        // The poll's coroutine outlives the model, as the task holds its frame. Once released it
        // resumes and must notice that the model is gone before it uses any of it.
        model.reset();
        m_fleet.release();
        runTask(std::move(poll));
        // Held in the collection run, the poll stops before its custom commands.
        EXPECT_EQ(m_fleet.customCommandsRun.size(), c.holdEveryRun ? 0 : 1) << c.heldIn;
        // The readings would have raised an alert, so a notification or a sound here would mean
        // the poll went on without its model.
        EXPECT_TRUE(m_notifications.isEmpty()) << c.heldIn;
        EXPECT_EQ(m_soundStarts, 0) << c.heldIn;
    }
}

TEST_F(MonitoringTest, RunsEndedByTheQuitRecordNothing)
{
    // Quitting ends the runs in flight; what they bring back is no failure.
    Server hot = hotServer();
    saveServers({ hot });
    auto model = makeModel();
    m_fleet.holdRuns = true;
    QCoro::Task<> poll = model->pollServer(hot);
    // The server stays enabled and unchanged, so only the quit can tell the model to discard what
    // the run brings back.
    model->prepareToQuit();
    m_fleet.outputs.remove(hot.id); // the run now fails, as one ended by the quit does
    m_fleet.release();
    runTask(std::move(poll));
    EXPECT_FALSE(model->isMonitoring());
    EXPECT_FALSE(model->connectionErrors().contains(hot.id));
    EXPECT_EQ(model->failureCounts().value(hot.id, 0), 0);
    EXPECT_TRUE(model->alerts().isEmpty());
}

TEST_F(MonitoringTest, AlertsOffClearStatesAndStopTheLastSound)
{
    Server hot = hotServer();
    auto model = makeModel();
    runTask(model->pollServer(hot));
    ASSERT_TRUE(model->isAlertSounding());

    hot.alertsEnabled = false;
    model->updateServer(hot);
    // The readings are as high as before, so the silence comes from the switch and not from a
    // recovery. No other server is alerting that could keep the sound going.
    runTask(model->pollServer(hot));
    EXPECT_FALSE(model->isAlertSounding());
    EXPECT_FALSE(model->alertingServerIds().contains(hot.id));
    EXPECT_TRUE(m_alertStates.serverStates(hot.id).isEmpty());
}

TEST_F(MonitoringTest, ClearAlertsWritesTheEmptyList)
{
    const Server web = server(QStringLiteral("web"));
    // Saved before the model is made, so that the alert is loaded at start-up.
    m_persistence.saveAlerts({ MonitorAlert::raise(web.id, web.name, AlertSeverity::warning, AlertCategory::disk,
        QStringLiteral("disk"), m_clock.wallNow()) });
    auto model = makeModel();
    ASSERT_EQ(model->alerts().size(), 1);
    // Opening an alert does three things, checked in turn: it marks the alert read, asks for its
    // server to be shown, and ends the chart window 1800 s, half an hour, after the alert.
    model->openAlert(model->alerts().first());
    EXPECT_EQ(model->unreadAlertCount(), 0);
    EXPECT_EQ(model->navigateToServer(), web.id);
    EXPECT_EQ(model->chartWindowEnd(), model->alerts().first().timestamp.addSecs(1800));
    model->clearAlerts();
    EXPECT_TRUE(model->alerts().isEmpty());
    // A second service on the same directory reads the file back, so this checks what was written
    // and not what the model holds in memory.
    EXPECT_EQ(PersistenceService(m_dir.path()).load().alerts->size(), 0);
}

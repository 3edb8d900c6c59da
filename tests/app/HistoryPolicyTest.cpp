// The user's history setting: which settings are taken, the revision rule,
// the announcement to the policy delivery, what is saved, and the policy
// task's work on the store, the capable daemons and the open chart history.

#include "ModelFixture.h"

#include <QCoroFuture>
#include <QSemaphore>

namespace {

// A policy without a daily level carries nullopt; the daemon command in a later test spells that
// as 0.
RetentionPolicy policyOf(qint64 full, qint64 fiveMinute, qint64 hourly, std::optional<qint64> daily = std::nullopt)
{
    return RetentionPolicy { full, fiveMinute, hourly, daily };
}

HistorySetting settingOf(const RetentionPolicy& policy)
{
    HistorySetting setting;
    setting.policy = policy;
    return setting;
}

// Reads the policy from the database itself rather than from the model's settings. The read runs
// in the store's pool, so callers drive this coroutine with runTask.
QCoro::Task<std::optional<RetentionPolicy>> storedPolicy(StatsStore* store)
{
    QFuture<std::optional<RetentionPolicy>> read =
        store->pool().readAsync([](SqliteConnection& db) { return StatsStore::loadRetentionPolicy(db); });
    co_return co_await read;
}

class HistoryPolicy : public ModelFixture {
protected:
    // The base has already built m_dalvern by now, but its runner captures the fixture and looks
    // at this flag on each command, so setting it here is early enough.
    HistoryPolicy() { m_fakeDaemons = true; }

    // The manual clock stands still until a test advances it, so revisions can be compared with
    // this value exactly.
    qint64 nowMs() const { return m_clock.wallNow().toMSecsSinceEpoch(); }
    bool settingsSaved() const { return QFile::exists(m_dir.filePath(PersistenceService::settingsFile)); }
};

} // namespace

TEST_F(HistoryPolicy, OnlyValidSettingsAreTaken)
{
    auto model = makeModel(false);
    const AppSettings before = model->settings();
    // One broken rule each: no full-detail span, a five-minute span no longer than the full one,
    // an hourly span one past 1825, and a daily span no longer than the hourly one.
    for (const RetentionPolicy& policy : { policyOf(0, 30, 365), policyOf(3, 3, 365), policyOf(3, 30, 1826),
             policyOf(3, 30, 365, 365) }) {
        model->applyHistorySetting(settingOf(policy));
        // Compares the whole settings, so a refused policy may not leave a partial change behind.
        EXPECT_EQ(model->settings(), before);
    }
    // Both sit right at the upper limit: 1825 as the hourly span, then 1824 with a daily span just
    // one longer.
    for (const RetentionPolicy& policy : { policyOf(365, 730, 1825), policyOf(3, 30, 1824, 1825) }) {
        model->applyHistorySetting(settingOf(policy));
        EXPECT_EQ(model->settings().historySetting.policy, policy);
    }
}

TEST_F(HistoryPolicy, RevisionsGrowStrictlyAndReachTheDeliveryFirst)
{
    auto model = makeModel(false);
    qint64 announced = -1;
    // Samples the delivery's revision while the first change signal is being emitted; -1 means no
    // signal yet, and later signals must not overwrite the sample.
    QObject::connect(model.get(), &AppViewModel::settingsChanged, [&] {
        if (announced < 0)
            announced = m_dalvern.policyDelivery().authoritativeRevision();
    });
    model->applyHistorySetting(settingOf(policyOf(7, 30, 365)));
    const qint64 first = model->settings().historyPolicyRevision;
    EXPECT_EQ(first, nowMs());
    EXPECT_EQ(announced, first); // raised before the setting changed
    EXPECT_EQ(model->settings().historySetting, HistorySetting::fromPolicy(policyOf(7, 30, 365)));

    // Within the same millisecond, and after the clock went back.
    model->applyHistorySetting(settingOf(policyOf(7, 30, 365)));
    // The clock has not moved, so the time alone would repeat the first revision; the previous one
    // plus 1 wins.
    EXPECT_EQ(model->settings().historyPolicyRevision, first + 1);
    AppSettings ahead = model->settings();
    // Puts the last revision a day (86400000 ms) ahead of the clock, as if the clock had been set
    // back since. The next one must still be larger, not the current time.
    ahead.historyPolicyRevision = nowMs() + 86400000;
    model->setSettings(ahead);
    model->applyHistorySetting(settingOf(policyOf(3, 30, 365)));
    EXPECT_EQ(model->settings().historyPolicyRevision, ahead.historyPolicyRevision + 1);
    EXPECT_EQ(m_dalvern.policyDelivery().authoritativeRevision(), ahead.historyPolicyRevision + 1);

    // Without persistence: in memory only, no file and no task.
    EXPECT_FALSE(settingsSaved());
    EXPECT_FALSE(model->historyPolicyTask().isValid());
}

TEST_F(HistoryPolicy, ThePolicyTaskReachesStoreDaemonsAndTheOpenHistory)
{
    const Server capable = server(QStringLiteral("capable"));
    const Server old = server(QStringLiteral("old"));
    const Server plain = server(QStringLiteral("plain"));
    m_daemons.versions.insert(capable.id, QStringLiteral("8"));
    m_daemons.versions.insert(old.id, QStringLiteral("7"));
    int historyLoads = 0;
    // Answers at once with one sample 10 s before the end of the requested range, and counts the
    // calls so that reloads show up.
    m_historyQuery = [&](QUuid id, QDateTime, QDateTime to, int) {
        ++historyLoads;
        ServerStats sample;
        sample.id = QUuid::createUuid();
        sample.serverId = id;
        sample.timestamp = to.addSecs(-10);
        return QtFuture::makeReadyFuture(QList<ServerStats> { sample });
    };
    saveServers({ capable, old, plain });
    auto model = makeModel();
    // Each sync runs to its end before the policy is applied, so the policy task does not race
    // with it.
    for (const Server& s : { capable, old, plain })
        runTask(model->syncDaemon(s));
    model->openServerHistory(capable);
    model->openServerHistory(old);
    model->setSelectedServerId(capable.id);
    ASSERT_TRUE(settleUntil([&] { return historyLoads == 2 && model->loadingHistory().isEmpty(); }));
    EXPECT_EQ(model->statsHistory().value(old.id).size(), 1);

    const RetentionPolicy chosen = policyOf(5, 40, 400);
    model->applyHistorySetting(settingOf(chosen));
    EXPECT_TRUE(settingsSaved());
    const TaskHandle task = model->historyPolicyTask();
    ASSERT_TRUE(task.isValid());
    // Applying again restarts the task.
    model->applyHistorySetting(settingOf(chosen));
    // No events are processed between the two calls, so the cancellation has to happen inside
    // applyHistorySetting itself.
    EXPECT_TRUE(task.isCancelled());
    const TaskHandle current = model->historyPolicyTask();
    ASSERT_TRUE(settleUntil([&] { return current.isFinished(); }));

    const qint64 revision = model->settings().historyPolicyRevision;
    // The spans 5, 40 and 400, then 0 for the missing daily level, then the revision of the second
    // call. The closing && keeps a longer number from matching.
    const QString command = QStringLiteral("retention.sh --apply 5 40 400 0 %1 &&").arg(revision);
    EXPECT_EQ(m_daemons.commandsFor(capable.id).filter(command).size(), 1);
    EXPECT_TRUE(m_daemons.commandsFor(old.id).filter(QStringLiteral("--apply")).isEmpty());
    EXPECT_TRUE(m_daemons.commandsFor(plain.id).filter(QStringLiteral("--apply")).isEmpty());
    EXPECT_EQ(runTask(storedPolicy(m_store.get())), chosen);
    // Every open history was loaded again from the store, selected or not:
    // the charts do not go blank.
    EXPECT_TRUE(model->statsHistory().contains(old.id));
    EXPECT_EQ(model->statsHistory().value(old.id).size(), 1);
    EXPECT_EQ(model->statsHistory().value(capable.id).size(), 1);
    // Two loads from opening the histories and two from the finished task; a reload by the
    // cancelled task would push the count higher.
    EXPECT_EQ(historyLoads, 4);
}

TEST_F(HistoryPolicy, ACancelledPolicyTaskStopsItsLocalRetentionRun)
{
    const Server web = server(QStringLiteral("web"));
    saveServers({ web });
    auto model = makeModel();
    // Waits until the model's own loops are parked on the manual clock. This test never advances
    // it, so they stay asleep while the writer is being held.
    ASSERT_TRUE(settleUntil([&] { return model->daemonSyncTask().isValid() && m_clock.pendingSleeps() == 2; }));
    // Two days of samples every minute stored before the levels existed: the
    // local retention has a backfill batch, then roll-ups.
    const qint64 now = m_clock.wallNow().toSecsSinceEpoch() / 300 * 300;
    QList<ServerStats> samples;
    for (qint64 ts = now - 2 * 86400; ts < now; ts += 60) {
        ServerStats s;
        s.id = QUuid::createUuid();
        s.serverId = web.id;
        s.timestamp = QDateTime::fromSecsSinceEpoch(ts, Qt::UTC);
        s.cpu.usagePercent = 10;
        s.memory.totalMB = 1000;
        s.memory.usedMB = 100;
        samples.append(s);
    }
    m_store->recordSamples(samples);
    m_store->flush();
    // Clears the marks for changed history, so the samples look like old data that only the
    // backfill can find.
    m_store->pool().writeTransaction([](SqliteConnection& db) { db.exec("DELETE FROM history_dirty"); });

    // The task's policy write waits for the writer; then its retention run
    // waits at its first batch while the task is cancelled.
    QSemaphore first;
    QSemaphore second;
    // Occupies the writer until the semaphore is released, so whatever is queued next waits behind
    // it.
    auto policyGate = m_store->pool().writeAsync([&](SqliteConnection&) { first.acquire(); });
    model->applyHistorySetting(settingOf(policyOf(5, 40, 400)));
    const TaskHandle task = model->historyPolicyTask();
    // Lets the task start and queue its policy write before the second gate; with the gates back
    // to back, that write would wait behind both.
    settle();
    auto retentionGate = m_store->pool().writeAsync([&](SqliteConnection&) { second.acquire(); });
    first.release();
    QElapsedTimer waited;
    waited.start();
    // With the policy written, the task needs the event loop to go on to its retention run, whose
    // first batch then queues behind the second gate.
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Must come before the release below, or the waiting batch could run before the cancellation
    // is seen.
    task.cancel();
    second.release();
    ASSERT_TRUE(settleUntil([&] { return task.isFinished(); }));
    // The gate jobs hold references to the local semaphores, so both must be over before the test
    // returns.
    policyGate.waitForFinished();
    retentionGate.waitForFinished();
    // A finished task does not prove the store is idle; counting earlier could miss a roll-up
    // still being written.
    m_store->waitForBackgroundWork();
    // A count that yields no value becomes -1, which fails both this check for 0 and the later one
    // for more than 0.
    const qint64 rolledUp = m_store->pool().read(
        [](SqliteConnection& db) { return db.queryInt64(QStringLiteral("SELECT count(*) FROM history_5m")).value_or(-1); });
    EXPECT_EQ(rolledUp, 0);
    // The next run does what the cancelled one left.
    m_store->runHistoryMaintenance(m_clock.wallNow()).waitForFinished();
    EXPECT_GT(m_store->pool().read(
                  [](SqliteConnection& db) { return db.queryInt64(QStringLiteral("SELECT count(*) FROM history_5m")).value_or(-1); }),
        0);
}

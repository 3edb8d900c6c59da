// A collector daemon's whole life through the model, on the loopback sshd
// and real sudo in a daemon folder of the test's own: set-up, samples taken
// by the collector itself (with a deployment), imports normal and full, the
// retained averages against the raw samples, the history policy on the
// daemon, an upgrade that keeps the settings, and removal with the daemon,
// passwordless and through the sudo prompt.

#include "DaemonRemoteFixture.h"

#include <cmath>

namespace {

// Runs the app's model against a daemon over real SSH and compares three places: the daemon's
// SQLite file, the model's own store and the printed log. The helpers serve that comparison: one
// reads the 5-minute rows the store holds, another works out the same rows from raw samples, and a
// third captures what a pass prints. The first test is one long chain in which each count depends
// on the samples and imports before it, so its steps can't be reordered. The second drives set-up
// and removal for an account whose sudo asks for a password.
class DaemonImportRemote : public DaemonRemoteFixture {
protected:
    // The store's 5-minute rows of the server: metric -> bucket -> aggregate.
    QHash<QString, QHash<qint64, MetricAggregate>> storedFiveMinuteRows(const QUuid& id)
    {
        return runTask(fiveMinuteRows(m_store.get(), id));
    }

    // Static, with the store and id passed by value: a coroutine copies its parameters into its
    // frame, so nothing here depends on the caller's locals while the read is awaited.
    static QCoro::Task<QHash<QString, QHash<qint64, MetricAggregate>>> fiveMinuteRows(StatsStore* store, QUuid id)
    {
        QFuture<QHash<QString, QHash<qint64, MetricAggregate>>> read = store->pool().readAsync([id](SqliteConnection& db) {
            QHash<QString, QHash<qint64, MetricAggregate>> rows;
            SqliteStatement q = db.prepare(QStringLiteral(
                "SELECT s.metric, h.ts, h.average, h.low, h.high, h.count FROM history_5m h"
                " JOIN history_series s ON s.id = h.series_id WHERE s.server_id = ?"));
            // QUuid prints lower case with braces by default. The query needs the text form that
            // the store's server_id column uses, or it would find no rows and the comparison would
            // fail on missing metrics.
            q.bindAll(id.toString(QUuid::WithoutBraces).toUpper());
            while (q.step())
                rows[q.text(0)][q.int64(1)] = MetricAggregate { q.real(2), q.real(3), q.real(4), q.int64(5) };
            return rows;
        });
        co_return co_await read;
    }

    // Mean, low, high and count per metric and 5-minute bucket of the samples.
    static QHash<QString, QHash<qint64, MetricAggregate>> expectedFiveMinuteRows(const QList<ServerStats>& samples)
    {
        QHash<QString, QHash<qint64, QList<double>>> values;
        for (const ServerStats& sample : samples) {
            // Integer division rounds down to the start of the bucket: 1799999060 / 300 is
            // 5999996, times 300 gives 1799998800.
            const qint64 bucket = sample.timestamp.toSecsSinceEpoch() / 300 * 300;
            const QHash<QString, double> metrics = sample.retainedMetrics();
            for (auto it = metrics.begin(); it != metrics.end(); ++it)
                values[it.key()][bucket].append(it.value());
        }
        QHash<QString, QHash<qint64, MetricAggregate>> rows;
        for (auto metric = values.begin(); metric != values.end(); ++metric) {
            for (auto bucket = metric->begin(); bucket != metric->end(); ++bucket) {
                const QList<double>& list = bucket.value();
                double sum = 0;
                for (double v : list)
                    sum += v;
                // A bucket exists only because a value was appended to it, so the list has at
                // least one entry; the division and both dereferenced iterators rely on that.
                rows[metric.key()][bucket.key()] = MetricAggregate { sum / double(list.size()),
                    *std::min_element(list.begin(), list.end()), *std::max_element(list.begin(), list.end()),
                    qint64(list.size()) };
            }
        }
        return rows;
    }

    // The capture takes the whole process's stdout, including lines from other threads, so callers
    // search for single lines instead of comparing the full text. googletest allows one stdout
    // capture at a time: the work passed in must not start its own.
    static std::string printedBy(const std::function<void()>& work)
    {
        testing::internal::CaptureStdout();
        work();
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

// The sample count runs 6, then 8, and each import expectation follows from what the store already
// holds. Changing how many samples one step collects means reworking the summaries of the later
// ones.
TEST_F(DaemonImportRemote, ADaemonsLifeThroughTheModel)
{
    Server web = target(SshdFixture::sudoPasswordless);
    saveServers({ web });
    auto model = makeModel();
    QStringList setUpLog;
    runTask(model->setUpDaemon(web, 60, 30, 100, [&](const QString& line) { setUpLog.append(line); }));
    EXPECT_EQ(setUpLog.last(), QStringLiteral("Version set to 8"));
    EXPECT_EQ(model->daemonStatus().value(web.id).kind, DalvernStatus::Kind::installed);
    // This has to come before the tables are emptied: a collector still running could add a sample
    // after the delete and upset the exact counts below.
    stopCollector(); // the test takes the samples itself
    // Without the installer's test sample.
    daemon_test::sqlite(m_folder.db(),
        QStringLiteral("DELETE FROM system_metrics; DELETE FROM disk_metrics; DELETE FROM container_metrics;"
                       " DELETE FROM deployment_tags; DELETE FROM deployments;"));

    // Six seconds in one 5-minute bucket; the image tag changes after three.
    const qint64 first = QDateTime::currentSecsSinceEpoch() / 300 * 300 - 900;
    collect(web, first, 3, QStringLiteral("1.0"));
    // The samples within one call run in parallel, but the call waits for them all, so every 1.0
    // sample is in before the first 1.1. That leaves a single tag change, hence one deployment
    // event.
    collect(web, first + 3, 3, QStringLiteral("1.1"));
    // Builds the retained records from the raw samples. It must follow both collect calls, and the
    // update below needs its rows to exist.
    fold(web);
    // One retained record the daemon got wrong: 1e-6 above its high.
    daemon_test::sqlite(m_folder.db(),
        QStringLiteral("UPDATE retained_hourly SET average = high + 1e-6 WHERE series_id = "
                       "(SELECT id FROM retention_series WHERE metric = 'cpu');"));
    // Read straight from the daemon, bypassing the model, so the store is still empty for the
    // first import and the expected averages have a source of their own.
    const QList<ServerStats> raw = runTask(m_remote.fetchHistoryPage(web, std::nullopt, 2000, QDateTime::currentDateTimeUtc())).samples;
    ASSERT_EQ(raw.size(), 6);

    DaemonImportOutcome outcome;
    std::string printed = printedBy([&] { outcome = importPass(*model, web, false); });
    EXPECT_EQ(outcome.result, DaemonImportOutcome::Result::imported) << printed;
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 6 of 6 samples, 1 deployment events"));
    // All six samples fall in one hour, so cpu has one hourly record and the update spoiled just
    // that one. The 5-minute rows compared further down were not touched.
    EXPECT_EQ(outcome.skippedRetainedRecords, 1);
    EXPECT_GT(outcome.importedRetainedRecords, 20);
    EXPECT_NE(printed.find("Dalvern: retained history sync for tarnel-sudo: skipped 1 invalid records\n"), std::string::npos) << printed;
    // Nothing is stored for this server yet, so the pass has no newest sample to start from.
    EXPECT_NE(printed.find("Dalvern: fetching data for tarnel-sudo (since: all time)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Dalvern: imported 6/6 data points for tarnel-sudo\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Dalvern: imported 1/1 deployment events for tarnel-sudo\n"), std::string::npos) << printed;
    EXPECT_EQ(storedSamples(web.id), 6);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM snapshots WHERE server_id = ? AND source = 'daemon'"), web.id), 6);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM disk_metrics WHERE server_id = ?"), web.id), 12);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM deployments WHERE server_id = ? AND source = 'daemon'"
                                        " AND image_repo = 'registry.example.com/acme/api'"),
                  web.id),
        1);
    // The lambda takes the store and id as arguments, not captures: arguments are copied into the
    // coroutine's frame, while captures last only as long as the lambda object.
    const std::optional<ServerStats> newest = runTask([](StatsStore* store, QUuid id) -> QCoro::Task<std::optional<ServerStats>> {
        QFuture<std::optional<ServerStats>> read = store->latestSnapshot(id);
        co_return co_await read;
    }(m_store.get(), web.id));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->docker.totalRunning, 1);
    EXPECT_EQ(newest->docker.totalStopped, 1);
    EXPECT_EQ(newest->disk.size(), 2);

    // The daemon's 5-minute averages are those of the raw samples.
    const auto expected = expectedFiveMinuteRows(raw);
    const auto stored = storedFiveMinuteRows(web.id);
    // QHash returns its keys in no fixed order, so both lists are sorted before they are compared.
    QStringList expectedKeys = expected.keys();
    QStringList storedKeys = stored.keys();
    expectedKeys.sort();
    storedKeys.sort();
    EXPECT_EQ(storedKeys, expectedKeys);
    for (auto metric = expected.begin(); metric != expected.end(); ++metric) {
        for (auto bucket = metric->begin(); bucket != metric->end(); ++bucket) {
            const MetricAggregate want = bucket.value();
            // A missing row becomes a count of -1, which can't equal an expected count of 1 or
            // more, so a gap shows up as a failure under the metric's name.
            const MetricAggregate got = stored.value(metric.key()).value(bucket.key(), MetricAggregate { -1, -1, -1, -1 });
            const std::string what = metric.key().toStdString();
            EXPECT_NEAR(got.average, want.average, 1e-9) << what;
            EXPECT_NEAR(got.low, want.low, 1e-9) << what;
            EXPECT_NEAR(got.high, want.high, 1e-9) << what;
            EXPECT_EQ(got.count, want.count) << what;
        }
    }

    // Again: only the newest sample comes back, and nothing is new.
    printed = printedBy([&] { outcome = importPass(*model, web, false); });
    // The lower bound is inclusive: the newest stored sample, first + 5, is fetched again and
    // recognised as known, which gives 0 of 1.
    EXPECT_NE(printed.find(QStringLiteral("(since: %1)").arg(first + 5).toStdString()), std::string::npos) << printed;
    EXPECT_NE(printed.find("Dalvern: imported 0/1 data points for tarnel-sudo\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("invalid records"), std::string::npos) << printed; // the bad record is not read again
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 0 of 1 samples, 0 deployment events"));

    // Two more seconds: only those.
    collect(web, first + 6, 2, QStringLiteral("1.1"));
    outcome = importPass(*model, web, false);
    // Fetched from first + 5 on: that known sample plus first + 6 and first + 7, so 2 of 3 are
    // new.
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 2 of 3 samples, 0 deployment events"));
    // A full pass reads everything and stores nothing twice.
    outcome = importPass(*model, web, true);
    EXPECT_EQ(outcome.summary(), QStringLiteral("Imported 0 of 8 samples, 0 deployment events"));
    EXPECT_EQ(outcome.fetchedDeployments, 1);
    EXPECT_EQ(storedSamples(web.id), 8);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM deployments WHERE server_id = ?"), web.id), 1);
    // The claim on the server is released by a queued call after the pass returns, so it has to be
    // waited for.
    ASSERT_TRUE(settleUntil([&] { return model->daemonImportInFlight().isEmpty(); }));

    // The history setting reaches the daemon; an older revision changes nothing.
    HistorySetting setting;
    setting.policy = RetentionPolicy { 5, 40, 400, std::nullopt };
    model->applyHistorySetting(setting);
    const TaskHandle policyTask = model->historyPolicyTask();
    ASSERT_TRUE(settleUntil([&] { return policyTask.isFinished(); }, 60));
    const qint64 revision = model->settings().historyPolicyRevision;
    // The inner query sorts by key, which puts retention_policy before retention_revision. The
    // result is the policy, a comma and the revision; the limit left unset is written as 0.
    const QString meta = QStringLiteral("SELECT group_concat(value, ',') FROM (SELECT value FROM meta"
                                        " WHERE key IN ('retention_policy', 'retention_revision') ORDER BY key);");
    EXPECT_EQ(daemon_test::sqlite(m_folder.db(), meta), QStringLiteral("5 40 400 0,%1").arg(revision));
    // Sent directly with a default policy, so an accepted push would change both values in meta.
    runTask(m_remote.sendRetentionPolicy(RetentionPolicy {}, revision - 1, web));
    EXPECT_EQ(daemon_test::sqlite(m_folder.db(), meta), QStringLiteral("5 40 400 0,%1").arg(revision));

    // An upgrade keeps the daemon's settings.
    remote(QStringLiteral("printf 'INTERVAL=90\\nMAX_DAYS=20\\nMAX_SIZE_MB=50\\n' > ") + m_folder.dir() + QStringLiteral("/config"), web);
    runTask(model->upgradeDaemon(web));
    stopCollector();
    EXPECT_EQ(runTask(m_remote.readConfig(web)), (DalvernService::Config { 90, 20, 50 }));
    EXPECT_EQ(model->daemonStatus().value(web.id).version, QStringLiteral("8"));

    // Removal with the daemon: nothing of the server is left anywhere.
    runTask(model->removeServer(web, true));
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    EXPECT_TRUE(model->servers().isEmpty());
    // The byte search below is case-sensitive. This must stay the form in which ids are saved, or
    // the check would pass whatever the file held.
    const QByteArray id = web.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    QFile servers(m_dir.filePath(PersistenceService::serversFile));
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_FALSE(servers.readAll().contains(id));
    EXPECT_EQ(storedSamples(web.id), 0);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM deployments WHERE server_id = ?"), web.id), 0);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM history_series WHERE server_id = ?"), web.id), 0);
    EXPECT_EQ(storeCount(QStringLiteral("SELECT count(*) FROM meta WHERE key = 'history_sync_' || ?"), web.id), 0);
}

TEST_F(DaemonImportRemote, RemovalThroughTheSudoPrompt)
{
    const Server db = target(SshdFixture::sudoWithPassword);
    saveServers({ db });
    auto model = makeModel();
    // A window that answers every prompt with the account's sudo password.
    SudoPromptPresenter window = model->registerSudoPresenter();
    int prompts = 0;
    QObject::connect(model.get(), &AppViewModel::sudoPasswordRequestChanged, model.get(), [&] {
        // The signal also fires when the request is cleared; only a pending request counts as a
        // prompt.
        if (!model->sudoPasswordRequest())
            return;
        ++prompts;
        // Queued, so the answer is given after the signal's emission has returned and not from
        // inside it.
        QMetaObject::invokeMethod(
            model.get(), [&] { model->answerSudoPasswordRequest(QString::fromLatin1(SshdFixture::sudoPassword)); },
            Qt::QueuedConnection);
    });
    runTask(model->setUpDaemon(db, 60, 30, 100));
    stopCollector();
    EXPECT_EQ(prompts, 1);
    // Shows that the folder was really made; otherwise its absence after the removal would prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(m_folder.db()));

    runTask(model->removeServer(db, true));
    // One prompt covered the whole set-up, and the removal asks once more: the earlier password is
    // not reused.
    EXPECT_EQ(prompts, 2);
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    EXPECT_TRUE(model->servers().isEmpty());
    EXPECT_FALSE(model->daemonStatus().contains(db.id));
}

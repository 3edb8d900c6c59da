// Deployment rows and the removal of everything stored for one server.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/StoreError.h"
#include "store/RetentionLevels.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

DeploymentEvent event(const QUuid& server, qint64 ts, const QString& repo, const QString& to = "2")
{
    return DeploymentEvent { server, at(ts), repo, { "1" }, { to }, { "web-1", "web-2" }, DeploymentEvent::Source::live };
}

qint64 rowsOf(StatsStore& store, const QUuid& server)
{
    const QString id = json::uuidText(server);
    qint64 total = 0;
    for (const char* table : { "snapshots", "disk_metrics", "deployments", "server_volumes", "history_series",
             "history_dirty", "history_backfill", "history_receipts" })
        total += queryInt(store, QString("SELECT count(*) FROM %1 WHERE server_id = '%2'").arg(table, id));
    for (const QString& table : retention::historyLevelTables().values() + QStringList { "history_components" }) {
        total += store.pool().read([&](SqliteConnection& db) {
            return *db.queryInt64(QString("SELECT count(*) FROM %1 WHERE series_id NOT IN (SELECT id FROM history_series)").arg(table));
        });
    }
    total += queryInt(store, QString("SELECT count(*) FROM meta WHERE key = 'history_sync_%1'").arg(id));
    return total;
}

} // namespace

TEST(Deployments, FirstSaveOfAKeyWinsAndRangesAreInclusive)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    t.store->saveDeployments({ event(server, 1000, "web", "2"), event(server, 1000, "web", "3"),
                                 event(server, 2000, "db") })
        .waitForFinished();
    t.store->saveDeployments({ event(server, 1000, "web", "4") }).waitForFinished();
    t.store->saveDeployments({}).waitForFinished();

    const auto events = t.store->deploymentEvents(server, at(1000), at(2000)).result();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].tagsTo, QStringList { "2" });
    EXPECT_EQ(events[0].containerNames, QStringList({ "web-1", "web-2" }));
    EXPECT_EQ(events[1].imageRepo, "db");
    EXPECT_EQ(events[1].timestamp, at(2000));

    const auto keys = t.store->deploymentKeys(server, at(1000), at(1999)).result();
    EXPECT_EQ(keys, (QSet<StatsStore::DeploymentKey> { { 1000, "web" } }));
    EXPECT_EQ(t.store->pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }), 2);
}

TEST(Deployments, BadListTextReadsAsEmpty)
{
    EXPECT_EQ(StatsStore::decodeStringList(QString("not json")), QStringList {});
    EXPECT_EQ(StatsStore::decodeStringList(QString("[1,2]")), QStringList {});
    EXPECT_EQ(StatsStore::decodeStringList(std::nullopt), QStringList {});
    EXPECT_EQ(StatsStore::decodeStringList(QString("[\"a\",\"b\"]")), QStringList({ "a", "b" }));
}

TEST(Deployments, SnapshotLookupsForTheDaemonImport)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    ServerStats daemon = sample(server, 5000);
    daemon.source = StatsSource::daemon;
    t.store->recordSamples({ sample(server, 4000), daemon, sample(server, 6000) });
    t.store->flush();
    EXPECT_EQ(t.store->snapshotTimestamps(server, at(4000), at(5000)).result(), (QSet<qint64> { 4000, 5000 }));
    t.store->pool().read([&](SqliteConnection& db) {
        EXPECT_EQ(StatsStore::latestDaemonSampleDate(server, db), at(5000));
        EXPECT_EQ(StatsStore::latestDaemonSampleDate(QUuid::createUuid(), db), std::nullopt);
    });
}

TEST(Deployments, PurgeRemovesEveryRowOfTheServer)
{
    TempStore t;
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid gone = QUuid::createUuid(), kept = QUuid::createUuid();
    const qint64 now = qint64(t.clock.now());
    for (const QUuid& server : { gone, kept }) {
        t.store->recordSamples({ sample(server, now - 100), sample(server, now - 10 * 86400) });
        t.store->flush();
        t.store->pool().writeTransaction([&](SqliteConnection& db) {
            db.run("INSERT INTO history_backfill VALUES (?, ?)", json::uuidText(server), now - 100);
            db.run("INSERT INTO meta VALUES (?, 'g:1:2')", "history_sync_" + json::uuidText(server));
        });
        t.store->saveDeployments({ event(server, now - 50, "web") }).waitForFinished();
        // A bucket of the last hour keeps its per-second sources.
        t.store->pool().writeTransaction(
            [&](SqliteConnection& db) { t.store->ingestSample(cpuSample(server, now - 1000, 5), db, nullptr); });
    }
    ASSERT_GT(queryInt(*t.store, "SELECT count(*) FROM snapshot_container_payloads"), 0);
    ASSERT_GT(queryInt(*t.store, "SELECT count(*) FROM history_components"), 0);
    const qint64 keptRows = rowsOf(*t.store, kept);
    const qint64 payloads = queryInt(*t.store, "SELECT count(*) FROM snapshot_container_payloads");

    t.store->recordSample(sample(gone, now - 5)); // still buffered during the removal
    t.store->deleteServerData(gone).waitForFinished();
    t.store->flush();

    EXPECT_EQ(rowsOf(*t.store, gone), 0);
    EXPECT_EQ(rowsOf(*t.store, kept), keptRows);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshot_container_payloads"), payloads / 2);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'history_policy'"), 1);

    // Events of the removed server are not stored any more.
    t.store->saveDeployments({ event(gone, now, "web") }).waitForFinished();
    EXPECT_EQ(t.store->pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }), 1);
    // A server without data can be removed too.
    EXPECT_NO_THROW(t.store->deleteServerData(QUuid::createUuid()).waitForFinished());
}

TEST(Deployments, PolicyStorage)
{
    TempStore t;
    RetentionPolicy bad;
    bad.fullDays = 0;
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    EXPECT_THROW(t.store->setHistoryPolicy(bad).waitForFinished(), RetentionError);
    RetentionPolicy noDaily { 7, 60, 730, std::nullopt };
    t.store->setHistoryPolicy(noDaily).waitForFinished();
    t.store->setHistoryPolicy(noDaily).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'history_policy'"), 1);
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        EXPECT_EQ(StatsStore::loadRetentionPolicy(db), noDaily);
        for (const char* stored : { "{}", "{\"fullDays\":40,\"fiveMinuteDays\":30,\"hourlyDays\":365}", "garbage" }) {
            db.run("UPDATE meta SET value = ? WHERE key = 'history_policy'", QString(stored));
            EXPECT_EQ(StatsStore::loadRetentionPolicy(db), std::nullopt) << stored;
        }
    });
    EXPECT_EQ(retention::levelTable(60), std::nullopt);
}

// The live poll's and the daemon's records of one deployment: whichever is
// saved first stays, the other is matched against it in the same transaction.
TEST(Deployments, OneDeploymentIsStoredOnceByEitherPath)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    DeploymentEvent daemon = event(server, 1040, "web", "2");
    daemon.source = DeploymentEvent::Source::daemon;

    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemon }, 1041, 60).result().stored, 1);
    const QList<DeploymentEvent> live { event(server, 1000, "web", "2"), event(server, 1000, "web", "3"),
        event(server, 1000, "db", "2") };
    EXPECT_EQ(t.store->saveNewDeployments(server, live, 60).result(), (QList<DeploymentEvent> { live[1], live[2] }));
    // Outside the window, another deployment.
    EXPECT_EQ(t.store->saveNewDeployments(server, { event(server, 1101, "web", "2") }, 60).result().size(), 1);
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemon }, 1041, 60).result().stored, 0);
    EXPECT_EQ(t.store->pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }), 4);
    EXPECT_EQ(t.store->daemonDeploymentCursor(server).result(), 1041);

    t.store->deleteServerData(server).waitForFinished();
    EXPECT_TRUE(t.store->saveNewDeployments(server, live, 60).result().isEmpty());
    EXPECT_EQ(t.store->pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }), 0);
}

// What a stored record stands for is kept with it: a later save, or a page
// read again, finds it taken.
TEST(Deployments, AStoredRecordStandsForOneRecordOfTheOtherPathAcrossSaves)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const auto daemonAt = [&](qint64 second) {
        DeploymentEvent daemon = event(server, second, "web", "2");
        daemon.source = DeploymentEvent::Source::daemon;
        return daemon;
    };
    EXPECT_EQ(t.store->saveNewDeployments(server, { event(server, 2000, "web", "2") }, 60).result().size(), 1);
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(2030) }, 2031, 60).result().stored, 0);
    EXPECT_EQ(queryInt(*t.store, "SELECT paired_ts FROM deployments WHERE ts = 2000"), 2030);
    // Read again, from the cursor or by a full re-import: still stood for.
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(2030) }, 2031, 60).result().stored, 0);
    // A redeploy the daemon saw 10 s later is a deployment of its own.
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(2030), daemonAt(2040) }, 2041, 60).result().stored, 1);
    // The live poll's record of that redeploy is folded into it; the poll's
    // next one is stored, and so is any without a collector.
    EXPECT_EQ(t.store->saveNewDeployments(server, { event(server, 2050, "web", "2") }, 60).result().size(), 0);
    EXPECT_EQ(t.store->saveNewDeployments(server, { event(server, 2060, "web", "2") }, 60).result().size(), 1);
    EXPECT_EQ(t.store->saveNewDeployments(server, { event(server, 2070, "web", "2") }, std::nullopt).result().size(), 1);
    EXPECT_EQ(t.store->pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }), 4);
}

// A live record keeps the time of the poll before it, which still saw the old
// tags: the daemon's record of the change, from then on, is the same
// deployment whichever path saves first, across saves and for a daemon page
// that reaches the store days before the live row.
TEST(Deployments, ALiveRecordKeepsThePollBeforeItForTheDaemonsRecord)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const auto daemonAt = [&](qint64 second, const QString& repo) {
        DeploymentEvent daemon = event(server, second, repo, "2");
        daemon.source = DeploymentEvent::Source::daemon;
        return daemon;
    };
    constexpr qint64 awake = 200000;
    constexpr qint64 asleep = awake - 7200;
    const auto liveAt = [&](qint64 second, const QString& repo, std::optional<qint64> window, qint64 previousPoll) {
        return t.store->saveNewDeployments(server, { event(server, second, repo, "2") }, window, at(previousPoll))
            .result()
            .size();
    };
    // Stored live first, after two hours asleep.
    EXPECT_EQ(liveAt(awake, "web", 120, asleep), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT previous_poll_ts FROM deployments WHERE image_repo = 'web'"), asleep);
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(asleep + 3600, "web") }, awake, 120).result().stored, 0);
    EXPECT_EQ(queryInt(*t.store, "SELECT paired_ts FROM deployments WHERE image_repo = 'web'"), asleep + 3600);
    // Stored by the daemon first: the live record folds into it.
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(asleep + 60, "api") }, awake, 120).result().stored, 1);
    EXPECT_EQ(liveAt(awake, "api", 120, asleep), 0);
    // A daemon record from before the poll before (past the window) is
    // another deployment, and so is one without a collector.
    EXPECT_EQ(liveAt(awake, "db", 120, asleep), 1);
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(asleep - 121, "db") }, awake, 120).result().stored, 1);
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(asleep + 60, "cache") }, awake, 120).result().stored, 1);
    EXPECT_EQ(liveAt(awake, "cache", std::nullopt, asleep), 1);
    // A daemon record three days before a live one of a week's gap.
    EXPECT_EQ(liveAt(900000, "queue", 120, 900000 - 7 * 86400), 1);
    EXPECT_EQ(t.store->saveDaemonDeployments(server, { daemonAt(900000 - 3 * 86400, "queue") }, 900000, 120).result().stored,
        0);
    // A daemon row keeps a poll before only for the live record it stands for.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(previous_poll_ts) FROM deployments WHERE source = 'daemon'"), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT previous_poll_ts FROM deployments WHERE image_repo = 'api'"), asleep);
    EXPECT_EQ(t.store->pool().read([](SqliteConnection& db) { return StatsStore::deploymentCount(db); }), 7);
}

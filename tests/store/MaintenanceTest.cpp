// The maintenance run: backfill, roll-up, pruning under the policy, receipt
// expiry, and its single flight.

#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <QSemaphore>

using namespace storetest;

namespace {

// Expected values are written by position, so the order of these fields is part of what each test
// says: raw rows, the three levels, receipts, dirty markers. The defaulted comparison checks them
// together, so one mismatch reports the whole state.
struct Counts {
    qint64 raw, fiveMinute, hourly, daily, receipts, dirty;
    bool operator==(const Counts&) const = default;
};

// GoogleTest finds this operator by argument lookup and prints a mismatch as labelled counts;
// without it a failure would show the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "raw " << c.raw << ", 5m " << c.fiveMinute << ", hourly " << c.hourly << ", daily " << c.daily
               << ", receipts " << c.receipts << ", dirty " << c.dirty;
}

Counts counts(StatsStore& store)
{
    // A sample yields several metrics, each with its own series, so a plain row count would grow
    // with the number of metrics. Restricted to 'cpu' it is one row per server and bucket.
    auto cpuRows = [&](const char* table) {
        return queryInt(store, QString("SELECT count(*) FROM %1 r JOIN history_series s ON s.id = r.series_id "
                                       "WHERE s.metric = 'cpu'")
                                   .arg(table));
    };
    // A dirty marker holds a level, a server and a bucket start but no metric, so the markers are
    // counted without the join on the series.
    return Counts { queryInt(store, "SELECT count(*) FROM snapshots"), cpuRows("history_5m"), cpuRows("history_hourly"),
        cpuRows("history_daily"), queryInt(store, "SELECT count(*) FROM history_receipts"),
        queryInt(store, "SELECT count(*) FROM history_dirty") };
}

ServerStats bareSample(const QUuid& server, qint64 ts)
{
    // One disk and no containers: the disk lets the pruning test check that rows in disk_metrics
    // go together with their snapshots.
    return sample(server, ts, 1, 0, 0);
}

// Every level row, by level, series key and bucket start.
QStringList levelRows(StatsStore& store)
{
    return store.pool().read([](SqliteConnection& db) {
        QStringList rows;
        for (auto it = retention::historyLevelTables().cbegin(); it != retention::historyLevelTables().cend(); ++it) {
            // The series id is resolved to server and metric because ids are local to a database:
            // two stores with the same data may number their series differently and must still
            // compare equal.
            SqliteStatement q = db.prepare("SELECT s.server_id, s.metric, r.ts, r.average, r.low, r.high, r.count, r.remote FROM "
                + it.value() + " r JOIN history_series s ON s.id = r.series_id");
            while (q.step()) {
                // Seventeen significant digits tell any two different doubles apart, so equal text
                // means equal values and not merely close ones.
                rows << QString("%1 %2 %3 %4 %5 %6 %7 %8")
                            .arg(it.key())
                            .arg(q.text(0), q.text(1))
                            .arg(q.int64(2))
                            .arg(q.real(3), 0, 'g', 17)
                            .arg(q.real(4), 0, 'g', 17)
                            .arg(q.real(5), 0, 'g', 17)
                            .arg(q.int64(6))
                            .arg(q.int64(7));
            }
        }
        // The query has no ORDER BY, so SQLite may return the rows in any order. The sort is by
        // text, not by number, which is enough for comparing two lists.
        rows.sort();
        return rows;
    });
}

} // namespace

TEST(Maintenance, RollsUpAndPrunesExactlyWhatThePolicySays)
{
    const qint64 now = baseDay + 10 * day;
    TempStore t { double(now) };
    const QUuid server = QUuid::createUuid();
    // Seven days every 10 minutes, stored raw (no policy yet).
    QList<ServerStats> samples;
    // A step of 600 seconds puts at most one sample in a five-minute bucket. That gives 7 * 144 =
    // 1008 samples with one marker each, and 144 five-minute rows per day later on.
    for (qint64 ts = now - 7 * day; ts < now; ts += 600)
        samples.append(bareSample(server, ts));
    t.store->recordSamples(samples);
    t.store->flush();
    // The numbers are days for raw, five-minute, hourly and daily rows. Setting the policy neither
    // prunes nor rolls up: right after it there are still 1008 raw rows and 1008 markers.
    t.store->setHistoryPolicy(RetentionPolicy { 1, 2, 3, 5 }).waitForFinished();
    EXPECT_EQ(counts(*t.store), (Counts { 1008, 0, 0, 0, 0, 1008 }));

    // Roll-up has to come before pruning: the five daily rows are built from raw rows of which the
    // one-day window then keeps only the last 144.
    t.store->runHistoryMaintenance(at(now)).waitForFinished();
    // Raw: the last day. 5-minute: 2 days of buckets. Hourly: 3 days.
    // Daily: the days that end inside 5 days. Receipts follow the daily window.
    EXPECT_EQ(counts(*t.store), (Counts { 144, 288, 72, 5, 5, 0 }));
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'history_vacuum_pending' AND value = '1'"), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM disk_metrics"), 144);
    // A component belongs to the level row with the same series and bucket start. Pruning the row
    // alone would leave an orphan, which this query would count.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_components c WHERE NOT EXISTS "
                                 "(SELECT 1 FROM history_5m r WHERE r.series_id = c.series_id AND r.ts = c.ts) AND c.level = 300"),
        0);

    // A second run finds nothing to do and changes nothing.
    t.store->pool().writeTransaction([](SqliteConnection& db) { db.exec("DELETE FROM meta WHERE key = 'history_vacuum_pending'"); });
    // The flag was deleted just before this run, so finding it again would mean that the run had
    // pruned something although nothing was due.
    t.store->runHistoryMaintenance(at(now)).waitForFinished();
    EXPECT_EQ(counts(*t.store), (Counts { 144, 288, 72, 5, 5, 0 }));
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'history_vacuum_pending'"), 0);
}

TEST(Maintenance, CurrentBucketWaitsUntilItEnds)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const qint64 bucket = baseDay + 900;
    // The first two samples are the first and the last second of one bucket, the third opens the
    // next. A count of 2 shows that a bucket does not include its end.
    t.store->recordSamples({ bareSample(server, bucket), bareSample(server, bucket + 299), bareSample(server, bucket + 300) });
    t.store->flush();
    // One second before the end nothing is rolled up, because samples could still arrive; at
    // exactly bucket + 300 the bucket has ended. The bucket of the third sample is open in both
    // runs, so the query below finds a single cpu row.
    t.store->runHistoryMaintenance(at(bucket + 299)).waitForFinished();
    EXPECT_EQ(counts(*t.store).fiveMinute, 0);
    t.store->runHistoryMaintenance(at(bucket + 300)).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count FROM history_5m r JOIN history_series s ON s.id = r.series_id "
                                 "WHERE s.metric = 'cpu'"),
        2);
}

TEST(Maintenance, BackfillMarksRowsWithoutMarkersAndStopsAtTheBatchLimit)
{
    TempStore t;
    QList<QUuid> servers { QUuid::createUuid(), QUuid::createUuid() };
    for (const QUuid& server : servers) {
        QList<ServerStats> samples;
        for (qint64 ts = baseDay; ts < baseDay + 6000; ts += 60)
            samples.append(bareSample(server, ts));
        t.store->recordSamples(samples);
    }
    t.store->flush();
    // As a database from before the levels existed: raw rows, no markers.
    t.store->pool().writeTransaction([](SqliteConnection& db) { db.exec("DELETE FROM history_dirty"); });

    // One batch is enough to backfill one server: one row in history_backfill and its 6000 / 300 =
    // 20 markers, not yet rolled up. Progress is kept per server, so a later run can go on with
    // the other.
    t.store->runHistoryMaintenance(at(baseDay + 7200), 1, false).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_backfill"), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 20);

    // This run takes up the 20 markers left behind, backfills the second server and rolls up both,
    // 2 * 20 = 40 cpu rows. The time given lies past the last bucket's end at baseDay + 6000, so
    // no five-minute bucket has to wait.
    t.store->runHistoryMaintenance(at(baseDay + 7200)).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_backfill"), 2);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 0);
    EXPECT_EQ(counts(*t.store).fiveMinute, 40);
}

TEST(Maintenance, MarkersThatNameNoServerAreDiscarded)
{
    TempStore t;
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        for (int i = 0; i < 30; ++i)
            db.run("INSERT INTO history_dirty VALUES (300, ?, ?)", QString("not-a-uuid-%1").arg(i), baseDay + 300 * i);
        // Unlike the thirty above, this text parses as a UUID, yet nothing in the store belongs to
        // it. It has to be deleted as well, not skipped and left in the table.
        db.run("INSERT INTO history_dirty VALUES (3600, ?, ?)", QString("8e0c2a4b-7d1f-4c59-9b3e-2f6a1d0c5e71"), baseDay);
    });
    t.store->runHistoryMaintenance(at(baseDay + day)).waitForFinished();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 0);
}

TEST(Maintenance, HourlyMarkerFillsMissingCoarserRows)
{
    TempStore t;
    const QUuid server = QUuid::createUuid();
    const QString id = json::uuidText(server);
    t.store->pool().writeTransaction([&](SqliteConnection& db) {
        for (int i = 0; i < 12; ++i) {
            // The five-minute rows are written directly, with no raw samples behind them, so the
            // coarser rows can only come from these twelve.
            StatsStore::upsertRetainedMetric(
                RetainedMetric { 300, baseDay + 300 * i, "cpu", MetricAggregate { double(i), double(i), double(i), 2 }, std::nullopt },
                id, false, db);
        }
        db.run("INSERT INTO history_dirty VALUES (3600, ?, ?)", id, baseDay);
    });
    // The marker names the hourly level alone, but at baseDay + day the day has ended too, so the
    // run has to carry on to the daily row.
    t.store->runHistoryMaintenance(at(baseDay + day)).waitForFinished();
    const auto rows = t.store->pool().read([](SqliteConnection& db) {
        QStringList out;
        for (const char* table : { "history_hourly", "history_daily" }) {
            SqliteStatement q = db.prepare(QString("SELECT average, low, high, count, remote FROM %1").arg(table));
            while (q.step())
                out << QString("%1 %2 %3 %4 %5").arg(q.real(0)).arg(q.real(1)).arg(q.real(2)).arg(q.int64(3)).arg(q.int64(4));
        }
        return out;
    });
    // Averages are weighted by count: (0 + 1 + ... + 11) * 2 / 24 = 5.5, with count 12 * 2 = 24.
    // The daily row is the same because the day has just one hour with data.
    EXPECT_EQ(rows, QStringList({ "5.5 0 11 24 0", "5.5 0 11 24 0" }));
}

TEST(Maintenance, RequestsDuringARunOweExactlyOneMoreRun)
{
    TempStore t;
    t.store->recordSample(bareSample(QUuid::createUuid(), baseDay));
    t.store->flush();
    // Hold the writer so that the first run cannot get past its first batch.
    QSemaphore release;
    // The lambda uses the semaphore by reference and keeps the writer busy until it is released,
    // so the blocker has to finish before the semaphore goes out of scope.
    auto blocker = t.store->pool().writeAsync([&](SqliteConnection&) { release.acquire(); });
    auto first = t.store->runHistoryMaintenance(at(baseDay + day));
    for (int i = 0; i < 10; ++i) {
        auto again = t.store->runHistoryMaintenance(at(baseDay + day));
        // A request made during a run gets a future that is already finished. Waiting on it says
        // nothing about the run still owed; waitForBackgroundWork covers that one.
        EXPECT_TRUE(again.isFinished());
    }
    EXPECT_EQ(t.store->finishedMaintenanceRuns(), 0);
    release.release();
    blocker.waitForFinished();
    first.waitForFinished();
    t.store->waitForBackgroundWork();
    // The ten requests collapse into one owed run, so the total is 2 and not 11.
    EXPECT_EQ(t.store->finishedMaintenanceRuns(), 2);
    t.store->runHistoryMaintenance(at(baseDay + day)).waitForFinished();
    t.store->waitForBackgroundWork();
    EXPECT_EQ(t.store->finishedMaintenanceRuns(), 3);
}

TEST(Maintenance, CancelledRunStopsWithinOneBatchAndLeavesTheDatabaseConsistent)
{
    // Two days of two servers every minute, stored before the levels existed
    // (no markers): the run has a backfill batch per server, then roll-ups.
    const qint64 now = baseDay + 2 * day;
    const QList<QUuid> servers { QUuid::createUuid(), QUuid::createUuid() };
    // Both stores get the same servers and timestamps, which is what makes their level rows
    // comparable at the end.
    auto fill = [&](TempStore& t) {
        for (const QUuid& server : servers) {
            QList<ServerStats> samples;
            for (qint64 ts = now - 2 * day; ts < now; ts += 60)
                samples.append(bareSample(server, ts));
            t.store->recordSamples(samples);
        }
        t.store->flush();
        t.store->pool().writeTransaction([](SqliteConnection& db) { db.exec("DELETE FROM history_dirty"); });
    };
    TempStore reference { double(now) };
    fill(reference);
    reference.store->runHistoryMaintenance(at(now)).waitForFinished();

    TempStore t { double(now) };
    fill(t);
    const qint64 batchesBefore = t.store->maintenanceBatches();
    // The run waits for the writer at its first batch; meanwhile the task
    // that asked for it is superseded.
    QSemaphore release;
    auto blocker = t.store->pool().writeAsync([&](SqliteConnection&) { release.acquire(); });
    StoreCancelToken token;
    auto run = t.store->runHistoryMaintenance(at(now), 0, true, token);
    // The token is set while the writer is still blocked, so no batch can commit before it.
    // Released first, the writer could let more batches through, and the counts below would depend
    // on timing.
    token.cancel();
    release.release();
    blocker.waitForFinished();
    EXPECT_THROW(run.waitForFinished(), MaintenanceCancelled);
    // The batch that was waiting for the writer still commits, which backfills one server;
    // cancelling takes effect between batches, before any roll-up.
    EXPECT_EQ(t.store->maintenanceBatches() - batchesBefore, 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_backfill"), 1);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_5m"), 0);
    // The counter goes up for a cancelled run as well: it counts runs that ended, not runs that
    // completed their work.
    EXPECT_EQ(t.store->finishedMaintenanceRuns(), 1);

    // What the cancelled run committed is whole: the next run ends where an
    // uninterrupted one does.
    t.store->runHistoryMaintenance(at(now)).waitForFinished();
    EXPECT_EQ(levelRows(*t.store), levelRows(*reference.store));
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM history_dirty"), 0);
}

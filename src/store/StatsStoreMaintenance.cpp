// The maintenance run: backfill, roll-up, pruning, folding, receipt expiry
// and the storage step, each cut into short write transactions (see
// store/BatchBudget.h) between which flushes of live samples get the writer
// and a cancelled run stops.

#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/BatchBudget.h"
#include "store/RawMetricReader.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QElapsedTimer>

namespace {

// Limits the snapshots read per backfill batch, not the markers written: at one sample a second,
// 5000 rows span about 17 five-minute buckets.
constexpr int backfillBatchRows = 5000;
// Markers read per roll-up batch; the batch ends earlier when its budget is spent.
constexpr int rollUpBatchMarkers = 512;

} // namespace

void StatsStore::throwIfClosing() const
{
    std::lock_guard guard(m_wakeLock);
    if (m_closing)
        throw MaintenanceCancelled();
}

// A failed exchange reloads longest with the current value, so the loop ends once this batch is
// stored or another thread has stored one at least as long.
void StatsStore::noteBatch(qint64 nanoseconds)
{
    ++m_maintenanceBatches;
    qint64 longest = m_longestBatchNs.load();
    while (nanoseconds > longest && !m_longestBatchNs.compare_exchange_weak(longest, nanoseconds)) {
    }
}

void StatsStore::throwIfCancelled(const StoreCancelToken& cancel) const
{
    if (cancel.isCancelled())
        throw MaintenanceCancelled();
    throwIfClosing();
}

QStringList StatsStore::listHistoryServerIds(SqliteConnection& db)
{
    // Each step looks up the smallest id above the last one, which an index starting with
    // server_id answers without walking through all the snapshots of a server. Past the last id,
    // or on an empty table, MIN gives NULL, which ends the recursion and is filtered out.
    SqliteStatement q = db.prepare(QStringLiteral(
        "WITH RECURSIVE ids(server_id) AS (\n"
        "    SELECT MIN(server_id) FROM snapshots\n"
        "    UNION ALL SELECT (SELECT MIN(server_id) FROM snapshots WHERE server_id>ids.server_id)\n"
        "    FROM ids WHERE server_id IS NOT NULL)\n"
        "SELECT server_id FROM ids WHERE server_id IS NOT NULL"));
    QStringList ids;
    while (q.step())
        ids.append(q.text(0));
    return ids;
}

// Handles one server per call and returns true as soon as it has marked something, so the caller
// repeats it until no server has snapshots past its cursor. Markers and cursor share the caller's
// transaction.
bool StatsStore::backfillDirtyBuckets(const QStringList& serverIds, qint64 now, SqliteConnection& db)
{
    // The bucket still being filled is left out: at second 1000 only snapshots before 900 are
    // read.
    const qint64 current = retention::alignDown(now, retention::fiveMinutes);
    for (const QString& server : serverIds) {
        const qint64 cursor
            = db.queryInt64(QStringLiteral("SELECT ts FROM history_backfill WHERE server_id=?"), server).value_or(-1);
        QList<qint64> times;
        {
            SqliteStatement q = db.prepare(QStringLiteral(
                "SELECT ts FROM snapshots WHERE server_id=? AND ts>? AND ts<? ORDER BY ts LIMIT %1")
                                               .arg(backfillBatchRows));
            q.bindAll(server, cursor, current);
            while (q.step())
                times.append(q.int64(0));
        }
        if (times.isEmpty())
            continue;
        qint64 previousBucket = -1;
        for (const qint64 ts : std::as_const(times)) {
            const qint64 bucket = retention::alignDown(ts, retention::fiveMinutes);
            // Times are sorted, so those of one bucket are neighbours: 600, 601, 899 and 900 give
            // the markers 600 and 900.
            if (bucket == previousBucket)
                continue;
            previousBucket = bucket;
            db.run(QStringLiteral("INSERT OR IGNORE INTO history_dirty(level,server_id,ts) VALUES(?,?,?)"),
                retention::fiveMinutes, server, bucket);
        }
        db.run(QStringLiteral("INSERT OR REPLACE INTO history_backfill(server_id,ts) VALUES(?,?)"), server, times.last());
        return true;
    }
    return false;
}

// Takes markers whose bucket has ended: the 5-minute marker 600 is due from second 900 on. Each
// marker taken is deleted, so repeated calls come to an end, and false means that none was due.
bool StatsStore::rollUpDirtyBuckets(qint64 level, qint64 now, SqliteConnection& db)
{
    QList<std::pair<QString, qint64>> markers;
    {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT server_id,ts FROM history_dirty WHERE level=? AND ts+?<=?\nORDER BY server_id,ts LIMIT %1")
                                           .arg(rollUpBatchMarkers));
        q.bindAll(level, level, now);
        while (q.step())
            markers.append({ q.text(0), q.int64(1) });
    }
    const BatchBudget budget;
    RetentionIngestion ingestion;
    std::optional<RawMetricReader> reader;
    qsizetype taken = 0;
    for (const auto& [server, ts] : std::as_const(markers)) {
        // At least one marker is handled even if the budget is spent at once; otherwise a batch
        // could return without progress.
        if (taken > 0 && budget.spent())
            break;
        ++taken;
        const auto serverId = json::parseUuid(server);
        // A marker that names no server can never be rolled up; left in place
        // it would be taken again by every batch and the run would never end.
        if (serverId && json::uuidText(*serverId) == server) {
            if (level == retention::fiveMinutes) {
                // Seconds ingested before are skipped by their receipt bits, so
                // only samples that arrived since the bucket was built count.
                if (!reader || reader->server() != server)
                    reader.emplace(db, server);
                // The range includes both ends, so marker 600 reads seconds 600 to 899. Markers
                // are ordered by server, which lets consecutive ones share a reader.
                reader->read(ts, ts + 299, [&](qint64 t, const MetricValues& values) {
                    ingestMetrics(server, t, values,
                        reader->fromCollector() ? series::Origin::collector : series::Origin::live, db, ingestion);
                });
            } else {
                const qint64 finer = level == retention::hour ? retention::fiveMinutes : retention::hour;
                QList<RetainedMetric> metrics;
                {
                    // Averages are weighted by their counts: 10 over 300 values and 40 over 100
                    // give 7000 / 400 = 17.5, not 25.
                    SqliteStatement q = db.prepare(QStringLiteral(
                        "SELECT s.metric,SUM(r.average*r.count)/SUM(r.count) AS average,\n"
                        "MIN(r.low) AS low,MAX(r.high) AS high,SUM(r.count) AS count\n"
                        "FROM ") + retention::tableOf(finer)
                        + QStringLiteral(" r JOIN history_series s ON s.id=r.series_id\n"
                                         "WHERE s.server_id=? AND r.ts>=? AND r.ts<? GROUP BY s.id"));
                    q.bindAll(server, ts, ts + level);
                    while (q.step()) {
                        metrics.append(RetainedMetric { level, ts, q.text(0),
                            MetricAggregate { q.real(1), q.real(2), q.real(3), q.int64(4) }, std::nullopt });
                    }
                }
                for (const RetainedMetric& metric : std::as_const(metrics))
                    upsertRetainedMetric(metric, server, false, db);
                // The up to 24 hours of a day share one day marker. An hour without finer rows
                // adds nothing to the day and leaves no marker.
                if (level == retention::hour && !metrics.isEmpty()) {
                    db.run(QStringLiteral("INSERT OR IGNORE INTO history_dirty(level,server_id,ts) VALUES(?,?,?)"),
                        retention::day, server, retention::alignDown(ts, retention::day));
                }
            }
        }
        db.run(QStringLiteral("DELETE FROM history_dirty WHERE level=? AND server_id=? AND ts=?"), level, server, ts);
    }
    // The samples gathered above reach the database here, in the transaction that deletes their
    // markers. Without this flush the markers would be gone and their buckets never written.
    ingestion.flush(db);
    return taken > 0;
}

// Lets one run at a time proceed. A caller that gets true must see to it that
// finishHistoryMaintenance is called; one that gets false has left a request, which the current
// run picks up when it finishes.
bool StatsStore::beginMaintenanceRun()
{
    std::lock_guard guard(m_retentionLock);
    if (m_retentionRunning) {
        m_retentionRequested = true;
        return false;
    }
    m_retentionRunning = true;
    return true;
}

void StatsStore::finishHistoryMaintenance()
{
    bool again = false;
    {
        std::lock_guard guard(m_retentionLock);
        m_retentionRunning = false;
        again = m_retentionRequested;
        m_retentionRequested = false;
    }
    ++m_finishedRuns;
    if (!again)
        return;
    {
        std::lock_guard guard(m_wakeLock);
        if (m_closing)
            return;
    }
    // Another caller may have started a run since the lock was released. The failed attempt then
    // leaves a new request, so the wish for another run is not lost.
    if (!beginMaintenanceRun())
        return;
    // The retry uses the current time, drains everything and has its own token, so cancelling the
    // earlier run does not stop it; closing the store does. No future carries its errors, so they
    // are logged.
    m_tasks.start([this] {
        try {
            runMaintenanceNow(qint64(m_clock()), 0, true, StoreCancelToken());
        } catch (const std::exception& error) {
            storelog::line(QStringLiteral("History maintenance retry: ") + QString::fromUtf8(error.what()));
        }
    });
}

QFuture<void> StatsStore::runHistoryMaintenance(const QDateTime& now, int maxBatches, bool drain,
    StoreCancelToken cancel)
{
    // The future is ready at once when a run is already active, so its completion does not mean
    // that maintenance is done.
    if (!beginMaintenanceRun())
        return QtFuture::makeReadyFuture();
    const qint64 nowSec = now.toSecsSinceEpoch();
    return QtConcurrent::run(&m_tasks,
        [this, nowSec, maxBatches, drain, cancel] { runMaintenanceNow(nowSec, maxBatches, drain, cancel); });
}

// Needs a successful beginMaintenanceRun first. The time is fixed for the whole run, so buckets
// that end meanwhile wait for the next one.
void StatsStore::runMaintenanceNow(qint64 now, int maxBatches, bool drain, const StoreCancelToken& cancel)
{
    try {
        const QStringList servers = m_pool->read([](SqliteConnection& db) { return listHistoryServerIds(db); });
        int batches = 0;
        // Runs one batch; true when it did some work.
        auto batch = [&](auto&& work) {
            QElapsedTimer held;
            const bool worked = m_pool->writeTransaction([&](SqliteConnection& db) {
                // The clock starts inside the transaction, so time spent waiting for the writer
                // does not count as time holding it.
                held.start();
                return work(db);
            });
            noteBatch(held.nsecsElapsed());
            return worked;
        };
        // True when the batch limit ends the run.
        auto counted = [&] {
            // Backfill and roll-up share this count. Without drain, a limit of 3 ends the run
            // after the third batch that did work, even if nothing was left to do.
            ++batches;
            if (!drain && batches >= maxBatches)
                return true;
            throwIfCancelled(cancel);
            return false;
        };
        bool stopped = false;
        while (!stopped && batch([&](SqliteConnection& db) { return backfillDirtyBuckets(servers, now, db); }))
            stopped = counted();
        for (const qint64 level : retention::levels()) {
            while (!stopped && batch([&](SqliteConnection& db) { return rollUpDirtyBuckets(level, now, db); }))
                stopped = counted();
        }
        // A run ended by the limit skips pruning and everything after it, since markers may still
        // need the rows that pruning would delete.
        if (stopped) {
            finishHistoryMaintenance();
            return;
        }
        // From here on the batch limit no longer applies; only cancelling or closing stops the run
        // early.
        for (const qint64 level : { qint64(0), retention::fiveMinutes, retention::hour, retention::day }) {
            while (batch([&](SqliteConnection& db) { return pruneExpiredHistory(level, now, db); }))
                throwIfCancelled(cancel);
        }
        // Lives outside the loop so that it lasts from one batch to the next.
        qint64 foldedThrough = 0;
        while (batch([&](SqliteConnection& db) { return foldComponents(now, foldedThrough, db); }))
            throwIfCancelled(cancel);
        while (batch([&](SqliteConnection& db) { return pruneOrphanSeries(now, db); }))
            throwIfCancelled(cancel);
        m_pool->writeTransaction([&](SqliteConnection& db) { expireReceipts(now, db); });
        throwIfCancelled(cancel);
        // In SQLite, 2 means incremental auto-vacuum, where free pages can be released without
        // rebuilding the file.
        if (m_pool->read([](SqliteConnection& db) { return db.queryInt64(QStringLiteral("PRAGMA auto_vacuum")); }) == 2)
            returnFreePages(cancel);
        else
            vacuumIfNeededNow(true);
    } catch (...) {
        // The running flag must be cleared on failure and cancellation too, or every later run
        // would only leave a request and return.
        finishHistoryMaintenance();
        throw;
    }
    finishHistoryMaintenance();
}

QFuture<void> StatsStore::runRetentionStep(const QString& label)
{
    return timedStep(label, [this] {
        if (!beginMaintenanceRun())
            return;
        runMaintenanceNow(qint64(m_clock()), 0, true, StoreCancelToken());
    });
}

#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QElapsedTimer>

namespace {

constexpr int backfillBatchRows = 5000;
constexpr int rollUpBatchMarkers = 12;
constexpr int pruneBatchRows = 5000;

void markVacuumPending(SqliteConnection& db)
{
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('history_vacuum_pending','1')"));
}

} // namespace

void StatsStore::throwIfClosing() const
{
    std::lock_guard guard(m_wakeLock);
    if (m_closing)
        throw StoreError(QStringLiteral("cancelled"));
}

QStringList StatsStore::listHistoryServerIds(SqliteConnection& db)
{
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

bool StatsStore::backfillDirtyBuckets(const QStringList& serverIds, qint64 now, SqliteConnection& db)
{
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
    RetentionIngestion ingestion;
    for (const auto& [server, ts] : std::as_const(markers)) {
        const auto serverId = json::parseUuid(server);
        // A marker that names no server can never be rolled up; left in place
        // it would be taken again by every batch and the run would never end.
        if (serverId && json::uuidText(*serverId) == server) {
            if (level == retention::fiveMinutes) {
                for (const ServerStats& sample : fetchRawSnapshots(*serverId, ts, ts + 299, db))
                    ingestSample(sample, db, &ingestion);
            } else {
                const qint64 finer = level == retention::hour ? retention::fiveMinutes : retention::hour;
                QList<RetainedMetric> metrics;
                {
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
                if (level == retention::hour && !metrics.isEmpty()) {
                    db.run(QStringLiteral("INSERT OR IGNORE INTO history_dirty(level,server_id,ts) VALUES(?,?,?)"),
                        retention::day, server, retention::alignDown(ts, retention::day));
                }
            }
        }
        db.run(QStringLiteral("DELETE FROM history_dirty WHERE level=? AND server_id=? AND ts=?"), level, server, ts);
    }
    ingestion.flush(db);
    return !markers.isEmpty();
}

bool StatsStore::pruneExpiredHistory(qint64 level, qint64 now, SqliteConnection& db)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy)
        return false;
    auto cutoff = [now](qint64 days) { return now - days * 86400; };
    if (level == 0) {
        // One server at a time along the primary key: a single statement over
        // the whole table would walk every recent row of every server to find
        // the old ones, holding the writer for seconds.
        QList<std::pair<QString, qint64>> rows;
        for (const QString& server : listHistoryServerIds(db)) {
            SqliteStatement q = db.prepare(QStringLiteral(
                "SELECT server_id,ts FROM snapshots s WHERE server_id=? AND ts<?\n"
                "AND NOT EXISTS(SELECT 1 FROM history_dirty d WHERE d.level=300 AND d.server_id=s.server_id AND d.ts=s.ts/300*300)\n"
                "AND (s.ts < ? OR EXISTS(SELECT 1 FROM history_5m r JOIN history_series k ON k.id=r.series_id\n"
                "    WHERE k.server_id=s.server_id AND k.metric='cpu' AND r.ts=s.ts/300*300))\n"
                "ORDER BY ts LIMIT ?"));
            q.bindAll(server, retention::alignDown(cutoff(policy->fullDays), 300), cutoff(policy->fiveMinuteDays),
                qint64(pruneBatchRows - rows.size()));
            while (q.step())
                rows.append({ q.text(0), q.int64(1) });
            if (rows.size() >= pruneBatchRows)
                break;
        }
        for (const auto& [server, ts] : std::as_const(rows)) {
            db.run(QStringLiteral("DELETE FROM disk_metrics WHERE server_id=? AND ts=?"), server, ts);
            db.run(QStringLiteral("DELETE FROM snapshots WHERE server_id=? AND ts=?"), server, ts);
        }
        if (!rows.isEmpty())
            markVacuumPending(db);
        return !rows.isEmpty();
    }
    if (level == retention::day && !policy->dailyDays)
        return false;
    const QString table = retention::tableOf(level);
    const qint64 days = level == retention::fiveMinutes ? policy->fiveMinuteDays
        : level == retention::hour                      ? policy->hourlyDays
                                                        : *policy->dailyDays;
    QString condition;
    qint64 cut = 0;
    if (level == retention::day) {
        cut = retention::alignDown(cutoff(days), retention::day);
    } else {
        const qint64 next = level == retention::fiveMinutes ? retention::hour : retention::day;
        cut = retention::alignDown(cutoff(days), next);
        const std::optional<qint64> nextDays = level == retention::fiveMinutes ? std::optional<qint64>(policy->hourlyDays)
                                                                               : policy->dailyDays;
        const QString n = QString::number(next);
        const QString beyondNext = nextDays ? QStringLiteral("r.ts < ") + QString::number(cutoff(*nextDays)) + QStringLiteral(" OR ")
                                            : QString();
        condition = QStringLiteral("AND (") + beyondNext + QStringLiteral("EXISTS(SELECT 1 FROM ") + retention::tableOf(next)
            + QStringLiteral(" n WHERE n.series_id=r.series_id AND n.ts=r.ts/") + n + QLatin1Char('*') + n
            + QStringLiteral("))\nAND NOT EXISTS(SELECT 1 FROM history_dirty d JOIN history_series k ON k.server_id=d.server_id\n"
                             "    WHERE k.id=r.series_id AND d.level=")
            + n + QStringLiteral(" AND d.ts=r.ts/") + n + QLatin1Char('*') + n + QLatin1Char(')');
    }
    // The rows to go, and with each its payload. Looking payloads up by the
    // rows deleted here keeps a batch small; a statement over all payloads of
    // the level would read every one of them on every batch.
    QList<std::pair<qint64, qint64>> expired;
    {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT r.series_id,r.ts FROM ") + table
            + QStringLiteral(" r WHERE r.ts<? ") + condition + QStringLiteral(" LIMIT %1").arg(pruneBatchRows));
        q.bindAll(cut);
        while (q.step())
            expired.append({ q.int64(0), q.int64(1) });
    }
    for (const auto& [seriesId, ts] : std::as_const(expired)) {
        db.run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE series_id=? AND ts=?"), seriesId, ts);
        db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND series_id=? AND ts=?"), level, seriesId, ts);
    }
    const qsizetype deleted = expired.size();
    if (deleted > 0)
        markVacuumPending(db);
    return deleted > 0;
}

void StatsStore::expireReceipts(qint64 now, SqliteConnection& db)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy || !policy->dailyDays)
        return;
    db.run(QStringLiteral("DELETE FROM history_receipts WHERE day+86400<=?"), now - *policy->dailyDays * 86400);
}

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
    if (!beginMaintenanceRun())
        return;
    m_tasks.start([this] {
        try {
            runMaintenanceNow(qint64(m_clock()), 0, true);
        } catch (const std::exception& error) {
            storelog::line(QStringLiteral("History maintenance retry: ") + QString::fromUtf8(error.what()));
        }
    });
}

QFuture<void> StatsStore::runHistoryMaintenance(const QDateTime& now, int maxBatches, bool drain)
{
    if (!beginMaintenanceRun())
        return QtFuture::makeReadyFuture();
    const qint64 nowSec = now.toSecsSinceEpoch();
    return QtConcurrent::run(&m_tasks, [this, nowSec, maxBatches, drain] { runMaintenanceNow(nowSec, maxBatches, drain); });
}

void StatsStore::runMaintenanceNow(qint64 now, int maxBatches, bool drain)
{
    try {
        const QStringList servers = m_pool->read([](SqliteConnection& db) { return listHistoryServerIds(db); });
        int batches = 0;
        // True when the batch limit ends the run.
        auto counted = [&] {
            ++batches;
            if (!drain && batches >= maxBatches)
                return true;
            throwIfClosing();
            return false;
        };
        bool stopped = false;
        while (!stopped && m_pool->writeTransaction([&](SqliteConnection& db) { return backfillDirtyBuckets(servers, now, db); }))
            stopped = counted();
        for (const qint64 level : retention::levels()) {
            while (!stopped && m_pool->writeTransaction([&](SqliteConnection& db) { return rollUpDirtyBuckets(level, now, db); }))
                stopped = counted();
        }
        if (!stopped) {
            for (const qint64 level : { qint64(0), retention::fiveMinutes, retention::hour, retention::day }) {
                while (m_pool->writeTransaction([&](SqliteConnection& db) { return pruneExpiredHistory(level, now, db); }))
                    throwIfClosing();
            }
            m_pool->writeTransaction([&](SqliteConnection& db) { expireReceipts(now, db); });
            vacuumIfNeededNow(true);
        }
    } catch (...) {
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
        runMaintenanceNow(qint64(m_clock()), 0, true);
    });
}

// What the policy no longer keeps goes: raw snapshots and level rows beyond
// their windows, per-second sources that can no longer matter, series with no
// rows left and receipts of days the daily level no longer keeps. Each call
// is one short batch (store/BatchBudget.h).

#include "store/StatsStore.h"

#include "store/BatchBudget.h"
#include "store/RetentionLevels.h"

namespace {

constexpr int pruneBatchRows = 5000;
constexpr int foldBatchSeries = 2000;
constexpr int orphanBatchSeries = 500;
const QString foldedThroughKey = QStringLiteral("history_components_folded_through");

void markVacuumPending(SqliteConnection& db)
{
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('history_vacuum_pending','1')"));
}

bool pruneRawSnapshots(const RetentionPolicy& policy, qint64 now, SqliteConnection& db)
{
    auto cutoff = [now](qint64 days) { return now - days * 86400; };
    // One server at a time along the primary key: a single statement over
    // the whole table would walk every recent row of every server to find
    // the old ones, holding the writer for seconds.
    QList<std::pair<QString, qint64>> rows;
    for (const QString& server : StatsStore::listHistoryServerIds(db)) {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT server_id,ts FROM snapshots s WHERE server_id=? AND ts<?\n"
            "AND NOT EXISTS(SELECT 1 FROM history_dirty d WHERE d.level=300 AND d.server_id=s.server_id AND d.ts=s.ts/300*300)\n"
            "AND (s.ts < ? OR EXISTS(SELECT 1 FROM history_5m r JOIN history_series k ON k.id=r.series_id\n"
            "    WHERE k.server_id=s.server_id AND k.metric='cpu' AND r.ts=s.ts/300*300))\n"
            "ORDER BY ts LIMIT ?"));
        q.bindAll(server, retention::alignDown(cutoff(policy.fullDays), 300), cutoff(policy.fiveMinuteDays),
            qint64(pruneBatchRows - rows.size()));
        while (q.step())
            rows.append({ q.text(0), q.int64(1) });
        if (rows.size() >= pruneBatchRows)
            break;
    }
    const BatchBudget budget;
    qsizetype deleted = 0;
    for (const auto& [server, ts] : std::as_const(rows)) {
        if (deleted > 0 && budget.spent())
            break;
        db.run(QStringLiteral("DELETE FROM disk_metrics WHERE server_id=? AND ts=?"), server, ts);
        db.run(QStringLiteral("DELETE FROM snapshots WHERE server_id=? AND ts=?"), server, ts);
        ++deleted;
    }
    if (deleted > 0)
        markVacuumPending(db);
    return deleted > 0;
}

} // namespace

bool StatsStore::pruneExpiredHistory(qint64 level, qint64 now, SqliteConnection& db)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy)
        return false;
    if (level == 0)
        return pruneRawSnapshots(*policy, now, db);
    auto cutoff = [now](qint64 days) { return now - days * 86400; };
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
            + QStringLiteral(" n WHERE n.ts=r.ts/") + n + QLatin1Char('*') + n
            + QStringLiteral(" AND n.series_id=r.series_id))\nAND NOT EXISTS(SELECT 1 FROM history_dirty d JOIN history_series k ON k.server_id=d.server_id\n"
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
    const BatchBudget budget;
    qsizetype deleted = 0;
    for (const auto& [seriesId, ts] : std::as_const(expired)) {
        if (deleted > 0 && budget.spent())
            break;
        db.run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ts=? AND series_id=?"), ts, seriesId);
        db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND series_id=? AND ts=?"), level, seriesId, ts);
        ++deleted;
    }
    if (deleted > 0)
        markVacuumPending(db);
    return deleted > 0;
}

bool StatsStore::foldComponents(qint64 now, qint64& after, SqliteConnection& db)
{
    // Every source not folded yet belongs to a bucket that ended after the
    // previous pass's horizon, so only series with rows since then are read.
    const qint64 previous
        = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), foldedThroughKey).value_or(QString()).toLongLong();
    const qint64 sinceDay = previous > 0
        ? retention::alignDown(previous - retention::fiveMinutes - retention::mergeHorizon, retention::day)
        : std::numeric_limits<qint64>::min();
    const qint64 lastBucket = now - retention::fiveMinutes - retention::mergeHorizon;
    QList<qint64> ids;
    {
        // The series with rows since that day, found through their last day.
        SqliteStatement q = db.prepare(QStringLiteral("SELECT id FROM history_series INDEXED BY history_series_last_day "
                                                      "WHERE last_day>=? AND id>? ORDER BY id LIMIT %1")
                                           .arg(foldBatchSeries));
        q.bindAll(sinceDay, after);
        while (q.step())
            ids.append(q.int64(0));
    }
    const BatchBudget budget;
    qsizetype changes = 0;
    qsizetype visited = 0;
    for (const qint64 id : std::as_const(ids)) {
        if (visited > 0 && budget.spent())
            break;
        db.run(QStringLiteral("DELETE FROM history_components WHERE level=300 AND series_id=? AND ts<=?"), id, lastBucket);
        changes += db.changes();
        after = id;
        ++visited;
    }
    if (changes > 0)
        markVacuumPending(db);
    if (!ids.isEmpty())
        return true;
    // Hourly and daily buckets keep sources only when a daemon delivery
    // covered part of them: few rows.
    db.run(QStringLiteral("DELETE FROM history_components WHERE level IN (3600,86400) AND ts+level+?<=?"),
        retention::mergeHorizon, now);
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), foldedThroughKey, QString::number(now));
    return false;
}

bool StatsStore::pruneOrphanSeries(qint64 now, SqliteConnection& db)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy)
        return false;
    // Rows of a series lie in or before its last day; once that day is before
    // the daily window, pruning has taken them all. A series that never got a
    // row has a last day of 0.
    const qint64 dailyCut = policy->dailyDays ? retention::alignDown(now - *policy->dailyDays * 86400, retention::day)
                                              : qint64(86400);
    QList<std::pair<qint64, qint64>> orphans;
    {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT id,last_day FROM history_series INDEXED BY "
                                                      "history_series_last_day WHERE last_day<=? LIMIT %1")
                                           .arg(orphanBatchSeries));
        q.bindAll(dailyCut - 86400);
        while (q.step())
            orphans.append({ q.int64(0), q.int64(1) });
    }
    const BatchBudget budget;
    qsizetype deleted = 0;
    for (const auto& [id, lastDay] : std::as_const(orphans)) {
        if (deleted > 0 && budget.spent())
            break;
        // Rows that pruning could not take yet go with their series: its id
        // may be handed out again.
        for (const QString& table : retention::historyLevelTables())
            db.run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ts<? AND series_id=?"), lastDay + 86400, id);
        db.run(QStringLiteral("DELETE FROM history_components WHERE level IN (300,3600,86400) AND series_id=?"), id);
        db.run(QStringLiteral("DELETE FROM history_series WHERE id=?"), id);
        ++deleted;
    }
    return deleted > 0;
}

void StatsStore::expireReceipts(qint64 now, SqliteConnection& db)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy || !policy->dailyDays)
        return;
    db.run(QStringLiteral("DELETE FROM history_receipts WHERE day+86400<=?"), now - *policy->dailyDays * 86400);
}

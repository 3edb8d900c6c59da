/*
 * Stores a page of ready-made bucket aggregates for one server and remembers in the meta table how
 * far the sync has come. Rows and cursor are written in one transaction, and loadSyncCursor reads
 * that cursor back. Each record goes through upsertRetainedMetric, which the roll-up also uses for
 * buckets computed locally. A stored bucket carries a frontier: seconds before it are covered by
 * the delivered aggregate, later ones by local samples. A delivery replaces, joins or leaves the
 * stored bucket depending on both frontiers and on the receipts of local seconds.
 */
#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "model/WholeNumber.h"
#include "store/HistorySeries.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <cmath>

namespace {

constexpr int maxPageRecords = 500;

QString cursorKey(const QUuid& serverId)
{
    return QStringLiteral("history_sync_") + json::uuidText(serverId);
}

bool isAcceptable(const RetainedMetric& metric)
{
    const MetricAggregate& a = metric.aggregate;
    // The average may miss the range by 1e-9 through rounding; writeRow clamps it before storing.
    // With low and high both 0.3, an average of 0.30000000000000004 passes and is stored as 0.3.
    return retention::levelTable(metric.level) && metric.timestamp % metric.level == 0 && std::isfinite(a.average)
        && std::isfinite(a.low) && std::isfinite(a.high) && a.count >= 1 && a.low <= a.high
        && a.average >= a.low - 1e-9 && a.average <= a.high + 1e-9;
}

} // namespace

QFuture<RetainedPageImport> StatsStore::importRetainedMetrics(const RetainedMetricsPage& page,
    const QUuid& serverId, const QDateTime& now)
{
    // Positions are optional, but when present there must be one per record, because the hold-back
    // below indexes them with the record's index.
    if (page.metrics.size() > maxPageRecords
        || (!page.positions.isEmpty() && page.positions.size() != page.metrics.size()))
        return QtFuture::makeExceptionalFuture<RetainedPageImport>(RetentionError());
    const qint64 nowSec = now.toSecsSinceEpoch();
    return m_pool->writeTransactionAsync([this, page, serverId, nowSec](SqliteConnection& db) {
        RetainedPageImport result;
        if (m_removedServerIds.contains(serverId))
            return result;
        const auto policy = loadRetentionPolicy(db);
        // An empty value means no age limit. Without a policy, 5-minute buckets are taken for 30
        // days, hourly ones for 365 and daily ones without limit.
        const std::optional<qint64> fiveMinuteDays = policy ? policy->fiveMinuteDays : 30;
        const std::optional<qint64> hourlyDays = policy ? policy->hourlyDays : 365;
        const std::optional<qint64> dailyDays = policy ? policy->dailyDays : std::nullopt;
        const QString server = json::uuidText(serverId);
        const qint64 today = retention::alignDown(nowSec, retention::day);
        std::optional<series::ServerSeries> known;
        RetainedSyncCursor cursor = page.cursor;
        // Once the store's day has no room left for the collector's history,
        // records of new series are held back: the cursor stays before the
        // first of them, and the next day's passes read them again. The
        // records of series that exist are still stored.
        bool holding = false;
        for (qsizetype i = 0; i < page.metrics.size(); ++i) {
            const RetainedMetric& metric = page.metrics[i];
            const std::optional<qint64> days = metric.level == retention::fiveMinutes ? fiveMinuteDays
                : metric.level == retention::hour                                     ? hourlyDays
                                                                                      : dailyDays;
            // The bucket's end decides, not its start. If the cutoff is second 1000, the 5-minute
            // bucket at 600 ends at 900 and is skipped, while the one at 900 ends at 1200 and is
            // kept. Skipped records are not counted as dropped.
            if (days && metric.timestamp + metric.level < nowSec - *days * 86400)
                continue;
            if (!known)
                known = series::ServerSeries::load(server, db);
            if (holding && !known->find(metric.key, db) && !series::ServerSeries::isFixed(metric.key)) {
                ++result.heldBack;
                continue;
            }
            // True also covers records that were malformed or older than the stored bucket; false
            // means that no series could be found or started.
            if (upsertRetainedMetric(metric, server, true, db, &*known, today))
                continue;
            if (known->lastRefusal() == series::Refusal::clockDayFull) {
                // Without positions the whole page is read again (from the
                // stored cursor), its records before this one being repeats.
                holding = true;
                ++result.heldBack;
                if (!page.positions.isEmpty())
                    cursor = page.positions[i];
                continue;
            }
            ++result.dropped;
            // A record stamped in the future is counted under today.
            ++result.droppedByDay[std::min(retention::alignDown(metric.timestamp, retention::day), today)];
        }
        // The records stored so far stay; only the cursor is left alone, so the next pass gets the
        // same page again.
        if (holding && page.positions.isEmpty())
            return result;
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), cursorKey(serverId),
            cursor.generation + QLatin1Char(':') + QString::number(cursor.revision) + QLatin1Char(':')
                + QString::number(cursor.series));
        return result;
    });
}

std::optional<RetainedSyncCursor> StatsStore::loadSyncCursor(SqliteConnection& db, const QUuid& serverId)
{
    const auto value = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), cursorKey(serverId));
    if (!value)
        return std::nullopt;
    // The text is generation:revision:series, so "g1:42:7" gives g1, 42 and 7. An empty generation
    // or one with a colon changes the number of pieces, and the cursor then counts as absent.
    const QStringList pieces = value->split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    const auto revision = numbers::wholeNumber(pieces[1]);
    const auto series = numbers::wholeNumber(pieces[2]);
    if (!revision || !series)
        return std::nullopt;
    return RetainedSyncCursor { pieces[0], *revision, *series };
}

bool StatsStore::upsertRetainedMetric(const RetainedMetric& metric, const QString& server, bool remote,
    SqliteConnection& db, series::ServerSeries* starts, qint64 today)
{
    if (metric.level <= 0 || !isAcceptable(metric))
        return true;
    const QString table = retention::tableOf(metric.level);
    std::optional<qint64> started;
    // Without a series set this only looks the series up; with one, a missing series may be
    // started.
    if (!starts)
        started = seriesId(server, metric.key, db);
    else if (const series::Entry* entry = starts->find(metric.key, db))
        started = entry->id;
    else
        started = starts->start(metric.key, retention::alignDown(metric.timestamp, retention::day), today,
            series::Origin::collector, db, series::ClockShare::history, true, retention::alignDown(metric.timestamp, retention::day));
    if (!started)
        return false;
    const qint64 id = *started;
    std::optional<MetricAggregate> row;
    qint64 existingFrontier = 0;
    {
        SqliteStatement q = db.prepare(
            QStringLiteral("SELECT average,low,high,count,remote FROM ") + table + QStringLiteral(" WHERE ts=? AND series_id=?"));
        q.bindAll(metric.timestamp, id);
        if (q.step()) {
            row = MetricAggregate { q.real(0), q.real(1), q.real(2), q.int64(3) };
            existingFrontier = retention::decodeFrontier(q.int64(4), metric.timestamp, metric.level);
        }
    }
    const MetricAggregate& a = metric.aggregate;
    auto writeRow = [&](const MetricAggregate& value, qint64 frontier) {
        db.run(QStringLiteral("INSERT OR REPLACE INTO ") + table
                + QStringLiteral("(series_id,ts,average,low,high,count,remote) VALUES(?,?,?,?,?,?,?)"),
            id, metric.timestamp, std::min(std::max(value.average, value.low), value.high), value.low, value.high,
            value.count, retention::encodeFrontier(frontier, metric.timestamp, metric.level));
        const qint64 day = retention::alignDown(metric.timestamp, retention::day);
        // last_day only moves forward, so importing an old bucket does not make a series look less
        // recent.
        db.run(QStringLiteral("UPDATE history_series SET last_day=? WHERE id=? AND last_day<?"), day, id, day);
    };
    // A local roll-up only fills a gap: an existing row, delivered or local, is left as it is.
    if (!remote) {
        if (!row)
            writeRow(a, 0);
        return true;
    }
    // The frontier is exclusive. For a 5-minute bucket at 600, sourceThrough 719 gives 720;
    // without sourceThrough the delivery covers the whole bucket and gives 900.
    const qint64 frontier = metric.sourceThrough.value_or(metric.timestamp + metric.level - 1) + 1;
    if (frontier < existingFrontier)
        return true;
    std::optional<RetainedComponents> component = loadComponent(metric.level, id, metric.timestamp, db);
    // At equal frontiers the delivery with fewer values loses. The component's remote part is
    // compared first, because the row's count includes local seconds too: with 120 delivered and
    // 60 local values the row says 180, and a repeat of 120 would wrongly look smaller.
    if (frontier == existingFrontier) {
        std::optional<qint64> storedCount;
        if (component && component->remote)
            storedCount = component->remote->count;
        else if (row)
            storedCount = row->count;
        if (storedCount && a.count < *storedCount)
            return true;
    }
    // The delivery replaces the old remote part, and sources before the frontier go because it
    // already includes them. With frontier 720, second 719 is removed and 720 stays.
    // writeComponent then rebuilds the row from both parts.
    if (component) {
        component->remote = a;
        QList<RetainedSource> kept;
        for (const RetainedSource& source : std::as_const(component->sources)) {
            if (source.timestamp >= frontier)
                kept.append(source);
        }
        component->sources = kept;
        writeComponent(*component, metric.level, id, metric.timestamp, frontier, db);
        return true;
    }
    const qint64 end = metric.timestamp + metric.level;
    if (!row || frontier >= end) {
        // Every local value of the bucket lies before the frontier.
        writeRow(a, frontier);
        return true;
    }
    // The row keeps no per-second sources: the receipts tell on which side of
    // the frontier its local seconds lie.
    const qint64 day = retention::alignDown(metric.timestamp, retention::day);
    const QByteArray bits = loadReceipt(server, day, db);
    const qint64 localFrom = std::max(metric.timestamp, existingFrontier);
    // No local second lies at or after the frontier, so the delivery alone describes the bucket.
    if (!receipts::anySet(bits, frontier - day, end - day)) {
        writeRow(a, frontier);
        return true;
    }
    // A purely local row whose seconds all lie at or after the frontier shares none with the
    // delivery, so merging counts nothing twice. In an hour starting at 0 with frontier 1800,
    // local seconds from 1800 on can be merged; one at 1700 would be counted in both.
    if (existingFrontier == 0 && !receipts::anySet(bits, localFrom - day, frontier - day)) {
        MetricAggregate merged = a;
        mergeInto(merged, *row);
        writeRow(merged, frontier);
        return true;
    }
    storelog::line(QStringLiteral("StatsStore import: kept the stored %1 s bucket at %2 of %3 %4: the delivery ends "
                                  "among local samples that are no longer kept one by one")
                       .arg(metric.level)
                       .arg(metric.timestamp)
                       .arg(server, metric.key));
    return true;
}

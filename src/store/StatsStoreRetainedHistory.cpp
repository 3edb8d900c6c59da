#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/RetentionLevels.h"

#include <QMap>

#include <cmath>

namespace {

// Level tables are keyed (ts, series_id): a range on ts alone walks the rows
// of every server in the fleet. Reads of one server therefore walk the bucket
// starts of the window and probe each of the server's series by key.
QString probeLevel(qint64 level, const QString& columns, const QString& tail)
{
    return QStringLiteral("WITH RECURSIVE b(ts) AS (SELECT ?1 WHERE ?1<=?3 UNION ALL SELECT ts+?2 FROM b WHERE ts+?2<=?3)\n"
                          "SELECT ")
        + columns + QStringLiteral(" FROM b CROSS JOIN history_series s CROSS JOIN ") + retention::tableOf(level)
        + QStringLiteral(" r\nWHERE s.server_id=?4 AND r.ts=b.ts AND r.series_id=s.id") + tail;
}

std::optional<qint64> earliestInWindow(qint64 level, const QString& server, qint64 from, qint64 to,
    SqliteConnection& db)
{
    if (level == 0) {
        return db.queryInt64(QStringLiteral("SELECT MIN(ts) FROM snapshots WHERE server_id=? AND ts>=? AND ts<=?"),
            server, from, to);
    }
    const qint64 first = retention::alignDown(from, level);
    if (first > to)
        return std::nullopt;
    // Bucket starts come in ascending order, so the first hit is the earliest.
    return db.queryInt64(probeLevel(level, QStringLiteral("b.ts"), QStringLiteral(" LIMIT 1")), first, level, to, server);
}

void foldInto(MetricAggregate& a, bool present, double value)
{
    if (!present) {
        a = MetricAggregate { value, value, value, 1 };
        return;
    }
    const double low = std::min(value, a.low);
    const double high = std::max(value, a.high);
    const double mean = (double(a.count) * a.average + value) / double(a.count + 1);
    a = MetricAggregate { std::min(std::max(mean, low), high), low, high, a.count + 1 };
}

} // namespace

void StatsStore::mergeInto(MetricAggregate& a, const MetricAggregate& b)
{
    const qint64 count = a.count + b.count;
    const double mean = count > 0 ? (a.average * double(a.count) + b.average * double(b.count)) / double(count) : a.average;
    a.low = std::min(a.low, b.low);
    a.high = std::max(a.high, b.high);
    a.average = std::min(std::max(mean, a.low), a.high);
    a.count = count;
}

std::optional<QList<ServerStats>> StatsStore::retainedHistory(const QUuid& serverId, qint64 from, qint64 to,
    double now, SqliteConnection& db, int maxPoints)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy)
        return std::nullopt;
    const QString server = json::uuidText(serverId);
    const double age = (now - double(from)) / 86400.0;
    qint64 level = retention::day;
    if (double(policy->fullDays) >= age)
        level = 0;
    else if (double(policy->fiveMinuteDays) >= age)
        level = retention::fiveMinutes;
    else if (double(policy->hourlyDays) >= age)
        level = retention::hour;

    std::optional<qint64> earliest = earliestInWindow(level, server, from, to, db);
    for (const qint64 coarser : retention::levels()) {
        if (coarser <= level)
            continue;
        const auto first = earliestInWindow(coarser, server, from, to, db);
        if (first && (!earliest || *first < *earliest - coarser)) {
            level = coarser;
            earliest = first;
        }
    }
    if (level == 0)
        return std::nullopt;

    const qint64 alignedFrom = retention::alignDown(from, level);
    qint64 width = level;
    if (maxPoints > 0 && to >= alignedFrom && (to - alignedFrom) / level + 1 > maxPoints)
        width = bucketWithinBudget(alignedFrom, to, maxPoints, level);
    QMap<qint64, RetentionMap> points;
    // Only frontiers other than 0 are kept; a missing entry means 0.
    QHash<QPair<qint64, qint64>, qint64> frontiers;
    QHash<qint64, QString> metricOfSeries;
    QHash<QString, qint64> seriesOfMetric;
    {
        SqliteStatement q = db.prepare(
            probeLevel(level, QStringLiteral("r.ts,s.id,r.average,r.low,r.high,r.count,r.remote"), QString()));
        q.bindAll(alignedFrom, level, to, server);
        qint64 currentBucket = std::numeric_limits<qint64>::min();
        RetentionMap* target = nullptr;
        while (q.step()) {
            const qint64 ts = q.int64(0);
            const qint64 series = q.int64(1);
            auto name = metricOfSeries.constFind(series);
            if (name == metricOfSeries.cend()) {
                const QString metric = *db.queryText(QStringLiteral("SELECT metric FROM history_series WHERE id=?"), series);
                name = metricOfSeries.insert(series, metric);
                seriesOfMetric.insert(metric, series);
            }
            const MetricAggregate row { q.real(2), q.real(3), q.real(4), q.int64(5) };
            const qint64 bucket = retention::alignDown(ts, width);
            if (bucket != currentBucket || !target) {
                currentBucket = bucket;
                target = &points[bucket];
            }
            auto existing = target->find(*name);
            if (existing == target->end())
                target->insert(*name, row);
            else
                mergeInto(*existing, row);
            if (const qint64 code = q.int64(6); code != 0)
                frontiers.insert({ ts, series }, retention::decodeFrontier(code, ts, level));
        }
    }

    QList<qint64> pendingBuckets;
    {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT DISTINCT s.ts/300*300 FROM snapshots s\n"
            "WHERE s.server_id=? AND s.ts>=? AND s.ts<=?\n"
            "  AND (s.ts > COALESCE((SELECT ts FROM history_backfill WHERE server_id=s.server_id),-1)\n"
            "    OR EXISTS(SELECT 1 FROM history_dirty d WHERE d.server_id=s.server_id AND d.level=300 AND d.ts=s.ts/300*300))\n"
            "ORDER BY s.ts/300*300"));
        q.bindAll(server, alignedFrom, to);
        while (q.step())
            pendingBuckets.append(q.int64(0));
    }
    QHash<qint64, QByteArray> receiptsByDay;
    for (const qint64 bucket : std::as_const(pendingBuckets)) {
        for (const ServerStats& sample : fetchRawSnapshots(serverId, bucket, std::min(bucket + 299, to), db)) {
            const qint64 t = sample.timestamp.toSecsSinceEpoch();
            const qint64 day = retention::alignDown(t, retention::day);
            auto receipt = receiptsByDay.find(day);
            if (receipt == receiptsByDay.end())
                receipt = receiptsByDay.insert(day, loadReceipt(server, day, db));
            if (receipts::isSet(*receipt, t - day))
                continue;
            const qint64 levelBucket = retention::alignDown(t, level);
            RetentionMap& bucketPoints = points[retention::alignDown(t, width)];
            const QHash<QString, double> metrics = sample.retainedMetrics();
            for (auto it = metrics.cbegin(); it != metrics.cend(); ++it) {
                if (!std::isfinite(it.value()))
                    continue;
                if (!frontiers.isEmpty()) {
                    const auto series = seriesOfMetric.constFind(it.key());
                    if (series != seriesOfMetric.cend() && t < frontiers.value({ levelBucket, *series }, 0))
                        continue;
                }
                auto existing = bucketPoints.find(it.key());
                const bool present = existing != bucketPoints.end();
                if (!present)
                    existing = bucketPoints.insert(it.key(), MetricAggregate {});
                foldInto(*existing, present, it.value());
            }
        }
    }

    QList<ServerStats> result;
    result.reserve(points.size());
    for (auto it = points.cbegin(); it != points.cend(); ++it)
        result.append(ServerStats::fromRetainedMetrics(serverId, it.key(), width, it.value()));
    return result;
}

std::optional<ServerStats> StatsStore::latestRetainedStats(const QUuid& serverId, SqliteConnection& db)
{
    const QString server = json::uuidText(serverId);
    for (const qint64 level : retention::levels()) {
        const QString table = retention::tableOf(level);
        const auto latest = db.queryInt64(QStringLiteral("SELECT MAX(r.ts) FROM ") + table
                + QStringLiteral(" r JOIN history_series s ON s.id=r.series_id WHERE s.server_id=?"),
            server);
        if (!latest)
            continue;
        SqliteStatement q = db.prepare(QStringLiteral("SELECT s.metric,r.average,r.low,r.high,r.count FROM ") + table
            + QStringLiteral(" r JOIN history_series s ON s.id=r.series_id WHERE s.server_id=? AND r.ts=?"));
        q.bindAll(server, *latest);
        RetentionMap metrics;
        while (q.step())
            metrics.insert(q.text(0), MetricAggregate { q.real(1), q.real(2), q.real(3), q.int64(4) });
        return ServerStats::fromRetainedMetrics(serverId, *latest, level, metrics);
    }
    return std::nullopt;
}

// Chart history from the levels: one level per window (chosen by the age of
// its start and the rows that exist), that level's rows, and the raw samples
// the levels do not hold yet.

#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/ChartPoints.h"
#include "store/LevelRows.h"
#include "store/RawMetricReader.h"
#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Timestamp of the first row in the window at one level, or nothing if there is none. Level 0
// stands for the raw snapshots, which are searched by server id instead of by series ranges.
std::optional<qint64> earliestInWindow(qint64 level, const QString& server, const QList<series::IdRange>& ranges,
    qint64 from, qint64 to, SqliteConnection& db)
{
    if (level == 0) {
        return db.queryInt64(QStringLiteral("SELECT MIN(ts) FROM snapshots WHERE server_id=? AND ts>=? AND ts<=?"),
            server, from, to);
    }
    // A bucket that holds from usually starts before it, so the search begins at that bucket's
    // start; for from 4000 at the hourly level that is 3600.
    return levelrows::earliest(db, level, ranges, retention::alignDown(from, level), to);
}

} // namespace

// Gives the stretches of the window, in inclusive seconds, whose raw samples may not be in the
// levels yet: five-minute buckets marked dirty, and all that lies after the server's backfill
// cursor. The result is ascending and free of overlaps, so a reader going through it meets each
// second once at most.
QList<std::pair<qint64, qint64>> StatsStore::pendingRawRanges(const QString& server, qint64 from, qint64 to,
    SqliteConnection& db)
{
    QList<std::pair<qint64, qint64>> ranges;
    {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT ts FROM history_dirty WHERE level=300 AND server_id=? AND ts>=? AND ts<=? ORDER BY ts"));
        // Aligned down so that a dirty bucket which began before from is found too.
        q.bindAll(server, retention::alignDown(from, retention::fiveMinutes), to);
        while (q.step()) {
            const qint64 bucket = q.int64(0);
            // Clipped to the window: bucket 600 with from 700 and a later to gives 700 to 899.
            ranges.append({ std::max(bucket, from), std::min(bucket + retention::fiveMinutes - 1, to) });
        }
    }
    // Without a backfill row the cursor is -1, which makes the whole window from second 0 on
    // pending.
    const qint64 cursor
        = db.queryInt64(QStringLiteral("SELECT ts FROM history_backfill WHERE server_id=?"), server).value_or(-1);
    if (cursor < to)
        ranges.append({ std::max(cursor + 1, from), to });
    // The cursor's range was appended last but may begin before the dirty ones, and the merge
    // below needs ascending starts.
    std::sort(ranges.begin(), ranges.end());
    QList<std::pair<qint64, qint64>> merged;
    for (const auto& range : std::as_const(ranges)) {
        if (range.first > range.second)
            continue;
        // The + 1 also joins ranges that merely touch: 300 to 599 and 600 to 899 become 300 to
        // 899.
        if (!merged.isEmpty() && range.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }
    return merged;
}

// Folds b into a as if their values had been aggregated together. The average is weighted by
// count: 10 over 1 value and 20 over 3 give 17.5. With no counts on either side a keeps its
// average, within the widened low and high.
void StatsStore::mergeInto(MetricAggregate& a, const MetricAggregate& b)
{
    // Saturates: counts come from files and daemons that may hold any number.
    qint64 count = 0;
    if (__builtin_add_overflow(std::max<qint64>(a.count, 0), std::max<qint64>(b.count, 0), &count))
        count = std::numeric_limits<qint64>::max();
    const double mean = count > 0 ? (a.average * double(a.count) + b.average * double(b.count)) / double(count) : a.average;
    a.low = std::min(a.low, b.low);
    a.high = std::max(a.high, b.high);
    // Needs the new low and high, so it comes after them. Rounding, or a count that was capped,
    // can push the quotient out of that range; the clamp brings it back.
    a.average = std::min(std::max(mean, a.low), a.high);
    a.count = count;
}

// Picks the level to draw the window from: 0 for raw snapshots, otherwise the bucket length in
// seconds. Without a stored policy there is no choice to make and the result is nullopt.
std::optional<qint64> StatsStore::chartLevel(const QUuid& serverId, qint64 from, qint64 to, double now,
    SqliteConnection& db)
{
    const auto policy = loadRetentionPolicy(db);
    if (!policy)
        return std::nullopt;
    const QString server = json::uuidText(serverId);
    // Only the start of the window counts, as its oldest rows are the first to be pruned. With
    // fullDays 2 and fiveMinuteDays 14, a start 3 days back gives the five-minute level. Beyond
    // hourlyDays the daily level remains.
    const double age = (now - double(from)) / 86400.0;
    qint64 level = retention::day;
    if (double(policy->fullDays) >= age)
        level = 0;
    else if (double(policy->fiveMinuteDays) >= age)
        level = retention::fiveMinutes;
    else if (double(policy->hourlyDays) >= age)
        level = retention::hour;

    const QList<series::IdRange> ranges = series::rangesOf(server, db);
    std::optional<qint64> earliest = earliestInWindow(level, server, ranges, from, to, db);
    for (const qint64 coarser : retention::levels()) {
        if (coarser <= level)
            continue;
        const auto first = earliestInWindow(coarser, server, ranges, from, to, db);
        // The level picked by age may have no rows that far back. A coarser one replaces it only
        // when it reaches back by more than one of its own buckets, since a bucket's start
        // precedes its first row anyway: an hourly row at 10:00 does not beat a five-minute row at
        // 10:55. If nothing was found so far, any row wins.
        if (first && (!earliest || *first < *earliest - coarser)) {
            level = coarser;
            earliest = first;
        }
    }
    return level;
}

// Builds the chart in three steps: the level's rows go into points, pending raw samples are added
// to them, and the first bucket is trimmed to where sampling began. nullopt means that the levels
// are not to be used here (no policy, or raw snapshots chosen), which differs from an empty list,
// where the level was read and had nothing.
std::optional<QList<ServerStats>> StatsStore::retainedHistory(const QUuid& serverId, qint64 from, qint64 to,
    double now, SqliteConnection& db, int maxPoints)
{
    const std::optional<qint64> chosen = chartLevel(serverId, from, to, now, db);
    if (!chosen || *chosen == 0)
        return std::nullopt;
    const qint64 level = *chosen;
    const QString server = json::uuidText(serverId);
    const QList<series::IdRange> ranges = series::rangesOf(server, db);
    // Metrics are looked up for the series found in the window only: a server
    // may have had far more series than it has rows here.
    QHash<qint64, QString> metricOfId;
    // Filled along with metricOfId, so it knows just the metrics met in the level rows. A metric
    // missing here can have no frontier either.
    QHash<QString, qint64> idOfMetric;
    auto metricOf = [&](qint64 id) -> const QString* {
        auto it = metricOfId.constFind(id);
        if (it == metricOfId.cend()) {
            const auto metric = db.queryText(QStringLiteral("SELECT metric FROM history_series WHERE id=?"), id);
            if (!metric)
                return nullptr;
            it = metricOfId.insert(id, *metric);
            idOfMetric.insert(*metric, id);
        }
        return &*it;
    };

    const qint64 alignedFrom = retention::alignDown(from, level);
    qint64 width = level;
    // Counts the buckets with both ends included: a day of five-minute buckets is 86400 / 300 + 1
    // = 289, so a maxPoints of 200 calls for a wider bucket. A maxPoints of 0 or less sets no
    // limit.
    if (maxPoints > 0 && to >= alignedFrom && (to - alignedFrom) / level + 1 > maxPoints)
        width = bucketWithinBudget(alignedFrom, to, maxPoints, level);
    ChartPoints points(width);
    // Only frontiers other than 0 are kept; a missing entry means 0.
    QHash<std::pair<qint64, qint64>, qint64> frontiers;
    for (const series::IdRange& range : ranges) {
        // Metric of each id of the slot, by its offset in the slot (-1: not
        // looked up yet, -2: no such series).
        std::vector<int> metricOfOffset;
        qint64 lastTs = -1;
        ChartPoints::Point* point = nullptr;
        SqliteStatement q = levelrows::walk(db, level, range, alignedFrom, to);
        while (q.step()) {
            const qint64 ts = q.int64(0);
            const qint64 id = q.int64(1);
            const size_t offset = size_t(id - range.low);
            // Grows only as far as the highest id met, so an unused tail of the slot takes no
            // room.
            if (offset >= metricOfOffset.size())
                metricOfOffset.resize(offset + 1, -1);
            int& metric = metricOfOffset[offset];
            if (metric == -1) {
                const QString* key = metricOf(id);
                // metricOf does not remember ids without a series; the -2 does, and spares a query
                // for each further row of such an id.
                metric = key ? points.metricIndex(*key) : -2;
            }
            if (metric < 0)
                continue;
            // Neighbouring rows of one timestamp share their point, so it is looked up once per
            // run. lastTs starts at -1 so that the first row fetches a point.
            if (ts != lastTs) {
                point = &points.pointAt(ts);
                lastTs = ts;
            }
            ChartPoints::addRow(*point, metric, MetricAggregate { q.real(2), q.real(3), q.real(4), q.int64(5) });
            // Keyed by the level's own bucket, not by the wider chart bucket, because the raw
            // samples below are checked against that.
            if (const qint64 code = q.int64(6); code != 0)
                frontiers.insert({ ts, id }, retention::decodeFrontier(code, ts, level));
        }
    }

    QHash<qint64, QByteArray> receiptsByDay;
    // Loads each day's receipt once, as the samples of a day all ask for it. The reference lasts
    // only until the next insert into the hash, so use it at once and don't hold it across another
    // call.
    const auto receiptOf = [&](qint64 day) -> const QByteArray& {
        auto receipt = receiptsByDay.find(day);
        if (receipt == receiptsByDay.end())
            receipt = receiptsByDay.insert(day, loadReceipt(server, day, db));
        return *receipt;
    };
    std::optional<qint64> firstPending; // the ranges come in ascending order
    RawMetricReader reader(db, server);
    for (const auto& [first, last] : pendingRawRanges(server, alignedFrom, to, db)) {
        reader.read(first, last, [&](qint64 t, const MetricValues& values) {
            const qint64 day = retention::alignDown(t, retention::day);
            // The receipt is indexed by second of the day, 3605 for 01:00:05. A set second is
            // already counted in the levels, though its range is still pending; adding it again
            // would weigh it twice.
            if (receipts::isSet(receiptOf(day), t - day))
                return;
            // Noted before the values are checked, so a sample whose values are all skipped still
            // marks when sampling began.
            if (!firstPending)
                firstPending = t;
            const qint64 levelBucket = retention::alignDown(t, level);
            ChartPoints::Point& point = points.pointAt(t);
            for (const MetricValue& value : values) {
                // A single NaN or infinity would spoil the average of the whole point.
                if (!std::isfinite(value.value))
                    continue;
                if (!frontiers.isEmpty()) {
                    const auto id = idOfMetric.constFind(*value.key);
                    // What lies before the frontier is already covered by the level row of this
                    // metric. No entry gives 0, which lets every sample from second 0 on through.
                    if (id != idOfMetric.cend() && t < frontiers.value({ levelBucket, *id }, 0))
                        continue;
                }
                ChartPoints::addValue(point, points.metricIndex(value), value.value);
            }
        });
    }
    QList<ServerStats> samples = points.samples(serverId);
    if (samples.isEmpty())
        return samples;

    // A bucket is drawn over its whole length. The first one may begin long
    // before the server was monitored (today's daily bucket of a server first
    // polled at noon): it starts at its first sample instead, and is not
    // drawn at all when that lies after the window. The receipts and the raw
    // samples read above tell that second; a bucket the collector daemon
    // delivered a part of does not, and keeps its start.
    ServerStats& head = samples.first();
    const qint64 start = head.timestamp.toSecsSinceEpoch();
    const qint64 end = start + head.retentionInterval;
    // With a widened chart, the first bucket can span several level buckets, so any frontier
    // between its start and end counts.
    const bool delivered = std::any_of(frontiers.keyBegin(), frontiers.keyEnd(),
        [&](const std::pair<qint64, qint64>& key) { return key.first >= start && key.first < end; });
    if (delivered)
        return samples;
    std::optional<qint64> sampled;
    // Exclusive end of the search. Today's daily bucket ends at midnight, but the search stops
    // shortly after now.
    const qint64 lookedUntil = std::min(end, qint64(std::ceil(now)) + 1);
    // A widened bucket can cover several days, each with its own receipt. From the second day on
    // start - day is negative, and lookedUntil - day can exceed a day's length, so firstSet must
    // cope with bounds outside the day.
    for (qint64 day = retention::alignDown(start, retention::day); !sampled && day < lookedUntil; day += retention::day) {
        if (const auto offset = receipts::firstSet(receiptOf(day), start - day, lookedUntil - day))
            sampled = day + *offset;
    }
    // Raw samples not in any receipt yet may be older than the first receipted second; the earlier
    // of the two counts.
    if (firstPending && *firstPending < end)
        sampled = std::min(sampled.value_or(*firstPending), *firstPending);
    if (!sampled || *sampled <= start)
        return samples;
    // For a window that ends at 11:00 and a server first polled at noon, the daily bucket starting
    // at 00:00 has nothing to show.
    if (*sampled > to) {
        samples.removeFirst();
        return samples;
    }
    head.timestamp = QDateTime::fromSecsSinceEpoch(*sampled, Qt::UTC);
    // Start and length change together so that the end stays put: a bucket from 0 to 86400 first
    // sampled at 43200 keeps a length of 43200.
    head.retentionInterval = end - *sampled;
    return samples;
}

// Rebuilds the newest known state of a server from its level rows. The levels are tried in the
// order levels() gives, and the first one with a row for this server decides; later ones are not
// compared with it.
std::optional<ServerStats> StatsStore::latestRetainedStats(const QUuid& serverId, SqliteConnection& db)
{
    const QString server = json::uuidText(serverId);
    const qint64 lastDay
        = db.queryInt64(QStringLiteral("SELECT MAX(last_day) FROM history_series WHERE server_id=?"), server).value_or(0);
    // 0 is the last day of series that never got a row, and also stands in when the server has no
    // series.
    if (lastDay == 0)
        return std::nullopt;
    const QList<series::IdRange> ranges = series::rangesOf(server, db);
    for (const qint64 level : retention::levels()) {
        const QString table = retention::tableOf(level);
        // These bounds span all servers and only limit the search below. An empty table gives no
        // MIN, and the level is passed over.
        const auto first = db.queryInt64(QStringLiteral("SELECT MIN(ts) FROM ") + table);
        const auto last = db.queryInt64(QStringLiteral("SELECT MAX(ts) FROM ") + table);
        if (!first || !last)
            continue;
        // No row of the server lies after its newest day.
        const qint64 upper = std::min(*last, retention::alignDown(lastDay + retention::day - 1, level));
        // For a last day of 864000 the upper bound is at most 950100 at the five-minute level, the
        // last bucket of that day, and 864000 at the daily one.
        const auto latest = levelrows::latest(db, level, ranges, retention::alignDown(*first, level), upper);
        if (!latest)
            continue;
        RetentionMap metrics;
        for (const series::IdRange& range : ranges) {
            // Both ends are the same timestamp, so just the rows of that one bucket are read, over
            // all id ranges of the server.
            SqliteStatement q = levelrows::walk(db, level, range, *latest, *latest);
            while (q.step()) {
                const auto metric
                    = db.queryText(QStringLiteral("SELECT metric FROM history_series WHERE id=?"), q.int64(1));
                if (metric)
                    metrics.insert(*metric, MetricAggregate { q.real(2), q.real(3), q.real(4), q.int64(5) });
            }
        }
        return ServerStats::fromRetainedMetrics(serverId, *latest, level, metrics);
    }
    return std::nullopt;
}

/*
 * Finds a server's rows in a level table by stepping through the bucket starts of a window and
 * seeking the server's id range at each. walk() builds that query; earliest() and latest() first
 * probe the window's near edge in every range, then walk inward and narrow the window after each
 * hit.
 */
#include "store/LevelRows.h"

#include "store/RetentionLevels.h"

#include <algorithm>

namespace levelrows {

// The numbered parameters are first, level, last, low and high, in the order bindAll() gets them.
// With level 3600, first 7200 and last 14400 the buckets are 7200, 10800 and 14400, or the
// reverse; first above last gives none.
SqliteStatement walk(SqliteConnection& db, qint64 level, const series::IdRange& range, qint64 first, qint64 last,
    bool descending, const QString& tail)
{
    const QString buckets = descending
        ? QStringLiteral("WITH RECURSIVE b(ts) AS (SELECT ?3 WHERE ?1<=?3 UNION ALL SELECT ts-?2 FROM b WHERE ts-?2>=?1)\n")
        : QStringLiteral("WITH RECURSIVE b(ts) AS (SELECT ?1 WHERE ?1<=?3 UNION ALL SELECT ts+?2 FROM b WHERE ts+?2<=?3)\n");
    SqliteStatement q = db.prepare(buckets
        + QStringLiteral("SELECT r.ts,r.series_id,r.average,r.low,r.high,r.count,r.remote FROM b JOIN ")
        + retention::tableOf(level) + QStringLiteral(" r ON r.ts=b.ts AND r.series_id BETWEEN ?4 AND ?5") + tail);
    q.bindAll(first, level, last, range.low, range.high);
    return q;
}

namespace {

// Whether the range has a row at one bucket start.
bool hasRowAt(SqliteConnection& db, qint64 level, const series::IdRange& range, qint64 ts)
{
    return db.queryInt64(QStringLiteral("SELECT 1 FROM ") + retention::tableOf(level)
               + QStringLiteral(" WHERE ts=? AND series_id BETWEEN ? AND ? LIMIT 1"),
               ts, range.low, range.high)
        .has_value();
}

} // namespace

std::optional<qint64> earliest(SqliteConnection& db, qint64 level, const QList<series::IdRange>& ranges, qint64 first,
    qint64 last)
{
    // Most windows start where the server has rows: one look settles it.
    for (const series::IdRange& range : ranges) {
        if (first <= last && hasRowAt(db, level, range, first))
            return first;
    }
    std::optional<qint64> result;
    for (const series::IdRange& range : ranges) {
        // Bucket starts come in order, so the first hit is the earliest; a
        // later range only needs to look before it.
        SqliteStatement q = walk(db, level, range, first, result ? std::min(last, *result - level) : last, false,
            QStringLiteral(" LIMIT 1"));
        // Any hit is earlier than the one before, so no comparison is needed: after 10800 at level
        // 3600, the next range is walked only up to 7200.
        if (q.step())
            result = q.int64(0);
    }
    return result;
}

std::optional<qint64> latest(SqliteConnection& db, qint64 level, const QList<series::IdRange>& ranges, qint64 first,
    qint64 last)
{
    for (const series::IdRange& range : ranges) {
        if (first <= last && hasRowAt(db, level, range, last))
            return last;
    }
    // The mirror of earliest(): after a hit at 10800, the next range is walked from last down to
    // 14400, and an empty window leaves the hit standing.
    std::optional<qint64> result;
    for (const series::IdRange& range : ranges) {
        SqliteStatement q = walk(db, level, range, result ? std::max(first, *result + level) : first, last, true,
            QStringLiteral(" LIMIT 1"));
        if (q.step())
            result = q.int64(0);
    }
    return result;
}

} // namespace levelrows

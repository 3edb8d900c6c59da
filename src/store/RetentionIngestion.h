#pragma once

// How samples become the 5-minute, hourly and daily rows of the history
// levels, what is kept beside a row to merge later data exactly, and the
// level work of one write transaction.
//
// Invariants (every writer keeps them; the store tests check them):
//  1. A level row (level L, series s, bucket b) is remote (+) local: the last
//     daemon aggregate accepted for [b, F) (F = the frontier in `remote`), and
//     every local value of s at a second t in [max(b, F), b + L) whose receipt
//     bit is set. (+) is the count-weighted union: mean, low, high, count.
//  2. A server's second is ingested once: its receipt bit is set in the
//     transaction that adds its values to the levels. Receipts live as long
//     as the daily level.
//  3. Per-second sources (a component payload) are kept only while they can
//     still matter: a 5-minute bucket that gets its first values less than
//     mergeHorizon after its end keeps them, since a daemon delivery for part
//     of a bucket comes while or shortly after the bucket runs. Such a
//     bucket's row is fold(component), written with it. Any other bucket is
//     its row alone, and a new local value is folded into the row. Hourly and
//     daily buckets never start keeping sources: a roll-up updates each of
//     their rows once per batch and never rewrites a growing payload, so
//     maintenance costs the same at 20:00 as at 04:00 UTC.
//  4. Folding: maintenance deletes the sources of every bucket that ended
//     mergeHorizon ago or earlier. The rows already are the aggregates, so
//     nothing is recomputed and nothing is lost.
//  5. A daemon delivery for a whole bucket replaces the row (every local value
//     lies before its frontier). A delivery for part of a bucket without
//     sources is merged when the receipts show that the bucket's local seconds
//     all lie on one side of its frontier; otherwise it is refused with a
//     logged line, since its span can no longer be told apart from local
//     values.
//  6. Series ids live in per-server slots (store/HistorySeries.h), so one
//     server's rows at one bucket start are one key range of a level table:
//     reads and writes of a server never step over other servers' rows, and
//     series that have no rows in a window cost a read nothing.
//  7. history_series.last_day is at least the day of every level row of the
//     series. A series whose last day lies before the daily window, or that
//     never got a row, has no rows left and is deleted with any stray ones.
//  8. Maintenance works in write transactions that end once they have worked
//     for a short while (store/BatchBudget.h) and tests its cancel token
//     between them: a flush of live samples waits for one batch at most, and
//     a superseded run ends after the batch in progress.
//
// What a server costs on disk, then: fullDays of raw samples; one row per
// series and bucket of each level for its days, of at most
// series::maxStartedPerDay new series a day of each origin; an hour of
// 5-minute sources; one receipt bitmap per day. Nothing grows with the age of a bucket or with
// the number of samples in it, which is what the stated bound rests on
// (store/SizeBound.h).

#include "model/MetricAggregate.h"
#include "model/RetentionPolicy.h"
#include "store/HistorySeries.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class SqliteConnection;

namespace retention {

// How long after its end a 5-minute bucket keeps its per-second sources.
constexpr qint64 mergeHorizon = 3600;

} // namespace retention

struct ComponentKey {
    qint64 level = 0;
    qint64 id = 0; // history_series id
    qint64 bucket = 0;
    bool operator==(const ComponentKey&) const = default;
};

inline size_t qHash(const ComponentKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.level, key.id, key.bucket);
}

struct ReceiptKey {
    QString server; // upper-case UUID text
    qint64 day = 0;
    bool operator==(const ReceiptKey&) const = default;
};

inline size_t qHash(const ReceiptKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.server, key.day);
}

struct RetainedSource {
    qint64 timestamp = 0;
    double value = 0;
    bool operator==(const RetainedSource&) const = default;
};

// A bucket's parts: the aggregate imported from the daemon (if any) and the
// local samples that are added to it.
struct RetainedComponents {
    std::optional<MetricAggregate> remote;
    QList<RetainedSource> sources;
    bool operator==(const RetainedComponents&) const = default;
};

// One bucket as a transaction will write it.
struct PendingBucket {
    QString server;
    std::optional<MetricAggregate> row; // without sources: the row itself
    qint64 frontier = 0;
    std::optional<RetainedComponents> parts; // per-second sources of an open bucket
    bool changed = false;

    // Adds a local value at second t (nothing before the frontier). A bucket
    // without a row that is still open starts keeping its sources.
    void add(qint64 t, double value, bool open);
};

// One bucket start of one level of one server.
struct ServerBucketKey {
    QString server;
    qint64 level = 0;
    qint64 bucket = 0;
    bool operator==(const ServerBucketKey&) const = default;
};

inline size_t qHash(const ServerBucketKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.server, key.level, key.bucket);
}

class RetentionIngestion {
public:
    QHash<ComponentKey, PendingBucket> buckets;
    QHash<ReceiptKey, QByteArray> receipts;
    // Bucket starts whose stored rows (of every series of the server) are in
    // `buckets` already: read with one key range instead of row by row.
    QSet<ServerBucketKey> loadedBuckets;

    // Writes every changed bucket (row, and payload where it keeps sources),
    // every receipt read, and the series' last days.
    void flush(SqliteConnection& connection);

    // The stored policy, read once per transaction.
    const std::optional<RetentionPolicy>& policy(SqliteConnection& connection);
    // The server's series as this transaction has read and started them. A
    // caller that fails half-way (its savepoint rolled back) forgets them:
    // they are read again from the database.
    series::ServerSeries& seriesOf(const QString& server, SqliteConnection& connection);
    void forgetSeries(const QString& server);

private:
    std::optional<std::optional<RetentionPolicy>> m_policy;
    QHash<QString, series::ServerSeries> m_series;
};

namespace receipts {

constexpr int bitmapBytes = 10800; // one bit per second of a UTC day

bool isSet(const QByteArray& bitmap, qint64 offset);
void set(QByteArray& bitmap, qint64 offset);
// Whether any bit of [from, to) is set.
bool anySet(const QByteArray& bitmap, qint64 from, qint64 to);
// The first bit of [from, to) that is set, or none.
std::optional<qint64> firstSet(const QByteArray& bitmap, qint64 from, qint64 to);

} // namespace receipts

namespace components {

// Payload layout before compression, little-endian: remote count (u64), then
// with a remote count average, low, high (f64 each), then per source
// timestamp (u64) and value (f64).
QByteArray encode(const RetainedComponents& value);
// Throws RetentionError for any other layout.
RetainedComponents decode(const QByteArray& bytes);

// The level row of a bucket from its parts; absent with neither part.
std::optional<MetricAggregate> fold(const RetainedComponents& value);
// Folds one more value into an aggregate (the running mean kept in range).
void add(std::optional<MetricAggregate>& aggregate, double value);

} // namespace components

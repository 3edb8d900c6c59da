#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/Compression.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"

#include <QVarLengthArray>

#include <cmath>

namespace {

std::optional<qint64> levelDays(const RetentionPolicy& policy, qint64 level)
{
    switch (level) {
    case retention::fiveMinutes: return policy.fiveMinuteDays;
    case retention::hour: return policy.hourlyDays;
    default: return policy.dailyDays;
    }
}

// The buckets of one bucket start as stored, for every series of a server:
// their rows, and their per-second parts where they keep them (open 5-minute
// buckets, and buckets whose daemon part covers only some of their seconds).
QHash<qint64, PendingBucket> loadBuckets(const QString& server, const QList<series::IdRange>& ranges, qint64 level,
    qint64 bucket, SqliteConnection& db)
{
    QHash<qint64, PendingBucket> loaded;
    for (const series::IdRange& range : ranges) {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT series_id,average,low,high,count,remote FROM ")
            + retention::tableOf(level) + QStringLiteral(" WHERE ts=? AND series_id BETWEEN ? AND ?"));
        q.bindAll(bucket, range.low, range.high);
        while (q.step()) {
            PendingBucket pending;
            pending.server = server;
            pending.row = MetricAggregate { q.real(1), q.real(2), q.real(3), q.int64(4) };
            const qint64 code = q.int64(5);
            pending.frontier = retention::decodeFrontier(code, bucket, level);
            // Sources exist only beside a row.
            if (level == retention::fiveMinutes || code >= 2)
                pending.parts = StatsStore::loadComponent(level, q.int64(0), bucket, db);
            loaded.insert(q.int64(0), std::move(pending));
        }
    }
    return loaded;
}

} // namespace

bool StatsStore::keepsLevel(qint64 secs, qint64 level, const std::optional<RetentionPolicy>& policy, qint64 now)
{
    if (!policy)
        return true;
    // A bucket wholly before the level's window would only be pruned.
    const auto days = levelDays(*policy, level);
    return !days || now - *days * 86400 < retention::alignDown(secs, level) + level;
}

qint64 StatsStore::seriesId(const QString& server, const QString& metric, SqliteConnection& db)
{
    return series::idOf(server, metric, db);
}

bool StatsStore::ingestIfOlderThanRawWindow(const ServerStats& sample, SqliteConnection& db,
    RetentionIngestion& ingestion)
{
    const auto& policy = ingestion.policy(db);
    if (!policy)
        return true;
    const double t = double(sample.timestamp.toMSecsSinceEpoch()) / 1000.0;
    if (!(t < m_clock() - double(policy->fullDays) * 86400.0))
        return true;
    const bool exists = db.queryInt64(QStringLiteral("SELECT EXISTS(SELECT 1 FROM snapshots WHERE server_id=? AND ts=?)"),
                              json::uuidText(sample.serverId), sample.timestamp.toSecsSinceEpoch())
                            .value_or(0)
        != 0;
    if (!exists)
        ingestSample(sample, db, &ingestion);
    return false;
}

void StatsStore::ingestSample(const ServerStats& sample, SqliteConnection& db, RetentionIngestion* given)
{
    RetentionIngestion own;
    RetentionIngestion& ingestion = given ? *given : own;
    const qint64 secs = sample.timestamp.toSecsSinceEpoch();
    if (secs >= 0) {
        const QHash<QString, double> metrics = sample.retainedMetrics();
        MetricValues values;
        values.reserve(metrics.size());
        for (auto it = metrics.cbegin(); it != metrics.cend(); ++it)
            values.append({ &it.key(), it.value(), -1 });
        const series::Origin origin
            = sample.source == StatsSource::daemon ? series::Origin::collector : series::Origin::live;
        ingestMetrics(json::uuidText(sample.serverId), secs, values, origin, db, ingestion);
    }
    if (!given)
        ingestion.flush(db);
}

void StatsStore::ingestMetrics(const QString& server, qint64 secs, const MetricValues& values, series::Origin origin,
    SqliteConnection& db, RetentionIngestion& ingestion)
{
    if (secs < 0)
        return;
    const qint64 day = retention::alignDown(secs, retention::day);
    const ReceiptKey receiptKey { server, day };
    auto receipt = ingestion.receipts.find(receiptKey);
    if (receipt == ingestion.receipts.end())
        receipt = ingestion.receipts.insert(receiptKey, loadReceipt(server, day, db));
    const qint64 offset = secs - day;
    if (receipts::isSet(*receipt, offset))
        return;

    const auto& policy = ingestion.policy(db);
    const qint64 now = qint64(m_clock());
    const qint64 today = retention::alignDown(now, retention::day);

    // Everything that reads or writes the database happens first; the
    // ingestion object changes only once nothing can fail any more, so a
    // sample that fails (and is rolled back to its savepoint) leaves no trace.
    // Its series, read and started on the way, are read again.
    series::ServerSeries& known = ingestion.seriesOf(server, db);
    QVarLengthArray<std::pair<qint64, double>, 96> ids;
    // A collector's raw sample named its series when it was stored, within
    // its share of the store's day (startDaemonSeries); one it did not is
    // counted there, never held back, since the sample is stored already.
    const series::ClockShare share
        = origin == series::Origin::collector ? series::ClockShare::samples : series::ClockShare::none;
    struct Staged {
        ServerBucketKey key;
        QHash<qint64, PendingBucket> loaded;
    };
    QList<Staged> loads;
    QVarLengthArray<qint64, 3> levels;
    for (const qint64 level : retention::levels()) {
        if (keepsLevel(secs, level, policy, now))
            levels.append(level);
    }
    // A second before every level's window keeps nothing: it starts no series.
    if (levels.isEmpty()) {
        receipts::set(*receipt, offset);
        return;
    }
    try {
        for (const auto& [key, value, keyId] : values) {
            if (!std::isfinite(value))
                continue;
            if (const series::Entry* entry = known.find(*key, db))
                ids.append({ entry->id, value });
            else if (const std::optional<qint64> id = known.start(*key, day, today, origin, db, share, false, day))
                ids.append({ *id, value });
            // Else refused for good (the day's room is full) and logged once
            // per day; the values of the series that exist are still ingested.
        }
        for (const qint64 level : levels) {
            ServerBucketKey key { server, level, retention::alignDown(secs, level) };
            if (!ingestion.loadedBuckets.contains(key))
                loads.append(Staged { key, loadBuckets(server, known.ranges(), level, key.bucket, db) });
        }
    } catch (...) {
        ingestion.forgetSeries(server);
        throw;
    }

    for (Staged& load : loads) {
        for (auto it = load.loaded.begin(); it != load.loaded.end(); ++it) {
            const ComponentKey key { load.key.level, it.key(), load.key.bucket };
            if (!ingestion.buckets.contains(key))
                ingestion.buckets.insert(key, std::move(it.value()));
        }
        ingestion.loadedBuckets.insert(load.key);
    }
    for (const qint64 level : levels) {
        const qint64 bucket = retention::alignDown(secs, level);
        const bool open = level == retention::fiveMinutes && bucket + level + retention::mergeHorizon > now;
        for (const auto& [id, value] : ids) {
            auto entry = ingestion.buckets.find(ComponentKey { level, id, bucket });
            if (entry == ingestion.buckets.end()) {
                PendingBucket fresh;
                fresh.server = server;
                entry = ingestion.buckets.insert(ComponentKey { level, id, bucket }, fresh);
            }
            entry->add(secs, value, open);
        }
    }
    receipts::set(*receipt, offset);
}

QByteArray StatsStore::loadReceipt(const QString& server, qint64 day, SqliteConnection& db)
{
    SqliteStatement statement = db.prepare(QStringLiteral("SELECT bits FROM history_receipts WHERE server_id=? AND day=?"));
    statement.bindAll(server, day);
    if (!statement.step())
        return QByteArray(receipts::bitmapBytes, '\0');
    auto bits = compression::inflateRaw(statement.blob(0));
    if (!bits)
        throw CompressionError(QStringLiteral("damaged receipt of ") + server);
    // A short bitmap only exists in a damaged file: its missing seconds count
    // as not ingested.
    bits->resize(receipts::bitmapBytes, '\0');
    return *bits;
}

std::optional<RetainedComponents> StatsStore::loadComponent(qint64 level, qint64 seriesId, qint64 bucket,
    SqliteConnection& db)
{
    SqliteStatement statement
        = db.prepare(QStringLiteral("SELECT payload FROM history_components WHERE level=? AND series_id=? AND ts=?"));
    statement.bindAll(level, seriesId, bucket);
    if (!statement.step())
        return std::nullopt;
    const auto bytes = compression::inflateRaw(statement.blob(0));
    if (!bytes)
        throw CompressionError(QStringLiteral("damaged component payload"));
    return components::decode(*bytes);
}

void StatsStore::writeComponent(const RetainedComponents& value, qint64 level, qint64 seriesId, qint64 bucket,
    qint64 frontier, SqliteConnection& db)
{
    const auto aggregate = components::fold(value);
    if (!aggregate)
        return;
    const QString table = retention::tableOf(level);
    db.run(QStringLiteral("INSERT OR REPLACE INTO ") + table
            + QStringLiteral("(series_id,ts,average,low,high,count,remote) VALUES(?,?,?,?,?,?,?)"),
        seriesId, bucket, aggregate->average, aggregate->low, aggregate->high, aggregate->count,
        retention::encodeFrontier(frontier, bucket, level));
    const qint64 day = retention::alignDown(bucket, retention::day);
    db.run(QStringLiteral("UPDATE history_series SET last_day=? WHERE id=? AND last_day<?"), day, seriesId, day);
    if (value.sources.isEmpty()) {
        db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND series_id=? AND ts=?"), level,
            seriesId, bucket);
        return;
    }
    db.run(QStringLiteral("INSERT OR REPLACE INTO history_components VALUES(?,?,?,?)"), level, seriesId, bucket,
        compression::deflateRaw(components::encode(value), compression::Level::fast));
}

#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/Compression.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"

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

// A bucket as stored: its components, or the level row alone when it was
// imported without local samples.
PendingComponent loadPending(qint64 level, qint64 seriesId, qint64 bucket, SqliteConnection& db)
{
    PendingComponent pending;
    std::optional<MetricAggregate> row;
    {
        SqliteStatement statement = db.prepare(QStringLiteral("SELECT average,low,high,count,remote FROM ")
            + retention::tableOf(level) + QStringLiteral(" WHERE series_id=? AND ts=?"));
        statement.bindAll(seriesId, bucket);
        if (statement.step()) {
            row = MetricAggregate { statement.real(0), statement.real(1), statement.real(2), statement.int64(3) };
            pending.frontier = retention::decodeFrontier(statement.int64(4), bucket, level);
        }
    }
    if (auto stored = StatsStore::loadComponent(level, seriesId, bucket, db))
        pending.value = *stored;
    else if (row && pending.frontier >= 1)
        pending.value.remote = row;
    return pending;
}

} // namespace

qint64 StatsStore::seriesId(const QString& server, const QString& metric, SqliteConnection& db)
{
    db.run(QStringLiteral("INSERT OR IGNORE INTO history_series(server_id,metric) VALUES(?,?)"), server, metric);
    const auto id = db.queryInt64(QStringLiteral("SELECT id FROM history_series WHERE server_id=? AND metric=?"),
        server, metric);
    if (!id)
        throw StoreError(QStringLiteral("history series missing after insert"));
    return *id;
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
    const QString server = json::uuidText(sample.serverId);
    const qint64 secs = sample.timestamp.toSecsSinceEpoch();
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

    // Everything that reads or writes the database happens first; the
    // ingestion object changes only once nothing can fail any more, so a
    // sample that fails (and is rolled back to its savepoint) leaves no trace.
    struct Staged {
        ComponentKey key;
        std::optional<PendingComponent> loaded;
        RetainedSource source;
    };
    QList<Staged> staged;
    QHash<QPair<QString, QString>, qint64> newSeries;
    const QHash<QString, double> metrics = sample.retainedMetrics();
    QHash<QString, qint64> ids;
    for (auto it = metrics.cbegin(); it != metrics.cend(); ++it) {
        if (!std::isfinite(it.value()))
            continue;
        const QPair<QString, QString> seriesKey(server, it.key());
        auto known = ingestion.seriesIds.constFind(seriesKey);
        if (known != ingestion.seriesIds.cend()) {
            ids.insert(it.key(), *known);
        } else {
            const qint64 id = seriesId(server, it.key(), db);
            newSeries.insert(seriesKey, id);
            ids.insert(it.key(), id);
        }
    }
    for (const qint64 level : retention::levels()) {
        const qint64 bucket = retention::alignDown(secs, level);
        if (policy) {
            const auto days = levelDays(*policy, level);
            if (days && now - *days * 86400 >= bucket + level)
                continue;
        }
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            const ComponentKey key { level, it.value(), bucket };
            std::optional<PendingComponent> loaded;
            if (!ingestion.components.contains(key))
                loaded = loadPending(level, it.value(), bucket, db);
            staged.append(Staged { key, std::move(loaded), RetainedSource { secs, metrics.value(it.key()) } });
        }
    }

    for (Staged& step : staged) {
        auto entry = step.loaded ? ingestion.components.insert(step.key, std::move(*step.loaded))
                                 : ingestion.components.find(step.key);
        if (secs >= entry->frontier)
            entry->value.sources.append(step.source);
    }
    ingestion.seriesIds.insert(newSeries);
    receipts::set(*receipt, offset);

    if (!given)
        ingestion.flush(db);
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
    if (value.sources.isEmpty()) {
        db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND series_id=? AND ts=?"), level,
            seriesId, bucket);
        return;
    }
    db.run(QStringLiteral("INSERT OR REPLACE INTO history_components VALUES(?,?,?,?)"), level, seriesId, bucket,
        compression::deflateRaw(components::encode(value), compression::Level::fast));
}

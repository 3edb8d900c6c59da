#include "store/StatsStore.h"

#include "model/DeploymentMatch.h"
#include "model/JsonCoding.h"
#include "model/WholeNumber.h"
#include "store/HistorySeries.h"
#include "store/RetentionLevels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

QString stringListText(const QStringList& list)
{
    return QString::fromUtf8(json::fromStringList(list).toCompactJson());
}

QString deploymentCursorKey(const QString& server)
{
    return QStringLiteral("daemon_deployments_") + server;
}

// `previousPoll` is kept for a live event only.
void insertDeployment(const DeploymentEvent& event, std::optional<qint64> previousPoll, SqliteConnection& db)
{
    if (event.source != DeploymentEvent::Source::live)
        previousPoll.reset();
    db.run(QStringLiteral("INSERT OR IGNORE INTO deployments(server_id,ts,image_repo,tags_from,tags_to,"
                          "container_names,source,previous_poll_ts) VALUES(?,?,?,?,?,?,?,?)"),
        json::uuidText(event.serverId), event.timestamp.toSecsSinceEpoch(), event.imageRepo,
        stringListText(event.tagsFrom), stringListText(event.tagsTo), stringListText(event.containerNames),
        DeploymentEvent::sourceText(event.source), previousPoll);
}

DeploymentEvent deploymentFromRow(const QUuid& serverId, const SqliteStatement& row)
{
    DeploymentEvent event;
    event.serverId = serverId;
    event.timestamp = QDateTime::fromSecsSinceEpoch(row.int64(0), Qt::UTC);
    event.imageRepo = row.text(1);
    event.tagsFrom = StatsStore::decodeStringList(row.optionalText(2));
    event.tagsTo = StatsStore::decodeStringList(row.optionalText(3));
    event.containerNames = StatsStore::decodeStringList(row.optionalText(4));
    event.source = row.text(5) == QLatin1String("daemon") ? DeploymentEvent::Source::daemon
                                                           : DeploymentEvent::Source::live;
    return event;
}

QList<DeploymentEvent> readDeploymentEvents(const QUuid& serverId, qint64 fromSec, qint64 toSec, SqliteConnection& db)
{
    SqliteStatement statement = db.prepare(QStringLiteral(
        "SELECT ts, image_repo, tags_from, tags_to, container_names, source FROM deployments "
        "WHERE server_id = ? AND ts BETWEEN ? AND ? ORDER BY ts ASC"));
    statement.bindAll(json::uuidText(serverId), fromSec, toSec);
    QList<DeploymentEvent> events;
    while (statement.step())
        events.append(deploymentFromRow(serverId, statement));
    return events;
}

// The rows of the given repositories only, from `fromSec` to `nearSec`, and
// after it up to `toSec` those whose previous poll is before `nearSec`: the
// range may hold many others.
QList<deployments::StoredDeployment> readStoredDeployments(const QUuid& serverId, qint64 fromSec, qint64 nearSec,
    qint64 toSec, const QSet<QString>& repositories, SqliteConnection& db)
{
    SqliteStatement statement = db.prepare(QStringLiteral(
        "SELECT ts, image_repo, tags_from, tags_to, container_names, source, paired_ts, previous_poll_ts "
        "FROM deployments WHERE server_id = ?1 AND ts BETWEEN ?2 AND ?4 AND (ts <= ?3 OR previous_poll_ts <= ?3)"));
    statement.bindAll(json::uuidText(serverId), fromSec, nearSec, toSec);
    QList<deployments::StoredDeployment> stored;
    while (statement.step()) {
        if (repositories.contains(statement.text(1)))
            stored.append({ deploymentFromRow(serverId, statement), statement.optionalInt64(6),
                statement.optionalInt64(7) });
    }
    return stored;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Inside the write transaction, so that no other save comes between the
// look and the writes. Answers the events stored.
QList<DeploymentEvent> storeMatchedDeployments(const QUuid& serverId, const QList<DeploymentEvent>& events,
    std::optional<qint64> window, std::optional<qint64> previousPoll, SqliteConnection& db)
{
    if (events.isEmpty())
        return {};
    qint64 earliest = std::numeric_limits<qint64>::max();
    qint64 latest = std::numeric_limits<qint64>::min();
    bool daemonEvents = false;
    QSet<QString> repositories;
    for (const DeploymentEvent& event : events) {
        const qint64 second = event.timestamp.toSecsSinceEpoch();
        const bool live = event.source == DeploymentEvent::Source::live;
        earliest = std::min(earliest, live ? deployments::liveSpan(second, previousPoll).first : second);
        latest = std::max(latest, second);
        daemonEvents = daemonEvents || !live;
        repositories.insert(event.imageRepo);
    }
    // Every row that can match one of the events or stand for one already: a
    // live row stands for daemon events from its previous poll on, so for a
    // daemon event, also live rows up to longestGap later whose previous poll
    // is near.
    const qint64 reach = deployments::longestWindow;
    const qint64 from = saturatingAdd(earliest, -reach);
    const qint64 near = saturatingAdd(latest, reach);
    const qint64 to = daemonEvents ? saturatingAdd(near, deployments::longestGap) : near;
    const QList<deployments::StoredDeployment> stored
        = readStoredDeployments(serverId, from, near, to, repositories, db);
    const deployments::Matching matching = deployments::match(events, stored, window, previousPoll);
    for (const auto& [index, second] : matching.pairs) {
        const DeploymentEvent& row = stored[index].event;
        db.run(QStringLiteral("UPDATE deployments SET paired_ts = ? WHERE server_id = ? AND ts = ? AND image_repo = ?"),
            second, json::uuidText(serverId), row.timestamp.toSecsSinceEpoch(), row.imageRepo);
    }
    for (const DeploymentEvent& event : matching.fresh)
        insertDeployment(event, previousPoll, db);
    return matching.fresh;
}

} // namespace

QFuture<void> StatsStore::saveDeployments(const QList<DeploymentEvent>& events)
{
    if (events.isEmpty())
        return QtFuture::makeReadyFuture();
    return m_pool->writeTransactionAsync([this, events](SqliteConnection& db) {
        for (const DeploymentEvent& event : events) {
            if (!m_removedServerIds.contains(event.serverId))
                insertDeployment(event, std::nullopt, db);
        }
    });
}

QFuture<QList<DeploymentEvent>> StatsStore::saveNewDeployments(const QUuid& serverId,
    const QList<DeploymentEvent>& events, std::optional<qint64> window, std::optional<QDateTime> previousPoll)
{
    if (events.isEmpty())
        return QtFuture::makeReadyFuture(QList<DeploymentEvent>());
    const std::optional<qint64> previousSecond
        = previousPoll && previousPoll->isValid() ? std::optional(previousPoll->toSecsSinceEpoch()) : std::nullopt;
    return m_pool->writeTransactionAsync([this, serverId, events, window, previousSecond](SqliteConnection& db) {
        if (m_removedServerIds.contains(serverId))
            return QList<DeploymentEvent>();
        return storeMatchedDeployments(serverId, events, window, previousSecond, db);
    });
}

QFuture<qsizetype> StatsStore::saveDaemonDeployments(const QUuid& serverId, const QList<DeploymentEvent>& events,
    qint64 nextSecond, qint64 window)
{
    return m_pool->writeTransactionAsync([this, serverId, events, nextSecond, window](SqliteConnection& db) {
        if (m_removedServerIds.contains(serverId))
            return qsizetype(0);
        const qsizetype stored = storeMatchedDeployments(serverId, events, window, std::nullopt, db).size();
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"),
            deploymentCursorKey(json::uuidText(serverId)), QString::number(nextSecond));
        return stored;
    });
}

QFuture<std::optional<qint64>> StatsStore::daemonDeploymentCursor(const QUuid& serverId)
{
    return m_pool->readAsync([serverId](SqliteConnection& db) -> std::optional<qint64> {
        const std::optional<QString> text = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"),
            deploymentCursorKey(json::uuidText(serverId)));
        if (!text)
            return std::nullopt;
        return numbers::wholeNumber(*text);
    });
}

QFuture<QList<DeploymentEvent>> StatsStore::deploymentEvents(const QUuid& serverId, const QDateTime& from,
    const QDateTime& to)
{
    const qint64 fromSec = from.toSecsSinceEpoch();
    const qint64 toSec = to.toSecsSinceEpoch();
    return m_pool->readAsync(
        [serverId, fromSec, toSec](SqliteConnection& db) { return readDeploymentEvents(serverId, fromSec, toSec, db); });
}

QFuture<QSet<StatsStore::DeploymentKey>> StatsStore::deploymentKeys(const QUuid& serverId, const QDateTime& from,
    const QDateTime& to)
{
    const qint64 fromSec = from.toSecsSinceEpoch();
    const qint64 toSec = to.toSecsSinceEpoch();
    return m_pool->readAsync([serverId, fromSec, toSec](SqliteConnection& db) {
        SqliteStatement statement = db.prepare(
            QStringLiteral("SELECT ts, image_repo FROM deployments WHERE server_id = ? AND ts BETWEEN ? AND ?"));
        statement.bindAll(json::uuidText(serverId), fromSec, toSec);
        QSet<DeploymentKey> keys;
        while (statement.step())
            keys.insert(DeploymentKey { statement.int64(0), statement.text(1) });
        return keys;
    });
}

QFuture<QSet<qint64>> StatsStore::snapshotTimestamps(const QUuid& serverId, const QDateTime& from, const QDateTime& to)
{
    const qint64 fromSec = from.toSecsSinceEpoch();
    const qint64 toSec = to.toSecsSinceEpoch();
    return m_pool->readAsync([serverId, fromSec, toSec](SqliteConnection& db) {
        SqliteStatement statement
            = db.prepare(QStringLiteral("SELECT ts FROM snapshots WHERE server_id = ? AND ts BETWEEN ? AND ?;"));
        statement.bindAll(json::uuidText(serverId), fromSec, toSec);
        QSet<qint64> times;
        while (statement.step())
            times.insert(statement.int64(0));
        return times;
    });
}

QFuture<void> StatsStore::deleteServerData(const QUuid& serverId)
{
    return m_pool->writeAsync([this, serverId](SqliteConnection& db) {
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            purgeServerRows(serverId, db);
            db.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            if (db.inTransaction())
                db.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        m_removedServerIds.insert(serverId);
    });
}

std::optional<qint64> StatsStore::deploymentCount(SqliteConnection& db)
{
    return db.queryInt64(QStringLiteral("SELECT COUNT(*) FROM deployments;"));
}

void StatsStore::clearDeployments(SqliteConnection& db)
{
    db.run(QStringLiteral("DELETE FROM deployments;"));
}

std::optional<QDateTime> StatsStore::latestDaemonSampleDate(const QUuid& serverId, SqliteConnection& db)
{
    const auto ts = db.queryInt64(
        QStringLiteral("SELECT MAX(ts) FROM snapshots WHERE server_id = ? AND source = 'daemon'"),
        json::uuidText(serverId));
    if (!ts)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*ts, Qt::UTC);
}

void StatsStore::purgeServerRows(const QUuid& serverId, SqliteConnection& db)
{
    const QString server = json::uuidText(serverId);
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), QStringLiteral("history_sync_") + server);
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), deploymentCursorKey(server));
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), QStringLiteral("daemon_samples_") + server);
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), series::startedKey(server));
    // The server's level rows are the key ranges of its slots at each bucket
    // start; walking the bucket starts costs far less than a scan of a level
    // table of the whole fleet.
    const QList<series::IdRange> ranges = series::ServerSeries::load(server, db).ranges();
    for (auto it = retention::historyLevelTables().cbegin(); it != retention::historyLevelTables().cend(); ++it) {
        const qint64 level = it.key();
        const QString& table = it.value();
        const auto first = db.queryInt64(QStringLiteral("SELECT MIN(ts) FROM ") + table);
        const auto last = db.queryInt64(QStringLiteral("SELECT MAX(ts) FROM ") + table);
        for (const series::IdRange& range : ranges) {
            db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND series_id BETWEEN ? AND ?"), level,
                range.low, range.high);
            if (!first || !last)
                continue;
            db.run(QStringLiteral("WITH RECURSIVE b(ts) AS (SELECT ?1 UNION ALL SELECT ts+?2 FROM b WHERE ts+?2<=?3)\n"
                                  "DELETE FROM ")
                    + table + QStringLiteral(" WHERE ts IN b AND series_id BETWEEN ?4 AND ?5"),
                retention::alignDown(*first, level), level, *last, range.low, range.high);
        }
    }
    for (const char* table : { "history_series", "history_dirty", "history_backfill", "history_receipts" })
        db.run(QStringLiteral("DELETE FROM %1 WHERE server_id=?").arg(QLatin1String(table)), server);
    for (const char* table : { "snapshots", "disk_metrics", "deployments", "server_volumes" })
        db.run(QStringLiteral("DELETE FROM %1 WHERE server_id = ?;").arg(QLatin1String(table)), server);
}

QStringList StatsStore::decodeStringList(const std::optional<QString>& text)
{
    if (!text)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isArray())
        return {};
    try {
        return json::toStringList(document.array(), QStringLiteral("list"));
    } catch (const JsonDecodeError&) {
        return {};
    }
}

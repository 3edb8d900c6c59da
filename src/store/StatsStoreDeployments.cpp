/*
 * Keeps deployment events in SQLite and reconciles those of source live with those of source
 * daemon. Both matching saves run storeMatchedDeployments inside one write transaction: it reads
 * the stored rows near the batch, lets deployments::match decide, then writes the clock, the
 * pairings and the fresh rows. Each server's daemon cursor and clock bounds are rows of meta,
 * keyed by server id. Deleting a server purges its rows and then enters its id in
 * m_removedServerIds, which the saves check inside their write task, so a save that runs later
 * cannot bring rows back.
 */
#include "store/StatsStore.h"

#include "model/DeploymentMatch.h"
#include "model/JsonCoding.h"
#include "model/WholeNumber.h"
#include "store/HistorySeries.h"
#include "store/RetentionLevels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

QString stringListText(const QStringList& list)
{
    return QString::fromUtf8(json::fromStringList(list).toCompactJson());
}

// The save, the read and the purge all build the key here; with another prefix, cursors already
// stored would no longer be found or deleted.
QString deploymentCursorKey(const QString& server)
{
    return QStringLiteral("daemon_deployments_") + server;
}

// How far the server's clock is ahead of the desktop's, as the deployments
// paired so far bound it: "first,last" seconds.
QString deploymentClockKey(const QString& server)
{
    return QStringLiteral("deployment_clock_") + server;
}

// Gives nothing when the row is missing, is not exactly two numbers, or has its bounds reversed:
// "2,5" gives the span 2 to 5, while "7" and "5,2" count as no clock known.
std::optional<deployments::Span> readDeploymentClock(const QString& server, SqliteConnection& db)
{
    const std::optional<QString> text
        = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), deploymentClockKey(server));
    const QStringList parts = text ? text->split(QLatin1Char(',')) : QStringList();
    const std::optional<qint64> first = parts.size() == 2 ? numbers::wholeNumber(parts[0]) : std::nullopt;
    const std::optional<qint64> last = parts.size() == 2 ? numbers::wholeNumber(parts[1]) : std::nullopt;
    if (!first || !last || *first > *last)
        return std::nullopt;
    return deployments::Span { *first, *last };
}

// `previousPoll` is kept for a live event, and for a daemon event that
// stands for a live record (`paired`), that record's.
void insertDeployment(const DeploymentEvent& event, std::optional<qint64> previousPoll, SqliteConnection& db,
    const std::optional<deployments::Standing>& paired = std::nullopt)
{
    std::optional<qint64> pairedSecond;
    // The caller's previousPoll is dropped for a daemon event and replaced by that of its live
    // partner, or by null without one. A live event is inserted with paired_ts null.
    if (event.source != DeploymentEvent::Source::live) {
        previousPoll = paired ? paired->previousPoll : std::nullopt;
        pairedSecond = paired ? std::optional(paired->second) : std::nullopt;
    }
    // With OR IGNORE, a row that breaks a uniqueness constraint is skipped without an error, so
    // the row already stored wins and the rest of the batch goes on.
    db.run(QStringLiteral("INSERT OR IGNORE INTO deployments(server_id,ts,image_repo,tags_from,tags_to,"
                          "container_names,source,previous_poll_ts,paired_ts) VALUES(?,?,?,?,?,?,?,?,?)"),
        json::uuidText(event.serverId), event.timestamp.toSecsSinceEpoch(), event.imageRepo,
        stringListText(event.tagsFrom), stringListText(event.tagsTo), stringListText(event.containerNames),
        DeploymentEvent::sourceText(event.source), previousPoll, pairedSecond);
}

// Reads columns 0 to 5 by position, so each SELECT that feeds it must begin with ts, image_repo,
// tags_from, tags_to, container_names and source in that order.
DeploymentEvent deploymentFromRow(const QUuid& serverId, const SqliteStatement& row)
{
    DeploymentEvent event;
    event.serverId = serverId;
    event.timestamp = QDateTime::fromSecsSinceEpoch(row.int64(0), Qt::UTC);
    event.imageRepo = row.text(1);
    event.tagsFrom = StatsStore::decodeStringList(row.optionalText(2));
    event.tagsTo = StatsStore::decodeStringList(row.optionalText(3));
    event.containerNames = StatsStore::decodeStringList(row.optionalText(4));
    // Any text other than "daemon" reads as live.
    event.source = row.text(5) == QLatin1String("daemon") ? DeploymentEvent::Source::daemon
                                                           : DeploymentEvent::Source::live;
    return event;
}

// Both ends of the range are included, and a range whose start is after its end gives an empty
// list.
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

// The first six columns are those deploymentFromRow expects; storedFromRow takes the last two as 6
// and 7. The text ends in a space so that a WHERE clause can follow directly.
constexpr char storedColumns[] = "SELECT ts, image_repo, tags_from, tags_to, container_names, source, paired_ts, "
                                "previous_poll_ts FROM deployments ";

deployments::StoredDeployment storedFromRow(const QUuid& serverId, const SqliteStatement& row)
{
    return { deploymentFromRow(serverId, row), row.optionalInt64(6), row.optionalInt64(7) };
}

// Adds but stops at the limits of qint64 instead of wrapping. A sum overflows only when both
// operands have the same sign, so the sign of b tells which limit was passed: the maximum plus 5
// stays the maximum.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// The rows of one repository a batch's events can meet, stand for or take
// the place of (model/DeploymentMatch.h): those within the reach of the
// events' seconds, from the poll before for live ones. For daemon events
// also the live rows of the first poll after that, whose span may reach
// back to them (polls follow each other, so no later poll's span does), and
// the first row between, which may lie between the two.
void readStoredDeployments(const QUuid& serverId, const QString& repo, qint64 fromSec, qint64 toSec, bool daemonEvents,
    SqliteConnection& db, QList<deployments::StoredDeployment>& stored)
{
    const QString server = json::uuidText(serverId);
    SqliteStatement near = db.prepare(QLatin1String(storedColumns)
        + QStringLiteral("WHERE server_id = ? AND ts BETWEEN ? AND ? AND image_repo = ?"));
    near.bindAll(server, fromSec, toSec, repo);
    while (near.step())
        stored.append(storedFromRow(serverId, near));
    // Nothing can lie after the largest second, so a range that was saturated to it needs no later
    // look.
    if (!daemonEvents || toSec == std::numeric_limits<qint64>::max())
        return;
    // Not limited to the repository, because a live row of any repository marks the second of a
    // poll. As this is the first live row after toSec, rows between the two are not live ones.
    const std::optional<qint64> nextPoll = db.queryInt64(
        QStringLiteral("SELECT min(ts) FROM deployments WHERE server_id = ? AND ts > ? AND ts <= ? AND source = 'live'"),
        server, toSec, saturatingAdd(toSec, deployments::longestGap));
    if (!nextPoll)
        return;
    // Both branches take only rows after toSec, so none read above is appended twice. With toSec
    // 100, a live row at 160 whose poll before was 90 is read, as its span reaches back past 100;
    // had that poll been 120, or null, it would not be. A row of this repository at 130 is read
    // either way.
    SqliteStatement later = db.prepare(QLatin1String(storedColumns)
        + QStringLiteral("WHERE server_id = ?1 AND image_repo = ?2 AND ((ts = ?4 AND previous_poll_ts <= ?3) OR ts = "
                         "(SELECT min(ts) FROM deployments WHERE server_id = ?1 AND image_repo = ?2 AND ts > ?3 AND ts < ?4))"));
    later.bindAll(server, repo, toSec, *nextPoll);
    while (later.step())
        stored.append(storedFromRow(serverId, later));
}

// Inside the write transaction, so that no other save comes between the
// look and the writes.
deployments::Matching storeMatchedDeployments(const QUuid& serverId, const QList<DeploymentEvent>& events,
    std::optional<qint64> interval, std::optional<qint64> previousPoll, deployments::PageBounds page,
    SqliteConnection& db)
{
    if (events.isEmpty())
        return {};
    // Each repository's seconds, from the poll before for live events.
    QMap<QString, std::pair<qint64, qint64>> ranges;
    bool daemonEvents = false;
    for (const DeploymentEvent& event : events) {
        const qint64 second = event.timestamp.toSecsSinceEpoch();
        const bool live = event.source == DeploymentEvent::Source::live;
        // A live event only tells that the change came somewhere between two polls, so its range
        // opens at the start of that span; a daemon event counts for its own second.
        const qint64 first = live ? deployments::liveSpan(second, previousPoll).first : second;
        daemonEvents = daemonEvents || !live;
        auto it = ranges.find(event.imageRepo);
        if (it == ranges.end())
            ranges.insert(event.imageRepo, { first, second });
        else
            *it = { std::min(it->first, first), std::max(it->second, second) };
    }
    // Without a known interval the widest allowance, longestMove, is used.
    const qint64 reach = interval ? deployments::reach(*interval) : deployments::longestMove;
    const QString server = json::uuidText(serverId);
    QList<deployments::StoredDeployment> stored;
    // One read per repository, so no row enters stored twice. The indexes in the matching point
    // into this list, which must keep its order until the updates below are done.
    for (auto it = ranges.begin(); it != ranges.end(); ++it) {
        // A live record after a long gap: a daemon record before the last
        // row short of its poll has that row between them, so the rows
        // before it are never read (days of them, from a busy collector).
        if (!daemonEvents && interval) {
            // For a live event at 1000 with a span from 400 and stored rows at 450 and 700, the
            // start rises to 700, provided 700 is more than clockSkew before 1000. The reach is
            // still subtracted from it afterwards.
            const std::optional<qint64> last = db.queryInt64(
                QStringLiteral("SELECT max(ts) FROM deployments WHERE server_id = ? AND ts >= ? AND ts < ? AND image_repo = ?"),
                server, it->first, saturatingAdd(it->second, -deployments::clockSkew), it.key());
            if (last)
                it->first = std::max(it->first, *last);
        }
        // Saturating sums keep a very large interval from wrapping the range round to an empty or
        // wrong one.
        readStoredDeployments(serverId, it.key(), saturatingAdd(it->first, -reach), saturatingAdd(it->second, reach),
            daemonEvents && interval, db, stored);
    }
    // All reads, the clock's included, come before the first write, so the match judges the state
    // as it was before this batch.
    deployments::Matching matching
        = deployments::match(events, stored, interval, previousPoll, page, readDeploymentClock(server, db));
    // Without new bounds the stored ones stay. The text must keep the "first,last" form that
    // readDeploymentClock parses.
    if (matching.clock) {
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), deploymentClockKey(server),
            QStringLiteral("%1,%2").arg(matching.clock->first).arg(matching.clock->last));
    }
    // A daemon row keeps the poll before of the live record it stands for.
    for (const auto& [index, second] : matching.pairs) {
        const DeploymentEvent& row = stored[index].event;
        // The UPDATE sets previous_poll_ts in every case, so a live row must be given its own
        // value again or it would lose it. A stored daemon row takes the poll before of this
        // batch's live events.
        const bool live = row.source == DeploymentEvent::Source::live;
        db.run(QStringLiteral("UPDATE deployments SET paired_ts = ?, previous_poll_ts = ? WHERE server_id = ? AND ts = ? "
                              "AND image_repo = ?"),
            second, live ? stored[index].previousPoll : previousPoll, server, row.timestamp.toSecsSinceEpoch(),
            row.imageRepo);
    }
    // Both columns are cleared together, since a daemon row holds previous_poll_ts only on behalf
    // of the live record it is paired with.
    for (const qsizetype index : matching.unpaired) {
        const DeploymentEvent& row = stored[index].event;
        db.run(QStringLiteral("UPDATE deployments SET paired_ts = NULL, previous_poll_ts = NULL WHERE server_id = ? AND "
                              "ts = ? AND image_repo = ?"),
            server, row.timestamp.toSecsSinceEpoch(), row.imageRepo);
    }
    // fresh and standing run in parallel: standing[k] is the pairing, if any, of fresh[k].
    for (qsizetype k = 0; k < matching.fresh.size(); ++k)
        insertDeployment(matching.fresh[k], previousPoll, db, matching.standing[k]);
    return matching;
}

} // namespace

// Inserts without matching, pairing or a poll before. A batch may mix servers, so removal is
// checked for each event, not once for the batch.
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

// Returns the events the match judged fresh. That is the match's verdict, not a count of inserted
// rows, as insertDeployment ignores conflicts.
QFuture<QList<DeploymentEvent>> StatsStore::saveNewDeployments(const QUuid& serverId,
    const QList<DeploymentEvent>& events, std::optional<qint64> interval, std::optional<QDateTime> previousPoll)
{
    if (events.isEmpty())
        return QtFuture::makeReadyFuture(QList<DeploymentEvent>());
    // The seconds of an invalid QDateTime mean nothing, so it is treated as no poll before.
    const std::optional<qint64> previousSecond
        = previousPoll && previousPoll->isValid() ? std::optional(previousPoll->toSecsSinceEpoch()) : std::nullopt;
    return m_pool->writeTransactionAsync([this, serverId, events, interval, previousSecond](SqliteConnection& db) {
        // Checked inside the write task, not before it is queued, because the server may be
        // deleted while the save waits.
        if (m_removedServerIds.contains(serverId))
            return QList<DeploymentEvent>();
        return storeMatchedDeployments(serverId, events, interval, previousSecond, {}, db).fresh;
    });
}

// Events and cursor are written in one transaction, so the cursor cannot move past events whose
// save failed.
QFuture<StatsStore::DaemonDeploymentsSaved> StatsStore::saveDaemonDeployments(const QUuid& serverId,
    const QList<DeploymentEvent>& events, qint64 nextSecond, qint64 interval, DeploymentPageBounds page)
{
    return m_pool->writeTransactionAsync([this, serverId, events, nextSecond, interval, page](SqliteConnection& db) {
        // The caller gets nextSecond back as if the page were done, but no cursor is written,
        // which would leave a meta row for a deleted server.
        if (m_removedServerIds.contains(serverId))
            return DaemonDeploymentsSaved { 0, nextSecond, 0, false };
        const deployments::Matching matching
            = storeMatchedDeployments(serverId, events, interval, std::nullopt, { page.from, page.to }, db);
        // Held events pull the cursor back so that they are asked for again: with nextSecond 500
        // and heldFrom 420 the next read starts at 420. A heldFrom later than nextSecond never
        // pushes it forward.
        const qint64 next = matching.heldFrom ? std::min(*matching.heldFrom, nextSecond) : nextSecond;
        // Also runs for an empty page, so the cursor moves on through stretches without
        // deployments.
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"),
            deploymentCursorKey(json::uuidText(serverId)), QString::number(next));
        return DaemonDeploymentsSaved { matching.fresh.size(), next, matching.crowded, matching.heldFrom.has_value() };
    });
}

// Gives nothing both when no cursor was saved and when its text is not a whole number.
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

// Fractions of a second are dropped from both bounds before the query, and both resulting seconds
// are included.
QFuture<QList<DeploymentEvent>> StatsStore::deploymentEvents(const QUuid& serverId, const QDateTime& from,
    const QDateTime& to)
{
    const qint64 fromSec = from.toSecsSinceEpoch();
    const qint64 toSec = to.toSecsSinceEpoch();
    return m_pool->readAsync(
        [serverId, fromSec, toSec](SqliteConnection& db) { return readDeploymentEvents(serverId, fromSec, toSec, db); });
}

// Reads only the second and the repository, which spares decoding the JSON lists when the caller
// just needs to know which events are stored.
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
    // Uses writeAsync with a transaction of its own, so that the id can be entered after the
    // COMMIT but still within the same write task.
    return m_pool->writeAsync([this, serverId](SqliteConnection& db) {
        // IMMEDIATE takes the write lock at the start, rather than at the first DELETE.
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            purgeServerRows(serverId, db);
            db.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // SQLite ends the transaction by itself on some errors, such as a full disk. A
            // ROLLBACK would then fail and hide the error being rethrown.
            if (db.inTransaction())
                db.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        // Reached only after a successful COMMIT; when the purge fails, the server keeps its rows
        // and its saves go on being accepted.
        m_removedServerIds.insert(serverId);
    });
}

std::optional<qint64> StatsStore::deploymentCount(SqliteConnection& db)
{
    return db.queryInt64(QStringLiteral("SELECT COUNT(*) FROM deployments;"));
}

// Empties the table for all servers but leaves their cursor and clock rows in meta.
void StatsStore::clearDeployments(SqliteConnection& db)
{
    db.run(QStringLiteral("DELETE FROM deployments;"));
}

// MAX over no rows is null, so a server without daemon samples gives no date.
std::optional<QDateTime> StatsStore::latestDaemonSampleDate(const QUuid& serverId, SqliteConnection& db)
{
    const auto ts = db.queryInt64(
        QStringLiteral("SELECT MAX(ts) FROM snapshots WHERE server_id = ? AND source = 'daemon'"),
        json::uuidText(serverId));
    if (!ts)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*ts, Qt::UTC);
}

// Opens no transaction itself: the caller must hold one, or a failure midway would leave the
// server half deleted.
void StatsStore::purgeServerRows(const QUuid& serverId, SqliteConnection& db)
{
    const QString server = json::uuidText(serverId);
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), QStringLiteral("history_sync_") + server);
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), deploymentCursorKey(server));
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), deploymentClockKey(server));
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), QStringLiteral("daemon_samples_") + server);
    db.run(QStringLiteral("DELETE FROM meta WHERE key=?"), series::startedKey(server));
    // The server's level rows are the key ranges of its slots at each bucket
    // start; walking the bucket starts costs far less than a scan of a level
    // table of the whole fleet.
    const QList<series::IdRange> ranges = series::ServerSeries::load(server, db).ranges();
    for (auto it = retention::historyLevelTables().cbegin(); it != retention::historyLevelTables().cend(); ++it) {
        const qint64 level = it.key();
        const QString& table = it.value();
        // These are the bounds of the whole table, not of this server. SQLite can answer a lone
        // MIN or MAX from the end of an index, but not both in one SELECT.
        const auto first = db.queryInt64(QStringLiteral("SELECT MIN(ts) FROM ") + table);
        const auto last = db.queryInt64(QStringLiteral("SELECT MAX(ts) FROM ") + table);
        for (const series::IdRange& range : ranges) {
            db.run(QStringLiteral("DELETE FROM history_components WHERE level=? AND series_id BETWEEN ? AND ?"), level,
                range.low, range.high);
            // An empty level table has no buckets to walk. The component rows above are deleted
            // first, as they do not depend on it.
            if (!first || !last)
                continue;
            // The recursion lists the bucket starts: with level 60, an aligned start of 120 and a
            // last ts of 250 it gives 120, 180 and 240, and stops before 300. It finds only rows
            // whose ts lies on that grid, and needs a level above zero to end.
            db.run(QStringLiteral("WITH RECURSIVE b(ts) AS (SELECT ?1 UNION ALL SELECT ts+?2 FROM b WHERE ts+?2<=?3)\n"
                                  "DELETE FROM ")
                    + table + QStringLiteral(" WHERE ts IN b AND series_id BETWEEN ?4 AND ?5"),
                retention::alignDown(*first, level), level, *last, range.low, range.high);
        }
    }
    // These go after the level rows, which are found by series range and not by server_id. Table
    // names cannot be bound as parameters, so they are put into the text from fixed lists.
    for (const char* table : { "history_series", "history_dirty", "history_backfill", "history_receipts" })
        db.run(QStringLiteral("DELETE FROM %1 WHERE server_id=?").arg(QLatin1String(table)), server);
    for (const char* table : { "snapshots", "disk_metrics", "deployments", "server_volumes" })
        db.run(QStringLiteral("DELETE FROM %1 WHERE server_id = ?;").arg(QLatin1String(table)), server);
}

// Gives an empty list for null, for text that is not a JSON array and for an array toStringList
// rejects, so one bad cell does not fail the read of a whole range. Text such as ["a","b"] gives a
// and b.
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

#include "store/HistorySeries.h"

#include "model/WholeNumber.h"
#include "store/Sqlite.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QSet>

#include <algorithm>

namespace series {

namespace {

// Every sample has these; they never count against a day's starts.
bool isFixedMetric(const QString& metric)
{
    static const QSet<QString> fixed { QStringLiteral("cpu"), QStringLiteral("cores"), QStringLiteral("mem.total"),
        QStringLiteral("mem.used"), QStringLiteral("mem.available"), QStringLiteral("mem.percent"),
        QStringLiteral("docker.running"), QStringLiteral("docker.stopped"), QStringLiteral("load.1"),
        QStringLiteral("load.5"), QStringLiteral("load.15") };
    return fixed.contains(metric);
}

} // namespace

QString startedKey(const QString& server)
{
    return QStringLiteral("series_started_") + server;
}

ServerSeries::Started ServerSeries::storedStarts(const QString& server, SqliteConnection& db)
{
    // "day:count"; anything else counts as no start yet.
    const QString text
        = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), startedKey(server)).value_or(QString());
    const QStringList stored = text.split(QLatin1Char(':'));
    const std::optional<qint64> day = numbers::wholeNumber(stored.value(0));
    const std::optional<qint64> count = numbers::wholeNumber(stored.value(1));
    if (stored.size() != 2 || !day || !count)
        return Started {};
    return Started { *day, *count };
}

IdRange rangeOfSlot(qint64 slot)
{
    return IdRange { slot << slotBits, (slot << slotBits) + slotSize - 1 };
}

ServerSeries ServerSeries::load(const QString& server, SqliteConnection& db)
{
    ServerSeries result;
    result.m_server = server;
    SqliteStatement q = db.prepare(QStringLiteral("SELECT id,metric,last_day FROM history_series WHERE server_id=?"));
    q.bindAll(server);
    while (q.step())
        result.add(q.text(1), Entry { q.int64(0), q.int64(2) });
    return result;
}

void ServerSeries::add(const QString& metric, const Entry& entry)
{
    m_byMetric.insert(metric, entry);
    m_metricOfId.insert(entry.id, metric);
    m_maxId = std::max(m_maxId, entry.id);
}

const Entry* ServerSeries::find(const QString& metric) const
{
    const auto it = m_byMetric.constFind(metric);
    return it == m_byMetric.cend() ? nullptr : &*it;
}

const QString* ServerSeries::metricOf(qint64 id) const
{
    const auto it = m_metricOfId.constFind(id);
    return it == m_metricOfId.cend() ? nullptr : &*it;
}

QList<IdRange> ServerSeries::ranges() const
{
    QList<qint64> owned;
    for (auto it = m_metricOfId.cbegin(); it != m_metricOfId.cend(); ++it) {
        const qint64 slot = it.key() >> slotBits;
        if (!owned.contains(slot))
            owned.append(slot);
    }
    std::sort(owned.begin(), owned.end());
    QList<IdRange> result;
    for (const qint64 slot : std::as_const(owned))
        result.append(rangeOfSlot(slot));
    return result;
}

qint64 ServerSeries::allocate(const QString& metric, SqliteConnection& db)
{
    qint64 id = 0;
    if (m_maxId > 0 && (m_maxId & (slotSize - 1)) != slotSize - 1) {
        id = m_maxId + 1;
    } else {
        // A new slot above every id in use: no other server has ids there.
        const qint64 highest = db.queryInt64(QStringLiteral("SELECT MAX(id) FROM history_series")).value_or(0);
        id = rangeOfSlot((highest >> slotBits) + 1).low;
    }
    db.run(QStringLiteral("INSERT INTO history_series(id,server_id,metric,last_day) VALUES(?,?,?,0)"), id, m_server,
        metric);
    add(metric, Entry { id, 0 });
    return id;
}

std::optional<qint64> ServerSeries::start(const QString& metric, qint64 day, SqliteConnection& db)
{
    if (isFixedMetric(metric))
        return allocate(metric, db);
    if (!m_started)
        m_started = storedStarts(m_server, db);
    if (m_started->day != day)
        m_started = Started { day, 0 };
    std::optional<qint64> id;
    if (m_started->count < maxStartedPerDay) {
        id = allocate(metric, db);
    } else if (m_started->count == maxStartedPerDay) {
        // Counted past the limit once, so that the line is printed once a day.
        storelog::line(QStringLiteral("StatsStore: server %1 started %2 new series today, the most a server starts in "
                                      "a day; the values of further new ones are not kept until tomorrow (UTC)")
                           .arg(m_server)
                           .arg(maxStartedPerDay));
    } else {
        return std::nullopt;
    }
    ++m_started->count;
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), startedKey(m_server),
        QString::number(m_started->day) + QLatin1Char(':') + QString::number(m_started->count));
    return id;
}

void ServerSeries::touch(const QString& metric, qint64 day, SqliteConnection& db)
{
    auto it = m_byMetric.find(metric);
    if (it == m_byMetric.end() || it->lastDay >= day)
        return;
    db.run(QStringLiteral("UPDATE history_series SET last_day=? WHERE id=? AND last_day<?"), day, it->id, day);
    it->lastDay = day;
}

QList<IdRange> rangesOf(const QString& server, SqliteConnection& db)
{
    QList<IdRange> result;
    SqliteStatement q = db.prepare(QStringLiteral(
        "SELECT DISTINCT id>>%1 FROM history_series WHERE server_id=? ORDER BY 1").arg(slotBits));
    q.bindAll(server);
    while (q.step())
        result.append(rangeOfSlot(q.int64(0)));
    return result;
}

namespace {

std::optional<qint64> storedId(const QString& server, const QString& metric, SqliteConnection& db)
{
    return db.queryInt64(QStringLiteral("SELECT id FROM history_series WHERE server_id=? AND metric=?"), server, metric);
}

} // namespace

qint64 idOf(const QString& server, const QString& metric, SqliteConnection& db)
{
    if (const auto id = storedId(server, metric, db))
        return *id;
    return ServerSeries::load(server, db).allocate(metric, db);
}

std::optional<qint64> startedIdOf(const QString& server, const QString& metric, qint64 day, SqliteConnection& db)
{
    if (const auto id = storedId(server, metric, db))
        return id;
    // Refused without reading every series of the server, once said so.
    const ServerSeries::Started started = ServerSeries::storedStarts(server, db);
    if (started.day == day && started.count > maxStartedPerDay && !isFixedMetric(metric))
        return std::nullopt;
    return ServerSeries::load(server, db).start(metric, day, db);
}

} // namespace series

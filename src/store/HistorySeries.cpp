#include "store/HistorySeries.h"

#include "model/WholeNumber.h"
#include "store/Sqlite.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QDateTime>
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

namespace {

// "clockDay:count|day:count,day:count,...", the days ascending; an older
// "day:count" is that day on both clocks. Anything unreadable counts as no
// start yet.
ServerSeries::Started parsedStarts(const QString& text)
{
    const auto pair = [](QStringView piece) -> std::optional<std::pair<qint64, qint64>> {
        const qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        const std::optional<qint64> day = numbers::wholeNumber(piece.left(colon).toString());
        const std::optional<qint64> count = numbers::wholeNumber(piece.mid(colon + 1).toString());
        if (!day || !count)
            return std::nullopt;
        return std::pair { *day, *count };
    };
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const auto clock = pair(QStringView(text).left(bar < 0 ? text.size() : bar));
    if (!clock)
        return {};
    ServerSeries::Started started { clock->first, clock->second, {} };
    if (bar < 0) {
        started.byDay.insert(clock->first, clock->second);
        return started;
    }
    for (const QStringView piece : QStringView(text).mid(bar + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto day = pair(piece);
        if (!day)
            return {};
        started.byDay.insert(day->first, day->second);
    }
    while (started.byDay.size() > startDaysKept)
        started.byDay.erase(started.byDay.begin());
    return started;
}

QString startsText(const ServerSeries::Started& started)
{
    QString text = QString::number(started.clockDay) + QLatin1Char(':') + QString::number(started.clockCount)
        + QLatin1Char('|');
    for (auto it = started.byDay.cbegin(); it != started.byDay.cend(); ++it) {
        if (it != started.byDay.cbegin())
            text += QLatin1Char(',');
        text += QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value());
    }
    return text;
}

QString dayText(qint64 day)
{
    return QDateTime::fromSecsSinceEpoch(day, Qt::UTC).date().toString(Qt::ISODate);
}

} // namespace

ServerSeries::Started ServerSeries::storedStarts(const QString& server, SqliteConnection& db)
{
    return parsedStarts(
        db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), startedKey(server)).value_or(QString()));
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

std::optional<qint64> ServerSeries::start(const QString& metric, qint64 day, qint64 today, SqliteConnection& db)
{
    if (isFixedMetric(metric))
        return allocate(metric, db);
    if (!m_started)
        m_started = storedStarts(m_server, db);
    Started& started = *m_started;
    if (started.clockDay != today)
        started = Started { today, 0, std::move(started.byDay) };
    day = std::min(day, today);
    if (started.byDay.size() >= startDaysKept && day < started.byDay.firstKey())
        day = started.byDay.firstKey();
    const qint64 count = started.byDay.value(day);
    std::optional<qint64> id;
    if (count < maxStartedPerDay && started.clockCount < maxStartedPerClockDay) {
        id = allocate(metric, db);
        if (count == 0 && started.byDay.size() >= startDaysKept)
            started.byDay.erase(started.byDay.begin()); // older than `day`, which is not older than it
        started.byDay.insert(day, count + 1);
        ++started.clockCount;
    } else if (count == maxStartedPerDay) {
        // Counted past the limit once, so that the line is printed once a day.
        storelog::line(QStringLiteral("StatsStore: server %1 started %2 new series in its data of %3 (UTC), the most "
                                      "a server starts in a day; the values of further new series of that day are "
                                      "dropped")
                           .arg(m_server)
                           .arg(maxStartedPerDay)
                           .arg(dayText(day)));
        started.byDay.insert(day, count + 1);
    } else if (started.clockCount == maxStartedPerClockDay) {
        storelog::line(QStringLiteral("StatsStore: server %1 started %2 new series today (UTC), the most a server "
                                      "starts in a day whatever days its data fall on; further new series wait until "
                                      "tomorrow")
                           .arg(m_server)
                           .arg(maxStartedPerClockDay));
        ++started.clockCount;
    } else {
        return std::nullopt;
    }
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), startedKey(m_server),
        startsText(started));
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

} // namespace series

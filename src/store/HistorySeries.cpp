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

std::optional<std::pair<qint64, qint64>> numberPair(QStringView piece)
{
    const qsizetype colon = piece.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const std::optional<qint64> first = numbers::wholeNumber(piece.left(colon).toString());
    const std::optional<qint64> second = numbers::wholeNumber(piece.mid(colon + 1).toString());
    if (!first || !second)
        return std::nullopt;
    return std::pair { *first, *second };
}

constexpr int bothOrigins = int(Origin::live) | int(Origin::collector);
// Full days kept: enough for the days a flood names at once. One forgotten is
// full by the count of its series anyway, except one that an earlier version
// filled, which then gets its room once more.
constexpr int fullDaysKept = 64;

// "clockDay:clockCount;day:origins,...". An earlier version stored
// "clockDay:count|day:count,..." (or "day:count", that day on both clocks),
// counting every start, while its series count on no day: its count of the
// store's day still holds for the collector, and a day it counted past the
// limit stays full for both origins; a day it counted below the limit gets
// its whole room. Anything unreadable counts as no start yet.
ServerSeries::Notes parsedNotes(const QString& text)
{
    const bool earlier = !text.contains(QLatin1Char(';'));
    const QChar separator = earlier ? QLatin1Char('|') : QLatin1Char(';');
    const qsizetype at = text.indexOf(separator);
    const auto clock = numberPair(QStringView(text).left(at < 0 ? text.size() : at));
    if (!clock)
        return {};
    ServerSeries::Notes notes { clock->first, clock->second, {} };
    if (earlier && at < 0 && clock->second > maxStartedPerDay)
        notes.full.insert(clock->first, bothOrigins);
    const QStringView rest = at < 0 ? QStringView() : QStringView(text).mid(at + 1);
    for (const QStringView piece : rest.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto day = numberPair(piece);
        if (!day)
            return {};
        if (!earlier)
            notes.full.insert(day->first, int(day->second));
        else if (day->second > maxStartedPerDay)
            notes.full.insert(day->first, bothOrigins);
    }
    return notes;
}

QString notesText(const ServerSeries::Notes& notes)
{
    QString text = QString::number(notes.clockDay) + QLatin1Char(':') + QString::number(notes.clockCount)
        + QLatin1Char(';');
    for (auto it = notes.full.cbegin(); it != notes.full.cend(); ++it) {
        if (it != notes.full.cbegin())
            text += QLatin1Char(',');
        text += QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value());
    }
    return text;
}

QString dayText(qint64 day)
{
    return QDateTime::fromSecsSinceEpoch(day, Qt::UTC).date().toString(Qt::ISODate);
}

int originIndex(Origin origin)
{
    return origin == Origin::live ? 0 : 1;
}

QString originText(Origin origin)
{
    return origin == Origin::live ? QStringLiteral("from its live polls") : QStringLiteral("from its collector");
}

} // namespace

ServerSeries::Notes ServerSeries::storedNotes(const QString& server, SqliteConnection& db)
{
    return parsedNotes(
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
    SqliteStatement q = db.prepare(
        QStringLiteral("SELECT id,metric,last_day,first_day,origin FROM history_series WHERE server_id=?"));
    q.bindAll(server);
    while (q.step())
        result.add(q.text(1), Entry { q.int64(0), q.int64(2) }, q.optionalInt64(3), int(q.int64(4)));
    return result;
}

void ServerSeries::add(const QString& metric, const Entry& entry, std::optional<qint64> firstDay, int origin)
{
    m_byMetric.insert(metric, entry);
    m_metricOfId.insert(entry.id, metric);
    m_maxId = std::max(m_maxId, entry.id);
    if (firstDay && (origin == int(Origin::live) || origin == int(Origin::collector)))
        ++m_startedByDay[*firstDay][originIndex(Origin(origin))];
}

qint64 ServerSeries::startedOn(qint64 day, Origin origin) const
{
    const auto it = m_startedByDay.constFind(day);
    return it == m_startedByDay.cend() ? 0 : (*it)[originIndex(origin)];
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

qint64 ServerSeries::allocate(const QString& metric, SqliteConnection& db, std::optional<Origin> origin, qint64 day)
{
    qint64 id = 0;
    if (m_maxId > 0 && (m_maxId & (slotSize - 1)) != slotSize - 1) {
        id = m_maxId + 1;
    } else {
        // A new slot above every id in use: no other server has ids there.
        const qint64 highest = db.queryInt64(QStringLiteral("SELECT MAX(id) FROM history_series")).value_or(0);
        id = rangeOfSlot((highest >> slotBits) + 1).low;
    }
    const std::optional<qint64> firstDay = origin ? std::optional<qint64>(day) : std::nullopt;
    const int originCode = origin ? int(*origin) : 0;
    db.run(QStringLiteral("INSERT INTO history_series(id,server_id,metric,last_day,first_day,origin) "
                          "VALUES(?,?,?,0,?,?)"),
        id, m_server, metric, firstDay, originCode);
    add(metric, Entry { id, 0 }, firstDay, originCode);
    return id;
}

std::optional<qint64> ServerSeries::start(const QString& metric, qint64 day, qint64 today, Origin origin,
    SqliteConnection& db, bool history)
{
    m_lastRefusal = Refusal::none;
    if (isFixedMetric(metric))
        return allocate(metric, db);
    day = std::min(day, today);
    if (!m_notes)
        m_notes = storedNotes(m_server, db);
    Notes& notes = *m_notes;
    if (notes.clockDay != today)
        notes = Notes { today, 0, std::move(notes.full) };
    const bool markedFull = notes.full.value(day) & int(origin);
    if (markedFull || startedOn(day, origin) >= maxStartedPerDay) {
        m_lastRefusal = Refusal::dataDayFull;
        if (markedFull)
            return std::nullopt;
        notes.full[day] |= int(origin);
        while (notes.full.size() > fullDaysKept) {
            const auto oldest = notes.full.begin();
            notes.full.erase(oldest.key() == day ? std::next(oldest) : oldest);
        }
        storelog::line(QStringLiteral("StatsStore: server %1 started %2 new series in its data of %3 (UTC) %4, the "
                                      "most a server starts in a day of its data; the values of further new series "
                                      "of that day are dropped")
                           .arg(m_server)
                           .arg(maxStartedPerDay)
                           .arg(dayText(day), originText(origin)));
        saveNotes(db);
        return std::nullopt;
    }
    if (history && notes.clockCount >= maxStartedPerClockDay) {
        m_lastRefusal = Refusal::clockDayFull;
        if (notes.clockCount > maxStartedPerClockDay)
            return std::nullopt;
        // Counted past the limit once, so that the line is printed once a day.
        ++notes.clockCount;
        storelog::line(QStringLiteral("StatsStore: server %1 started %2 new series from its collector's retained "
                                      "history today (UTC), the most it takes from that history in a day whatever "
                                      "days the history covers; records of further new series of the history wait "
                                      "until tomorrow")
                           .arg(m_server)
                           .arg(maxStartedPerClockDay));
        saveNotes(db);
        return std::nullopt;
    }
    const qint64 id = allocate(metric, db, origin, day);
    if (history) {
        ++notes.clockCount;
        saveNotes(db);
    }
    return id;
}

void ServerSeries::saveNotes(SqliteConnection& db) const
{
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), startedKey(m_server),
        notesText(*m_notes));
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

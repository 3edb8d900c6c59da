/*
 * Hands out the ids of one server's metric series and limits how many new ones it may start. A
 * start goes through the data day's room, then the collector's share of the store's day, then
 * allocate(), which inserts the row and has added() bring the in-memory lookups, slots and counts
 * into line with it. Those caches are filled on first need and not read again, so they hold only
 * while rows are inserted through the same object. The limits' state outlives the object as one
 * text in the meta table, read by parsedNotes() and written by notesText().
 */
#include "store/HistorySeries.h"

#include "model/WholeNumber.h"
#include "store/Sqlite.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <limits>

namespace series {

// Every sample has these; they never count against a day's starts.
bool ServerSeries::isFixed(const QString& metric)
{
    static const QSet<QString> fixed { QStringLiteral("cpu"), QStringLiteral("cores"), QStringLiteral("mem.total"),
        QStringLiteral("mem.used"), QStringLiteral("mem.available"), QStringLiteral("mem.percent"),
        QStringLiteral("docker.running"), QStringLiteral("docker.stopped"), QStringLiteral("load.1"),
        QStringLiteral("load.5"), QStringLiteral("load.15") };
    return fixed.contains(metric);
}

QString startedKey(const QString& server)
{
    return QStringLiteral("series_started_") + server;
}

namespace {

// Splits at the first colon. A missing colon or a half that does not read as a number gives
// nothing, which makes parsedNotes() discard the whole text rather than one piece.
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

// The Origin values are bits, so both together are 1 | 2 = 3, and a full mark is tested with &
// against one of them.
constexpr int bothOrigins = int(Origin::live) | int(Origin::collector);
// Full days kept: enough for the days a flood names at once. One forgotten is
// full by the count of its series anyway, except one that an earlier version
// filled, which then gets its room once more.
constexpr int fullDaysKept = 64;

// "clockDay:historyCount:sampleCount;day:origins,...". The version before
// kept no sample count ("clockDay:historyCount;..."): its samples count as
// none yet. An earlier one stored "clockDay:count|day:count,..." (or
// "day:count", that day on both clocks), counting every start, while its
// series count on no day: its count of the store's day still holds for the
// collector's history, and a day it counted past the limit it had then (2,000)
// stays full for both origins; a day it counted below that gets its whole
// room. Anything unreadable counts as no start yet.
ServerSeries::Notes parsedNotes(const QString& text)
{
    constexpr qint64 earlierLimit = 2000;
    // notesText() writes the semicolon even when no day is full, so its absence is enough to tell
    // the earlier format.
    const bool earlier = !text.contains(QLatin1Char(';'));
    const QChar separator = earlier ? QLatin1Char('|') : QLatin1Char(';');
    const qsizetype at = text.indexOf(separator);
    const QStringView clockText = QStringView(text).left(at < 0 ? text.size() : at);
    const QList<QStringView> clockPieces = clockText.split(QLatin1Char(':'));
    if (clockPieces.size() < 2 || clockPieces.size() > (earlier ? 2 : 3))
        return {};
    // Starts at zeros, so a clock part of two numbers leaves the sample count at 0.
    std::array<qint64, 3> clock {};
    for (qsizetype i = 0; i < clockPieces.size(); ++i) {
        const std::optional<qint64> number = numbers::wholeNumber(clockPieces[i].toString());
        if (!number)
            return {};
        clock[i] = *number;
    }
    ServerSeries::Notes notes { clock[0], clock[1], {}, clock[2] };
    // A lone "day:count" has no list after it, so its one day is judged here: "86400:2001" marks
    // day 86400 full for both origins, "86400:2000" does not.
    if (earlier && at < 0 && clock[1] > earlierLimit)
        notes.full.insert(clock[0], bothOrigins);
    const QStringView rest = at < 0 ? QStringView() : QStringView(text).mid(at + 1);
    for (const QStringView piece : rest.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto day = numberPair(piece);
        // One unreadable piece drops everything, the clock counts read above included.
        if (!day)
            return {};
        // The second number is origin bits in the newer formats but a count of starts in the
        // earlier one, so only the latter is compared with the limit.
        if (!earlier)
            notes.full.insert(day->first, int(day->second));
        else if (day->second > earlierLimit)
            notes.full.insert(day->first, bothOrigins);
    }
    return notes;
}

QString notesText(const ServerSeries::Notes& notes)
{
    // Must stay readable by parsedNotes(): day 86400 with 5 history and 7 sample starts, and days
    // 0 (live) and 86400 (both) full, gives "86400:5:7;0:1,86400:3".
    QString text = QString::number(notes.clockDay) + QLatin1Char(':') + QString::number(notes.clockCount)
        + QLatin1Char(':') + QString::number(notes.sampleCount) + QLatin1Char(';');
    for (auto it = notes.full.cbegin(); it != notes.full.cend(); ++it) {
        if (it != notes.full.cbegin())
            text += QLatin1Char(',');
        text += QString::number(it.key()) + QLatin1Char(':') + QString::number(it.value());
    }
    return text;
}

// A day is the second its UTC day starts at, so 86400 prints as 1970-01-02.
QString dayText(qint64 day)
{
    return QDateTime::fromSecsSinceEpoch(day, Qt::UTC).date().toString(Qt::ISODate);
}

// Anything but live maps to 1, so codes read from the table are checked against the two origins
// before they are cast and passed here.
int originIndex(Origin origin)
{
    return origin == Origin::live ? 0 : 1;
}

QString originText(Origin origin)
{
    return origin == Origin::live ? QStringLiteral("from its live polls") : QStringLiteral("from its collector");
}

} // namespace

// A server without a meta row gives an empty text, which fails the count of colon pieces and
// yields notes of zeros with no full day.
ServerSeries::Notes ServerSeries::storedNotes(const QString& server, SqliteConnection& db)
{
    return parsedNotes(
        db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), startedKey(server)).value_or(QString()));
}

IdRange rangeOfSlot(qint64 slot)
{
    // Slot 2 covers 131072 to 196607, both ends included.
    return IdRange { slot << slotBits, (slot << slotBits) + slotSize - 1 };
}

ServerSeries ServerSeries::load(const QString& server, SqliteConnection& db)
{
    ServerSeries result;
    result.m_server = server;
    for (const IdRange& range : rangesOf(server, db))
        result.m_slots.append(range.low >> slotBits);
    return result;
}

// Called after the row is inserted. The entry replaces an absent one that an earlier find() may
// have cached, so the next lookup sees the new series.
void ServerSeries::added(const QString& metric, const Entry& entry, std::optional<qint64> firstDay, int origin)
{
    m_looked.insert(metric, entry);
    m_maxId = std::max(m_maxId.value_or(0), entry.id);
    const qint64 slot = entry.id >> slotBits;
    if (!m_slots.contains(slot)) {
        m_slots.append(slot);
        std::sort(m_slots.begin(), m_slots.end());
    }
    // Origin code 0 or no first day leaves the day counts alone.
    if (firstDay && (origin == int(Origin::live) || origin == int(Origin::collector)))
        ++m_startedByDay[*firstDay][originIndex(Origin(origin))];
}

// One query counts both origins of the day and caches them; later starts are added by added(), not
// by counting again.
qint64 ServerSeries::startedOn(qint64 day, Origin origin, SqliteConnection& db)
{
    auto it = m_startedByDay.find(day);
    if (it == m_startedByDay.end()) {
        std::array<qint64, 2> counts {};
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT origin,count(*) FROM history_series WHERE server_id=? AND first_day=? GROUP BY origin"));
        q.bindAll(m_server, day);
        while (q.step()) {
            const qint64 code = q.int64(0);
            // Other codes are skipped, since originIndex() would count them as the collector's.
            if (code == int(Origin::live) || code == int(Origin::collector))
                counts[originIndex(Origin(code))] = q.int64(1);
        }
        it = m_startedByDay.insert(day, counts);
    }
    return (*it)[originIndex(origin)];
}

// Misses are cached too, so asking again for an unknown name costs no query. The pointer leads
// into m_looked: use it before the next find() or allocate(), whose insert may move the entries.
const Entry* ServerSeries::find(const QString& metric, SqliteConnection& db)
{
    auto it = m_looked.find(metric);
    if (it == m_looked.end()) {
        std::optional<Entry> entry;
        SqliteStatement q
            = db.prepare(QStringLiteral("SELECT id,last_day FROM history_series WHERE server_id=? AND metric=?"));
        q.bindAll(m_server, metric);
        if (q.step())
            entry = Entry { q.int64(0), q.int64(1) };
        it = m_looked.insert(metric, entry);
    }
    return it->has_value() ? &**it : nullptr;
}

QList<IdRange> ServerSeries::ranges() const
{
    QList<IdRange> result;
    result.reserve(m_slots.size());
    for (const qint64 slot : m_slots)
        result.append(rangeOfSlot(slot));
    return result;
}

qint64 ServerSeries::allocate(const QString& metric, SqliteConnection& db, std::optional<Origin> origin, qint64 day,
    qint64 lastDay)
{
    // Read once, then kept current by added(); 0 stands for a server with no series yet.
    if (!m_maxId) {
        m_maxId = db.queryInt64(QStringLiteral("SELECT MAX(id) FROM history_series INDEXED BY history_series_server "
                                               "WHERE server_id=?"),
                        m_server)
                      .value_or(0);
    }
    qint64 id = 0;
    // The low 16 bits all set mean the slot's last id is taken: 131075 is followed by 131076, but
    // 196607 needs a new slot. Gaps below the largest id are not filled.
    if (*m_maxId > 0 && (*m_maxId & (slotSize - 1)) != slotSize - 1) {
        id = *m_maxId + 1;
    } else {
        // A new slot above every id in use: no other server has ids there.
        const qint64 highest = db.queryInt64(QStringLiteral("SELECT MAX(id) FROM history_series")).value_or(0);
        // A highest id of 196700 lies in slot 3, so the new slot is 4 and starts at 262144. An
        // empty table gives 65536.
        id = rangeOfSlot((highest >> slotBits) + 1).low;
    }
    const std::optional<qint64> firstDay = origin ? std::optional<qint64>(day) : std::nullopt;
    const int originCode = origin ? int(*origin) : 0;
    // Without this, added() would create the day's entry at 0 and raise it to 1, and startedOn()
    // would then trust that 1 even if the table already held 3,999 starts.
    if (originCode != 0)
        startedOn(day, *origin, db); // the day's count, before this start joins it
    db.run(QStringLiteral("INSERT INTO history_series(id,server_id,metric,last_day,first_day,origin) "
                          "VALUES(?,?,?,?,?,?)"),
        id, m_server, metric, lastDay, firstDay, originCode);
    added(metric, Entry { id, lastDay }, firstDay, originCode);
    return id;
}

ServerSeries::Notes& ServerSeries::notesOf(qint64 today, SqliteConnection& db)
{
    if (!m_notes)
        m_notes = storedNotes(m_server, db);
    Notes& notes = *m_notes;
    // A change of day zeroes both collector counts but keeps the full days, which belong to the
    // data's calendar. The change stays in memory until saveNotes() runs.
    if (notes.clockDay != today)
        notes = Notes { today, 0, std::move(notes.full), 0 };
    return notes;
}

std::optional<qint64> ServerSeries::start(const QString& metric, qint64 day, qint64 today, Origin origin,
    SqliteConnection& db, ClockShare share, bool hold, qint64 lastDay)
{
    m_lastRefusal = Refusal::none;
    // Fixed metrics pass by every limit and are stored with no first day, so they use up no room.
    if (isFixed(metric))
        return allocate(metric, db, std::nullopt, 0, lastDay);
    day = std::min(day, today);
    Notes& notes = notesOf(today, db);
    const bool markedFull = notes.full.value(day) & int(origin);
    // The mark is looked at first and spares the count. It also keeps the day closed if series of
    // that day are deleted later and the count falls below 4,000.
    if (markedFull || startedOn(day, origin, db) >= maxStartedPerDay) {
        m_lastRefusal = Refusal::dataDayFull;
        if (markedFull)
            return std::nullopt;
        // Sets only this origin's bit, so the other may still start series on the day.
        notes.full[day] |= int(origin);
        // The map is ordered by day, so the first key is the oldest. If that is the day just
        // marked, the one after it goes instead; otherwise the new mark would be lost at once and
        // the line logged again.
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
    // Comes after the data day's check, so a series its own day has no room for is reported as
    // dropped, not as waiting for tomorrow.
    if (hold && clockRoom(share, today, db) <= 0) {
        holdBack(share, today, db);
        return std::nullopt;
    }
    const qint64 id = allocate(metric, db, origin, day, lastDay);
    // Saved with each counted start, so an object made later on the same day goes on from the
    // right count.
    if (share != ClockShare::none) {
        ++(share == ClockShare::history ? notes.clockCount : notes.sampleCount);
        saveNotes(db);
    }
    return id;
}

qint64 ServerSeries::dayRoom(qint64 day, qint64 today, Origin origin, SqliteConnection& db)
{
    day = std::min(day, today);
    if (notesOf(today, db).full.value(day) & int(origin))
        return 0;
    // With 3,990 starts the room is 10; a count above the limit gives 0, not a negative room.
    return std::max<qint64>(0, maxStartedPerDay - startedOn(day, origin, db));
}

// No share means no bound, given as the largest number. The others have 20,000 a day, less what
// they have started.
qint64 ServerSeries::clockRoom(ClockShare share, qint64 today, SqliteConnection& db)
{
    if (share == ClockShare::none)
        return std::numeric_limits<qint64>::max();
    const Notes& notes = notesOf(today, db);
    return std::max<qint64>(0, maxStartedPerClockDay - (share == ClockShare::history ? notes.clockCount : notes.sampleCount));
}

void ServerSeries::holdBack(ClockShare share, qint64 today, SqliteConnection& db)
{
    // Set before the early return below, so the caller learns the reason even when no line is
    // logged. Call this only once the share is found full: the count becomes 20,001 whatever it
    // was, which closes the share for the day.
    m_lastRefusal = Refusal::clockDayFull;
    Notes& notes = notesOf(today, db);
    qint64& count = share == ClockShare::history ? notes.clockCount : notes.sampleCount;
    if (share == ClockShare::none || count > maxStartedPerClockDay)
        return;
    // Counted past the limit once, so that the line is printed once a day.
    count = maxStartedPerClockDay + 1;
    storelog::line(QStringLiteral("StatsStore: server %1 started %2 new series from its collector's %3 today (UTC), "
                                  "the most it takes from them in a day whatever days they cover; those of further "
                                  "new series wait until tomorrow")
                       .arg(m_server)
                       .arg(maxStartedPerClockDay)
                       .arg(share == ClockShare::history ? QStringLiteral("retained history")
                                                         : QStringLiteral("raw samples")));
    saveNotes(db);
}

// Needs m_notes to be loaded, so callers go through notesOf() first.
void ServerSeries::saveNotes(SqliteConnection& db) const
{
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"), startedKey(m_server),
        notesText(*m_notes));
}

QList<IdRange> rangesOf(const QString& server, SqliteConnection& db)
{
    // One seek per slot on the server's index (its entries are ordered by id).
    QList<IdRange> result;
    SqliteStatement q = db.prepare(
        QStringLiteral("SELECT MIN(id) FROM history_series INDEXED BY history_series_server WHERE server_id=? AND id>=?"));
    qint64 from = std::numeric_limits<qint64>::min();
    for (;;) {
        q.bindAll(server, from);
        // MIN gives a row even when nothing matches, with NULL in it, so the walk ends on the
        // absent value and not on a missing row.
        const std::optional<qint64> id = q.step() ? q.optionalInt64(0) : std::nullopt;
        // The statement has to be reset before the next round may bind to it again.
        q.reset();
        if (!id)
            break;
        // With ids 65536, 65540 and 131072, the first seek finds slot 1, the next starts at 131072
        // and finds slot 2, and a third finds nothing.
        const IdRange range = rangeOfSlot(*id >> slotBits);
        result.append(range);
        // The next start would overflow past the largest id.
        if (range.high == std::numeric_limits<qint64>::max())
            break;
        from = range.high + 1;
    }
    return result;
}

namespace {

std::optional<qint64> storedId(const QString& server, const QString& metric, SqliteConnection& db)
{
    return db.queryInt64(QStringLiteral("SELECT id FROM history_series WHERE server_id=? AND metric=?"), server, metric);
}

} // namespace

// A new series gets no origin and a last day of 0, and no limit applies to it. It is inserted
// through an object of its own, so a ServerSeries already loaded for the server does not learn of
// the id; do not mix the two.
qint64 idOf(const QString& server, const QString& metric, SqliteConnection& db)
{
    if (const auto id = storedId(server, metric, db))
        return *id;
    ServerSeries known = ServerSeries::load(server, db);
    return known.allocate(metric, db);
}

} // namespace series

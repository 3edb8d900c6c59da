#pragma once

// The metric series of one server (rows of history_series) and the ids they
// get. Ids are handed out in slots of 65536 that belong to one server each
// (id >> slotBits names the slot), so the level rows of one server at one
// bucket start are one key range of the level tables' (ts, series_id) key:
// reads and writes of a server never step over another server's rows. A
// server whose slot is full gets another one. Ids never move.
//
// last_day is the start of the newest UTC day in which the series got a
// level row; it is raised by the writers of level rows and read by the
// pruning of series that have no rows left.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

class SqliteConnection;

namespace series {

constexpr int slotBits = 16;
constexpr qint64 slotSize = qint64(1) << slotBits;

// The most series one server starts in one UTC day of its data, besides the
// fixed ones every sample has (cpu, memory, load, container counts). Far
// above what a server with hundreds of containers starts in a day; a server
// that names fresh mounts or containers on every poll (or a daemon that names
// fresh series) would otherwise start thousands a poll, each kept as long as
// the daily level (for good by default) and read with every load of the
// server's series. New series of a day past it are dropped.
//
// The day is the data's own, so that a collector's history of weeks, read in
// one go, has the room each of its days had. Data dated after the store's
// day counts on the store's day.
constexpr qint64 maxStartedPerDay = 2000;
// The most new series one server starts in one UTC day of the store's clock,
// whatever days its data falls on: ten days of the limit above, so a
// collector's first reading of weeks of an ordinary busy server fits in a
// day, while a collector that claims the limit for day after day of history
// adds no more than this a day. The import holds records past it back for
// the next day's passes rather than dropping them.
constexpr qint64 maxStartedPerClockDay = 10 * maxStartedPerDay;
// Data days whose counts are kept: the newest ones. A record of an older day
// counts on the oldest one kept, so no old day gets a fresh count. A
// collector's history arrives in order of its changes, within a day or so of
// the order of its days.
constexpr int startDaysKept = 32;

// The meta key counting the series a server started on its newest days.
QString startedKey(const QString& server);

struct Entry {
    qint64 id = 0;
    qint64 lastDay = 0;
};

// Inclusive id range of one slot.
struct IdRange {
    qint64 low = 0;
    qint64 high = 0;
    bool operator==(const IdRange&) const = default;
};

IdRange rangeOfSlot(qint64 slot);

class ServerSeries {
public:
    // How many series a server started on each of its newest data days (one
    // more than maxStartedPerDay once one of that day was dropped), and on
    // the store's latest day of starts (one more than maxStartedPerClockDay
    // once one was dropped for it).
    struct Started {
        qint64 clockDay = 0;
        qint64 clockCount = 0;
        QMap<qint64, qint64> byDay;
    };
    static Started storedStarts(const QString& server, SqliteConnection& db);

    ServerSeries() = default;
    // Every series of the server.
    static ServerSeries load(const QString& server, SqliteConnection& db);

    const QString& server() const { return m_server; }
    const Entry* find(const QString& metric) const;
    // The metric of an id of this server; null for another id.
    const QString* metricOf(qint64 id) const;
    // The slots this server owns, ascending.
    QList<IdRange> ranges() const;
    bool isEmpty() const { return m_byMetric.isEmpty(); }
    const QHash<QString, Entry>& entries() const { return m_byMetric; }

    // Inserts the series with the next free id of the server's slots (a new
    // slot when they are full) and returns its id.
    qint64 allocate(const QString& metric, SqliteConnection& db);
    // The same within maxStartedPerDay series of data on `day` and
    // maxStartedPerClockDay on `today` (UTC day starts, the second by the
    // store's clock): none past them, with one line the first time.
    std::optional<qint64> start(const QString& metric, qint64 day, qint64 today, SqliteConnection& db);
    // Whether start() refuses every new series until the store's next day.
    bool clockDayFull() const { return m_started && m_started->clockCount >= maxStartedPerClockDay; }
    // Raises last_day in the database and here when `day` is later.
    void touch(const QString& metric, qint64 day, SqliteConnection& db);

private:
    void add(const QString& metric, const Entry& entry);

    QString m_server;
    QHash<QString, Entry> m_byMetric;
    QHash<qint64, QString> m_metricOfId;
    qint64 m_maxId = 0;
    std::optional<Started> m_started; // read on first need
};

// The slots of a server, without reading its series one by one.
QList<IdRange> rangesOf(const QString& server, SqliteConnection& db);

// The id of (server, metric), inserting the series when it is new.
qint64 idOf(const QString& server, const QString& metric, SqliteConnection& db);

} // namespace series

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
#include <QString>

#include <optional>
#include <utility>

class SqliteConnection;

namespace series {

constexpr int slotBits = 16;
constexpr qint64 slotSize = qint64(1) << slotBits;

// The most series one server starts in a UTC day, besides the fixed ones
// every sample has (cpu, memory, load, container counts). Far above what a
// server with hundreds of containers starts in a day; a server that names
// fresh mounts or containers on every poll (or a daemon that names fresh
// series) would otherwise start thousands a poll, each kept as long as the
// daily level (for good by default) and read with every load of the server's
// series. New series past it are refused until the next day.
constexpr qint64 maxStartedPerDay = 2000;

// The meta key counting the series a server started on its latest day.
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
    // The day of a server's latest start of a series and how many it started
    // on it (one more than maxStartedPerDay once one was refused).
    struct Started {
        qint64 day = 0;
        qint64 count = 0;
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
    // The same within maxStartedPerDay series on `day` (a UTC day start, by
    // the store's clock): none past it, with one line the first time.
    std::optional<qint64> start(const QString& metric, qint64 day, SqliteConnection& db);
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
// The same within maxStartedPerDay new series on `day`.
std::optional<qint64> startedIdOf(const QString& server, const QString& metric, qint64 day, SqliteConnection& db);

} // namespace series

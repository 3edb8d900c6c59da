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
// pruning of series that have no rows left. first_day and origin say on which
// day of data, and for whom, a series counted when it started (NULL: on
// none), so the counts of new series go with the series the history holds.

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <optional>
#include <utility>

class SqliteConnection;

namespace series {

constexpr int slotBits = 16;
constexpr qint64 slotSize = qint64(1) << slotBits;

// Who starts a series. Each has a room of its own in every day of data, so
// that neither starves the other: the live polls, and the collector daemon
// (its raw samples and its retained history). Stored in history_series.origin;
// 0 there, with no first_day, marks a series that counts on no day: a fixed
// one, or one started before origins were kept.
enum class Origin { live = 1, collector = 2 };

// The most series one origin starts for one server in one UTC day of its
// data, besides the fixed ones every sample has (cpu, memory, load, container
// counts): room for a build host's 1,000 fresh containers a day with their
// CPU and memory series. A server that names fresh mounts or containers on
// every poll (or a daemon that names fresh series) would otherwise start
// thousands a poll, each kept as long as the daily level (for good by
// default) and read with every load of the server's series. New series of a
// day past it are dropped, with one line per day and origin.
//
// The day is the data's own (its start is the series' first_day), so a
// collector's history of weeks, read in one go, has the room each of its days
// had; every day the history keeps counts on its own, since the counts are
// those of the series the history still holds. Data dated after the store's
// day counts on the store's day.
constexpr qint64 maxStartedPerDay = 2000;
// The most new series the import of a collector's retained history starts
// for one server in one UTC day of the store's clock, whatever days its data
// falls on: ten days of the limit above, so a collector's first reading of
// weeks of the busiest honest server fits in a day, while one that claims the
// limit for day after day of history adds no more than this a day. The import
// holds records past it back for the next day's passes rather than dropping
// them. Samples, live or the collector's, never count against it: they cannot
// be held back, and their roll-up never refuses them for it.
constexpr qint64 maxStartedPerClockDay = 10 * maxStartedPerDay;

// The meta key of a server's collector starts of the store's day and of the
// data days found full.
QString startedKey(const QString& server);

struct Entry {
    qint64 id = 0;
    qint64 lastDay = 0;
};

// Why start() refused a series.
enum class Refusal { none, dataDayFull, clockDayFull };

// Inclusive id range of one slot.
struct IdRange {
    qint64 low = 0;
    qint64 high = 0;
    bool operator==(const IdRange&) const = default;
};

IdRange rangeOfSlot(qint64 slot);

class ServerSeries {
public:
    // What the meta row keeps: the collector's starts on the store's latest
    // day, and the data days found full (and logged so, once) per origin.
    struct Notes {
        qint64 clockDay = 0;
        qint64 clockCount = 0;
        QMap<qint64, int> full; // data day -> bits of Origin
    };
    static Notes storedNotes(const QString& server, SqliteConnection& db);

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
    // slot when they are full) and returns its id. Without an origin it
    // counts on no day.
    qint64 allocate(const QString& metric, SqliteConnection& db, std::optional<Origin> origin = std::nullopt,
        qint64 day = 0);
    // The same within maxStartedPerDay series of `origin` on the data day
    // `day`, and for the collector's retained history (`history`) within
    // maxStartedPerClockDay on `today` (UTC day starts, the second by the
    // store's clock): none past them, with one line the first time;
    // lastRefusal() says which.
    std::optional<qint64> start(const QString& metric, qint64 day, qint64 today, Origin origin, SqliteConnection& db,
        bool history = false);
    Refusal lastRefusal() const { return m_lastRefusal; }
    // The series `origin` started on the data day `day` that the history holds.
    qint64 startedOn(qint64 day, Origin origin) const;
    // Raises last_day in the database and here when `day` is later.
    void touch(const QString& metric, qint64 day, SqliteConnection& db);

private:
    void add(const QString& metric, const Entry& entry, std::optional<qint64> firstDay = std::nullopt, int origin = 0);
    void saveNotes(SqliteConnection& db) const;

    QString m_server;
    QHash<QString, Entry> m_byMetric;
    QHash<qint64, QString> m_metricOfId;
    qint64 m_maxId = 0;
    // Series started per data day: [0] by live polls, [1] by the collector.
    QHash<qint64, std::array<qint64, 2>> m_startedByDay;
    std::optional<Notes> m_notes; // read on first need
    Refusal m_lastRefusal = Refusal::none;
};

// The slots of a server, without reading its series one by one.
QList<IdRange> rangesOf(const QString& server, SqliteConnection& db);

// The id of (server, metric), inserting the series when it is new.
qint64 idOf(const QString& server, const QString& metric, SqliteConnection& db);

} // namespace series

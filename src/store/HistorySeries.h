#pragma once

// The metric series of one server (rows of history_series) and the ids they
// get. Ids are handed out in slots of 65536 that belong to one server each
// (id >> slotBits names the slot), so the level rows of one server at one
// bucket start are one key range of the level tables' (ts, series_id) key:
// reads and writes of a server never step over another server's rows. A
// server whose slot is full gets another one. Ids never move.
//
// last_day is the start of the newest UTC day in which the series got a
// level row (or will: a collector's raw sample names its series when it is
// stored, before its roll-up); it is raised by the writers of level rows and
// read by the pruning of series that have no rows left. first_day and origin say on which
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
// counts). The busiest honest server, a build host with 1,000 fresh
// containers a day, starts 2,000 (CPU and memory each) plus its disks and
// custom commands: this is twice that, so a new mount, a custom command or a
// busier day never costs it a container. A server that names fresh mounts or
// containers on every poll (or a daemon that names fresh series) would
// otherwise start thousands a poll, each kept as long as the daily level (for
// good by default). New series of a day past it are dropped, with one line
// per day and origin.
//
// The day is the data's own (its start is the series' first_day), so a
// collector's history of weeks, read in one go, has the room each of its days
// had; every day the history keeps counts on its own, since the counts are
// those of the series the history still holds. Data dated after the store's
// day counts on the store's day.
constexpr qint64 maxStartedPerDay = 4000;

// The collector may date its data on any day, so what it starts in one UTC
// day of the store's clock is bounded too, for each of its two ways in
// apart, so that neither waits for the other: its retained history, and its
// raw samples. Each takes five days of the limit above a day: a first reading
// of ten days of the busiest honest server's history, or of its raw samples,
// fits in a day. Past it, the import holds records and samples back (they are
// neither stored nor passed) for the next day's passes, rather than dropping
// them. Live polls never count against it: they are dated by the local clock,
// so a day of the clock holds at most its own day of their data and the end of
// the day before.
//
// So whatever a collector sends, one server starts at most
//   2 x maxStartedPerDay (live) + 2 x maxStartedPerClockDay (collector)
// = 48,000 new series in one day of the store's clock.
constexpr qint64 maxStartedPerClockDay = 5 * maxStartedPerDay;
constexpr qint64 maxStartedInClockDay = 2 * maxStartedPerDay + 2 * maxStartedPerClockDay;

// The meta key of a server's collector starts of the store's day and of the
// data days found full.
QString startedKey(const QString& server);

struct Entry {
    qint64 id = 0;
    qint64 lastDay = 0;
};

// Why start() refused a series.
enum class Refusal { none, dataDayFull, clockDayFull };

// Whose share of the store's day a collector's start takes: none (a live
// poll's, or a fixed series), its retained history's or its raw samples'.
// `hold` refuses past the share; without it the start is only counted (the
// roll-up of samples already stored, which cannot be held back).
enum class ClockShare { none, history, samples };

// Inclusive id range of one slot.
struct IdRange {
    qint64 low = 0;
    qint64 high = 0;
    bool operator==(const IdRange&) const = default;
};

IdRange rangeOfSlot(qint64 slot);

// The series of one server, read as they are needed: a lookup by name, the
// count of one day's starts and the server's slots each cost an index seek,
// whatever the number of series the server holds (a build host keeps
// 730,000 a year). One object serves one transaction.
class ServerSeries {
public:
    // What the meta row keeps: the collector's starts on the store's latest
    // day (retained history and raw samples), and the data days found full
    // (and logged so, once) per origin.
    struct Notes {
        qint64 clockDay = 0;
        qint64 clockCount = 0; // retained history
        QMap<qint64, int> full; // data day -> bits of Origin
        qint64 sampleCount = 0; // raw samples
    };
    static Notes storedNotes(const QString& server, SqliteConnection& db);

    ServerSeries() = default;
    // The server's slots; its series are read on first need.
    static ServerSeries load(const QString& server, SqliteConnection& db);

    const QString& server() const { return m_server; }
    // The series, or null when the server has none of that name.
    const Entry* find(const QString& metric, SqliteConnection& db);
    // The slots this server owns, ascending.
    QList<IdRange> ranges() const;

    // Inserts the series with the next free id of the server's slots (a new
    // slot when they are full) and returns its id. Without an origin it
    // counts on no day. `lastDay`: the day its first row will have.
    qint64 allocate(const QString& metric, SqliteConnection& db, std::optional<Origin> origin = std::nullopt,
        qint64 day = 0, qint64 lastDay = 0);
    // The same within maxStartedPerDay series of `origin` on the data day
    // `day`, and for the collector's `share` within maxStartedPerClockDay on
    // `today` (UTC day starts, the second by the store's clock): none past
    // them, with one line the first time; lastRefusal() says which. Past the
    // clock's share a start is refused only with `hold`, else just counted.
    std::optional<qint64> start(const QString& metric, qint64 day, qint64 today, Origin origin, SqliteConnection& db,
        ClockShare share = ClockShare::none, bool hold = true, qint64 lastDay = 0);
    Refusal lastRefusal() const { return m_lastRefusal; }
    // How many more series `origin` may start on the data day `day` (at most
    // maxStartedPerDay), and the collector's `share` on `today`.
    qint64 dayRoom(qint64 day, qint64 today, Origin origin, SqliteConnection& db);
    qint64 clockRoom(ClockShare share, qint64 today, SqliteConnection& db);
    // The share is full: says so, once a day.
    void holdBack(ClockShare share, qint64 today, SqliteConnection& db);
    // The series `origin` started on the data day `day` that the history holds.
    qint64 startedOn(qint64 day, Origin origin, SqliteConnection& db);
    // Whether the metric is one of those every sample has.
    static bool isFixed(const QString& metric);

private:
    void added(const QString& metric, const Entry& entry, std::optional<qint64> firstDay, int origin);
    void saveNotes(SqliteConnection& db) const;
    Notes& notesOf(qint64 today, SqliteConnection& db);

    QString m_server;
    // Series looked up so far; an absent value for a name the server lacks.
    QHash<QString, std::optional<Entry>> m_looked;
    QList<qint64> m_slots; // ascending
    std::optional<qint64> m_maxId;
    // Series started per data day, of the days counted: [0] by live polls,
    // [1] by the collector.
    QHash<qint64, std::array<qint64, 2>> m_startedByDay;
    std::optional<Notes> m_notes; // read on first need
    Refusal m_lastRefusal = Refusal::none;
};

// The slots of a server, one index seek each.
QList<IdRange> rangesOf(const QString& server, SqliteConnection& db);

// The id of (server, metric), inserting the series when it is new.
qint64 idOf(const QString& server, const QString& metric, SqliteConnection& db);

} // namespace series

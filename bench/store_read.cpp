// Chart reads and maintenance of the history store on a generated history:
// one server polled every 10 s for 30 days (with 1,000 series of containers
// that are gone) and 499 more for one day. Prints the chart-query
// latency per window next to a bare SQLite scan of the rows the query reads
// (level rows of the server's key ranges, raw snapshot and disk rows): once
// stepping through the rows only, once also reading every column of them.
// Both before and after one full maintenance run; then the time of that run
// and the longest time a concurrent flush waited during it.

#include "StoreBenchSupport.h"

#include "model/JsonCoding.h"
#include "store/HistorySeries.h"
#include "store/RetentionLevels.h"
#include "store/StatsStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <vector>

using namespace storebench;

namespace {

// All times and spans are whole seconds, so bucket starts come out of plain integer division.
constexpr qint64 day = 86400;
constexpr qint64 interval = 10;
int otherServers = 499; // first argument: another number, for a quick run
constexpr int maxPoints = 2000;
constexpr int repetitions = 9;

// One chart range to measure: the label printed and its length in seconds, counted back from now.
struct Window {
    const char* name;
    qint64 seconds;
};
const Window windows[] = { { "1H", 3600 }, { "24H", day }, { "7D", 7 * day }, { "30D", 30 * day } };

// Writes rows straight into the tables on the store's writer connection, bypassing recordSample
// and flush. The long server gets 30 days / 10 s = 259,200 samples and each other server 8,640, so
// 499 others make about 4.57 million in all.
void generate(StatsStore& store, const QUuid& longServer, const QList<QUuid>& others, qint64 now)
{
    store.pool().write([&](SqliteConnection& connection) {
        sqlite3* db = connection.handle();
        // The transaction is opened by hand because it is committed and reopened part-way through
        // the load.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* snapshot = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO snapshots(server_id,ts,cpu_percent,cpu_cores,mem_total_mb,mem_used_mb,mem_available_mb,"
            "mem_percent,load_1,load_5,load_15,uptime,source,docker_running,docker_stopped,custom_json) "
            "VALUES(?,?,?,8,32000,?,?,?,0.4,0.5,0.6,'up 3 days','live',3,0,'[]')",
            -1, &snapshot, nullptr);
        sqlite3_stmt* disk = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO disk_metrics VALUES(?,?,'/','/dev/sda1',500,?,?,?)", -1, &disk, nullptr);
        // A marker names a server and the start of one 300 s bucket. OR IGNORE leaves an existing
        // marker alone instead of failing on it.
        sqlite3_stmt* marker = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO history_dirty VALUES(300,?,?)", -1, &marker, nullptr);
        qint64 rows = 0;
        // The row counter is shared by all servers, so the commit rhythm runs on across them
        // rather than starting again with each.
        auto server = [&](const QUuid& id, qint64 from) {
            // SQLITE_STATIC below makes SQLite keep the pointer without copying, so this array has
            // to stay alive and unchanged until the last step for this server.
            const QByteArray text = json::uuidText(id).toUtf8();
            for (qint64 ts = from; ts < now; ts += interval) {
                // Gives 0.0 to 99.9 in steps of 0.1, and the other figures hang on it. For cpu
                // 34.5, used memory is 12,345 and available 19,655, which add up to the fixed
                // total of 32,000; the disk gets 134.5 used and 365.5 free of 500.
                const double cpu = double((ts * 7 + rows) % 1000) / 10;
                sqlite3_bind_text(snapshot, 1, text.constData(), int(text.size()), SQLITE_STATIC);
                sqlite3_bind_int64(snapshot, 2, ts);
                sqlite3_bind_double(snapshot, 3, cpu);
                sqlite3_bind_double(snapshot, 4, 12000 + cpu * 10);
                sqlite3_bind_double(snapshot, 5, 20000 - cpu * 10);
                sqlite3_bind_double(snapshot, 6, 40 + cpu / 10);
                sqlite3_step(snapshot);
                // A stepped statement must be reset before it takes new bindings; without this the
                // next sample's binds would be refused.
                sqlite3_reset(snapshot);
                sqlite3_bind_text(disk, 1, text.constData(), int(text.size()), SQLITE_STATIC);
                sqlite3_bind_int64(disk, 2, ts);
                sqlite3_bind_double(disk, 3, 100 + cpu);
                sqlite3_bind_double(disk, 4, 400 - cpu);
                sqlite3_bind_double(disk, 5, 20 + cpu / 5);
                sqlite3_step(disk);
                sqlite3_reset(disk);
                // True for one sample per bucket, as timestamps here are multiples of 10: 1200 %
                // 300 = 0 passes and marks bucket 1200, while 1210 to 1490 leave 10 or more and
                // are skipped.
                if (ts % 300 < interval) {
                    sqlite3_bind_text(marker, 1, text.constData(), int(text.size()), SQLITE_STATIC);
                    sqlite3_bind_int64(marker, 2, ts / 300 * 300);
                    sqlite3_step(marker);
                    sqlite3_reset(marker);
                }
                // Counts samples, not table rows: each sample adds a snapshot row, a disk row and
                // sometimes a marker. The statements have been reset by now and stay prepared
                // across the commit.
                if (++rows % 200000 == 0) {
                    sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
                }
            }
        };
        server(longServer, now - 30 * day);
        for (const QUuid& id : others)
            server(id, now - day);
        sqlite3_finalize(snapshot);
        sqlite3_finalize(disk);
        sqlite3_finalize(marker);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        std::printf("generated %lld samples\n", static_cast<long long>(rows));
        std::fflush(stdout);
    });
}

// The fastest of the repetitions: this machine is shared, and the fastest
// run is the one least disturbed by other work.
double fastest(std::vector<double> values)
{
    // Needs at least one value, since an empty vector would have no element to dereference;
    // callers pass one time per repetition.
    return *std::min_element(values.begin(), values.end());
}

// Steps through every row; with `values`, also reads every column of it, as
// any reader of the rows has to.
double stepAll(sqlite3_stmt* q, bool values, qint64& rows)
{
    // Sums what is read, so that the result depends on the reads.
    double sink = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        if (!values) {
            sink += sqlite3_column_double(q, 2);
        } else {
            // The type is asked per value, since SQLite columns can hold different types from row
            // to row. NULL falls to the default case and adds nothing.
            for (int c = 0, n = sqlite3_column_count(q); c < n; ++c) {
                switch (sqlite3_column_type(q, c)) {
                case SQLITE_INTEGER: sink += double(sqlite3_column_int64(q, c)); break;
                case SQLITE_FLOAT: sink += sqlite3_column_double(q, c); break;
                case SQLITE_TEXT: sink += sqlite3_column_bytes(q, c) + (sqlite3_column_text(q, c) ? 0 : 1); break;
                case SQLITE_BLOB: sink += sqlite3_column_bytes(q, c) + (sqlite3_column_blob(q, c) ? 0 : 1); break;
                default: break;
                }
            }
        }
        // Adds to the caller's counter without clearing it, so several scans can share one total.
        ++rows;
    }
    // The statement is used up here: callers prepare a new one for each scan and must not touch it
    // afterwards.
    sqlite3_finalize(q);
    return sink;
}

// Where a chart's rows come from. At a level, the value is the bucket length in seconds, the
// ranges are inclusive series ids of the server, and pending holds inclusive spans of raw time. At
// level 0 both lists stay empty.
struct Source {
    qint64 level = 0; // 0: raw rows
    QList<series::IdRange> ranges;
    QList<std::pair<qint64, qint64>> pending;
};

// The rows a chart query reads, with nothing but SQLite: for a level, the
// server's rows at each bucket start of the window (the level tables are
// keyed by bucket start, then series) and the raw rows not yet rolled up;
// otherwise the raw snapshot and disk rows of the window.
class BareScan {
public:
    // Opens a connection of its own, apart from the store's pool. Read-only mode does not create a
    // file, so the store must have made the database first.
    explicit BareScan(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        // Maps up to 256 MiB of the file and, as a negative cache size counts KiB, gives the page
        // cache about 20 MB.
        sqlite3_exec(m_db, "PRAGMA mmap_size = 268435456; PRAGMA cache_size = -20000", nullptr, nullptr, nullptr);
    }
    // sqlite3_close refuses while statements are open; stepAll has finalized each one by then.
    ~BareScan() { sqlite3_close(m_db); }

    // Returns the wall time of one whole scan, preparing the statements included, and stores the
    // number of rows read in rowsOut.
    double milliseconds(const QUuid& server, qint64 from, qint64 to, const Source& source, bool values, qint64* rowsOut)
    {
        const QByteArray text = json::uuidText(server).toUtf8();
        QElapsedTimer timer;
        timer.start();
        qint64 rows = 0;
        double sink = 0;
        // One read transaction keeps all ranges and raw spans on the same state of the database,
        // even if something is written in between.
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        if (source.level == 0) {
            sink += raw(text, from, to, values, rows);
        } else {
            // The recursive part lists the bucket starts, and each is joined to the rows with that
            // start and a series id in the range. For level 3600, from 7300 and to 15000 it yields
            // 7200, 10800 and 14400. The first WHERE keeps the list empty when the start lies
            // after the end.
            const QByteArray walk = QStringLiteral(
                "WITH RECURSIVE b(ts) AS (SELECT ?1 WHERE ?1<=?3 UNION ALL SELECT ts+?2 FROM b WHERE ts+?2<=?3) "
                "SELECT r.* FROM b JOIN %1 r ON r.ts=b.ts AND r.series_id BETWEEN ?4 AND ?5")
                                        .arg(retention::tableOf(source.level))
                                        .toUtf8();
            for (const series::IdRange& range : source.ranges) {
                sqlite3_stmt* q = nullptr;
                sqlite3_prepare_v2(m_db, walk.constData(), -1, &q, nullptr);
                // Rounds down so that the bucket containing the start of the window is read too.
                sqlite3_bind_int64(q, 1, from / source.level * source.level);
                sqlite3_bind_int64(q, 2, source.level);
                sqlite3_bind_int64(q, 3, to);
                sqlite3_bind_int64(q, 4, range.low);
                sqlite3_bind_int64(q, 5, range.high);
                sink += stepAll(q, values, rows);
            }
            // Raw rows fill in for time the level does not cover yet. The row counter goes on from
            // the level rows.
            for (const auto& [first, last] : source.pending)
                sink += raw(text, first, last, values, rows);
        }
        // Comes after stepAll has finalized the readers, so the read transaction can end here.
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        *rowsOut = rows + (sink < 0 ? 1 : 0);
        return double(timer.nsecsElapsed()) / 1e6;
    }

private:
    // Reads both raw tables for one inclusive time span. An hour of the generated history gives
    // 360 snapshot rows and 360 disk rows, 720 in all.
    double raw(const QByteArray& server, qint64 from, qint64 to, bool values, qint64& rows)
    {
        double sink = 0;
        for (const char* sql : { "SELECT * FROM snapshots WHERE server_id = ? AND ts BETWEEN ? AND ?",
                 "SELECT * FROM disk_metrics WHERE server_id = ? AND ts BETWEEN ? AND ?" }) {
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(m_db, sql, -1, &q, nullptr);
            sqlite3_bind_text(q, 1, server.constData(), int(server.size()), SQLITE_STATIC);
            sqlite3_bind_int64(q, 2, from);
            sqlite3_bind_int64(q, 3, to);
            sink += stepAll(q, values, rows);
        }
        return sink;
    }

    sqlite3* m_db = nullptr;
};

// Asks the store which level it would use for this window, so the bare scan reads from the same
// source as the chart query. No level means raw rows.
Source sourceOf(StatsStore& store, const QUuid& server, qint64 from, qint64 to, qint64 now)
{
    return store.pool().read([&](SqliteConnection& db) {
        Source source;
        source.level = StatsStore::chartLevel(server, from, to, double(now), db).value_or(0);
        if (source.level > 0) {
            const QString id = json::uuidText(server);
            source.ranges = series::rangesOf(id, db);
            // The start is rounded down exactly as in BareScan, so pending spans and level buckets
            // cover the same time.
            source.pending = StatsStore::pendingRawRanges(id, from / source.level * source.level, to, db);
        }
        return source;
    });
}

// The store's query and the two bare scans, taken in turns so that the
// machine's other work weighs on all three alike; the fastest of each.
int measureCharts(StatsStore& store, const QString& path, const QUuid& server, qint64 now, const char* when)
{
    std::printf("\nchart query, %s (fastest of %d, maxPoints %d)\n", when, repetitions, maxPoints);
    std::printf("%-6s %7s %10s %7s %11s %9s %7s %9s %7s\n", "window", "source", "store ms", "points", "rows read",
        "scan ms", "ratio", "read ms", "ratio");
    // Kept open for all windows and repetitions, so later scans can profit from pages already
    // cached.
    BareScan bare(path);
    int largest = 0;
    for (const Window& w : windows) {
        // Worked out outside the timed part and anew on each call, as maintenance may change the
        // level and the pending spans.
        const Source source = sourceOf(store, server, now - w.seconds, now, now);
        std::vector<double> storeTimes, stepTimes, readTimes;
        int points = 0;
        qint64 rows = 0;
        for (int r = 0; r < repetitions; ++r) {
            // The timed span runs until result() returns, which blocks until the query has
            // finished, so any wait before the query starts counts as well.
            QElapsedTimer timer;
            timer.start();
            const auto result = store.aggregatedSnapshots(server, QDateTime::fromSecsSinceEpoch(now - w.seconds, Qt::UTC),
                                         QDateTime::fromSecsSinceEpoch(now, Qt::UTC), maxPoints)
                                    .result();
            storeTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            points = int(result.size());
            // Both scans step through the same rows, so it does not matter which of them leaves
            // its count in rows.
            stepTimes.push_back(bare.milliseconds(server, now - w.seconds, now, source, false, &rows));
            readTimes.push_back(bare.milliseconds(server, now - w.seconds, now, source, true, &rows));
        }
        largest = std::max(largest, points);
        const double storeMs = fastest(storeTimes), stepMs = fastest(stepTimes), readMs = fastest(readTimes);
        const QByteArray sourceName = source.level ? QByteArray::number(source.level) + " s" : QByteArray("raw");
        // The first ratio compares the store with stepping only, the second with reading every
        // column; above 1 the store is slower than the scan.
        std::printf("%-6s %7s %10.2f %7d %11lld %9.2f %7.2f %9.2f %7.2f%s\n", w.name, sourceName.constData(), storeMs,
            points, static_cast<long long>(rows), stepMs, storeMs / stepMs, readMs, storeMs / readMs,
            points > maxPoints ? "  OVER BUDGET" : "");
        std::fflush(stdout);
    }
    return largest;
}

// Containers that came and went: 1,000 series of the server with rows only
// in hourly and daily buckets of long ago.
void addDeadSeries(StatsStore& store, const QUuid& server, qint64 now)
{
    const QString id = json::uuidText(server);
    store.pool().writeTransaction([&](SqliteConnection& db) {
        // Ages run from 60 to 259 days, beyond the longest window of 30 days, so these series add
        // ids to the server but no rows to a chart. For i = 250 the age is 60 + 50 = 110 days.
        for (int i = 0; i < 1000; ++i) {
            const QString key = QStringLiteral("container.gone-%1.cpu").arg(i);
            const qint64 hour = (now - (60 + i % 200) * day) / 3600 * 3600;
            StatsStore::upsertRetainedMetric(RetainedMetric { 3600, hour, key, MetricAggregate { 1, 1, 1, 1 }, std::nullopt },
                id, false, db);
            // The daily row starts at the UTC midnight before the hourly one.
            StatsStore::upsertRetainedMetric(
                RetainedMetric { 86400, hour / 86400 * 86400, key, MetricAggregate { 1, 1, 1, 1 }, std::nullopt }, id, false, db);
        }
    });
}

} // namespace

// Exits with 1 only if some chart returned more points than the budget; the times measured do not
// affect the result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 and is raised to 1, because the poller takes a remainder by
    // the number of other servers.
    if (argc > 1)
        otherServers = std::max(1, std::atoi(argv[1]));
    // Declared before the store, so it is destroyed after it and the folder is removed only once
    // the store is gone.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Tarnel/history.db");
    // Rounded down to a 300 s boundary, so the generated history ends with a full bucket.
    const qint64 now = QDateTime::currentSecsSinceEpoch() / 300 * 300;
    const QUuid longServer = QUuid::createUuid();
    QList<QUuid> others;
    for (int i = 0; i < otherServers; ++i)
        others.append(QUuid::createUuid());

    // VACUUM is kept out of the maintenance run and measured on its own: it
    // holds the writer for its whole duration.
    std::atomic<bool> allowVacuum { false };
    // The callback reads allowVacuum by reference, so the flag must outlive the store. The clock
    // stands still at now, which keeps the windows and ages the same however long the benchmark
    // takes.
    StatsStore store(
        path,
        [&](const QString& folder) -> std::optional<qint64> {
            if (!allowVacuum.load())
                return std::nullopt;
            return StatsStore::volumeAvailableCapacity(folder);
        },
        [now] { return double(now); });
    store.setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    QElapsedTimer timer;
    timer.start();
    addDeadSeries(store, longServer, now);
    generate(store, longServer, others, now);
    std::printf("generation took %.1f s\n", double(timer.elapsed()) / 1000);
    std::fflush(stdout);

    int largest = measureCharts(store, path, longServer, now, "freshly written history, nothing rolled up yet");

    // One full maintenance run while live samples keep arriving.
    std::atomic<bool> running { true };
    std::atomic<qint64> longestFlushNs { 0 };
    std::atomic<int> flushes { 0 };
    // Each round sends 20 samples, to the first 20 other servers or fewer in a small run, and
    // moves the sample time on by one second. Only the flush is timed, not recording the samples.
    auto poll = [&] {
        qint64 ts = now;
        while (running.load()) {
            for (int i = 0; i < 20; ++i)
                store.recordSample(realisticSample(others[i % others.size()], ts));
            ++ts;
            QElapsedTimer wait;
            wait.start();
            store.flush();
            // Load and store are separate steps, which is enough because only one poller runs at a
            // time.
            longestFlushNs = std::max(longestFlushNs.load(), wait.nsecsElapsed());
            ++flushes;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    std::thread poller(poll);
    timer.restart();
    store.runHistoryMaintenance(QDateTime::fromSecsSinceEpoch(now, Qt::UTC)).waitForFinished();
    // Taken before the poller is stopped, so its last flush and sleep are not counted as
    // maintenance.
    const double runSeconds = double(timer.elapsed()) / 1000;
    running = false;
    // The join comes before the figures are read, so the last flush is included in them.
    poller.join();
    std::printf("\n");
    printFigure("one full maintenance run (VACUUM deferred)", runSeconds, "s");
    printFigure("longest flush of 20 live samples during the run", double(longestFlushNs.load()) / 1e6, "ms");
    printFigure("flushes during the run", flushes.load(), "");
    printFigure("write batches of the run", double(store.maintenanceBatches()), "");
    printFigure("longest batch of the run (writer held)", double(store.longestMaintenanceBatch()) / 1e6, "ms");

    // From here the capacity callback gives the volume's real figure.
    allowVacuum = true;
    // Must be set again before the second thread starts, or its loop would end at once. The
    // counters are cleared so they describe the vacuum step alone.
    running = true;
    longestFlushNs = 0;
    flushes = 0;
    std::thread vacuumPoller(poll);
    timer.restart();
    store.runVacuumStep(QStringLiteral("vacuum")).waitForFinished();
    const double vacuumSeconds = double(timer.elapsed()) / 1000;
    running = false;
    vacuumPoller.join();
    printFigure("vacuum step after the run", vacuumSeconds, "s");
    printFigure("longest flush of 20 live samples during the vacuum step", double(longestFlushNs.load()) / 1e6, "ms");

    // Counts payload bytes only, without the space SQLite needs for keys and pages.
    store.pool().read([](SqliteConnection& db) {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT level, count(*), sum(length(payload)) FROM history_components GROUP BY level ORDER BY level"));
        while (q.step()) {
            std::printf("component payloads of level %-6lld %10lld rows %14.1f MB\n", static_cast<long long>(q.int64(0)),
                static_cast<long long>(q.int64(1)), double(q.int64(2)) / 1e6);
        }
    });

    // Uses the same server and the same now as the first measurement, so the two tables can be
    // compared line by line.
    largest = std::max(largest, measureCharts(store, path, longServer, now, "after the maintenance run"));
    std::printf("\nlargest chart result: %d points (budget %d)%s\n", largest, maxPoints,
        largest > maxPoints ? " -- OVER BUDGET" : "");
    return largest > maxPoints ? 1 : 0;
}

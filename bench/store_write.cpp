// Write throughput of the history store: samples per second through
// recordSample and the flush, next to a bare SQLite loop inserting the same
// snapshots rows in one transaction, and the bytes on disk per stored sample.
// Then what one sample costs as the series its server holds grow (none to a
// busy build host's year, 730,000): a maintenance run rolling up three
// samples at a new bucket start, and a collector's samples older than the
// full-detail window, folded into the levels as they are stored.

#include "StoreBenchSupport.h"

#include "model/JsonCoding.h"
#include "store/StatsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>

using namespace storebench;

namespace {

constexpr int serverCount = 500;
constexpr int sampleCount = 100000;
constexpr qint64 pollInterval = 10;

double bareSqliteRate(const QString& path, const QList<QUuid>& servers, qint64 start)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE snapshots (server_id TEXT NOT NULL, ts INTEGER NOT NULL, cpu_percent REAL NOT NULL,"
        " cpu_cores INTEGER NOT NULL, mem_total_mb REAL NOT NULL, mem_used_mb REAL NOT NULL,"
        " mem_available_mb REAL NOT NULL, mem_percent REAL NOT NULL, load_1 REAL, load_5 REAL, load_15 REAL,"
        " uptime TEXT NOT NULL, source TEXT NOT NULL, docker_running INTEGER NOT NULL, docker_stopped INTEGER NOT NULL,"
        " containers_json TEXT, volumes_json TEXT, custom_json TEXT, containers_payload_id INTEGER,"
        " PRIMARY KEY (server_id, ts)) WITHOUT ROWID;",
        nullptr, nullptr, nullptr);
    QList<QByteArray> ids;
    for (const QUuid& id : servers)
        ids.append(json::uuidText(id).toUtf8());
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT OR REPLACE INTO snapshots(server_id,ts,cpu_percent,cpu_cores,mem_total_mb,mem_used_mb,"
        "mem_available_mb,mem_percent,load_1,load_5,load_15,uptime,source,docker_running,docker_stopped,"
        "containers_json,custom_json,containers_payload_id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        -1, &insert, nullptr);
    for (int i = 0; i < sampleCount; ++i) {
        const qint64 ts = start + (i / serverCount) * pollInterval;
        const QByteArray& id = ids[i % serverCount];
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, ts);
        sqlite3_bind_double(insert, 3, 5 + double(ts % 90));
        sqlite3_bind_int64(insert, 4, 8);
        sqlite3_bind_double(insert, 5, 32000);
        sqlite3_bind_double(insert, 6, 12000);
        sqlite3_bind_double(insert, 7, 20000);
        sqlite3_bind_double(insert, 8, 40);
        sqlite3_bind_double(insert, 9, 0.42);
        sqlite3_bind_double(insert, 10, 0.51);
        sqlite3_bind_double(insert, 11, 0.6);
        sqlite3_bind_text(insert, 12, "up 12 days, 3 hours", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 13, "live", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 14, 19);
        sqlite3_bind_int64(insert, 15, 1);
        sqlite3_bind_null(insert, 16);
        sqlite3_bind_text(insert, 17, "[]", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 18, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sqlite3_close(db);
    return sampleCount / seconds;
}

// A store whose server holds `count` series already (as a year of fresh
// containers leaves them), then the cost of three samples two ways.
void sampleCostWithSeries(qint64 count)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Tarnel/history.db");
    const QUuid server = QUuid::createUuid();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 today = now / 86400 * 86400;
    StatsStore store(path);
    store.setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    store.pool().writeTransaction([&](SqliteConnection& db) {
        db.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 WHERE ?>0 UNION ALL SELECT i+1 FROM n WHERE i+1<?) "
                              "INSERT INTO history_series(id,server_id,metric,last_day,first_day,origin) "
                              "SELECT 65536+i, ?, 'container.job-'||i||'.cpu', ?-(1+i/2000)*86400, "
                              "?-(1+i/2000)*86400, 1 FROM n"),
            count, count, json::uuidText(server), today, today);
    });
    // The store's own first run (its folding walks every series once).
    store.runHistoryMaintenance(QDateTime::fromSecsSinceEpoch(now - 3600, Qt::UTC)).waitForFinished();
    // Rounds of live samples in a 5-minute bucket of their own, the first
    // naming 20 containers new to the server, each rolled up by one
    // maintenance run; the median round.
    constexpr int rounds = 7;
    QList<double> runs;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        const qint64 bucket = (now / 300 - rounds + round) * 300;
        for (int i = 0; i < 3; ++i) {
            ServerStats sample = realisticSample(server, bucket + 10 + i * 10);
            for (DockerContainer& c : sample.docker.containers)
                c.name = QStringLiteral("fresh-%1-%2").arg(round).arg(c.name);
            store.recordSample(sample);
        }
        store.flush();
        timer.start();
        store.runHistoryMaintenance(QDateTime::fromSecsSinceEpoch(bucket + 300, Qt::UTC)).waitForFinished();
        runs.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    const double maintenance = runs[rounds / 2];
    // A collector's samples of days ago, each on a day of its own with 20
    // containers new to the server, folded in as they are stored.
    QList<ServerStats> old;
    for (int i = 0; i < 30; ++i) {
        ServerStats sample = realisticSample(server, today - (10 + i) * 86400 + 3600);
        sample.source = StatsSource::daemon;
        for (DockerContainer& c : sample.docker.containers)
            c.name = QStringLiteral("old-%1-%2").arg(i).arg(c.name);
        old.append(sample);
    }
    timer.restart();
    store.saveDaemonSamples(server, old, 0).waitForFinished();
    const double folded = double(timer.nsecsElapsed()) / 1e6 / double(old.size());
    std::printf("%10lld series: maintenance run of 3 samples %8.2f ms (median), collector sample folded at save %7.3f ms\n",
        static_cast<long long>(count), maintenance, folded);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QList<QUuid> servers;
    for (int i = 0; i < serverCount; ++i)
        servers.append(QUuid::createUuid());
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(sampleCount / serverCount) * pollInterval;

    // Samples are built beforehand: the figure is the store's, not the builder's.
    QList<ServerStats> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i)
        samples.append(realisticSample(servers[i % serverCount], start + (i / serverCount) * pollInterval));

    const QString path = dir.path() + QStringLiteral("/Tarnel/history.db");
    double storeRate = 0;
    {
        StatsStore store(path);
        store.setHistoryPolicy(RetentionPolicy {}).waitForFinished();
        QElapsedTimer timer;
        timer.start();
        // One poll round of all servers per flush, as the 250 ms buffer groups them.
        for (int i = 0; i < sampleCount; ++i) {
            store.recordSample(samples[i]);
            if ((i + 1) % serverCount == 0)
                store.flush();
        }
        store.flush();
        storeRate = sampleCount / (double(timer.nsecsElapsed()) / 1e9);
        store.pool().write([](SqliteConnection& db) { db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    }
    const double bareRate = bareSqliteRate(dir.path() + QStringLiteral("/bare.db"), servers, start);
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();

    std::printf("store_write: %d realistic samples (8 cores, 4 disks, 20 containers, 5 volumes) of %d servers\n",
        sampleCount, serverCount);
    printFigure("recordSample + flush (all rows, payloads, markers)", storeRate, "samples/s");
    printFigure("bare SQLite loop, snapshots rows only, one transaction", bareRate, "rows/s");
    printFigure("ratio store / bare", storeRate / bareRate, "");
    printFigure("bytes on disk per stored sample", double(bytes) / sampleCount, "bytes");
    // Each sample holds 65 retained numbers (8 fixed, 3 loads, 4 disks of 4,
    // 19 running containers of 2).
    printFigure("bytes on disk per stored metric value", double(bytes) / sampleCount / 65, "bytes");

    std::printf("store_write: one sample's cost as its server's series grow\n");
    for (const qint64 count : { 0, 10000, 100000, 730000 })
        sampleCostWithSeries(count);
    return 0;
}

/*
 * Builds the data the history store tests feed in and reads back what the store wrote. A test
 * opens a store on a temporary file, makes samples whose figures follow from their timestamp, and
 * hands them to the store's buffer or to ingest, which goes around it. Results come back through
 * the store's own connections or through the sqlite3 shell, a separate process that sees only
 * committed data. The store calls back into its TempStore for time and capacity, so that object
 * must outlive it and stay where it is.
 */
#include "StoreTestSupport.h"

#include "model/JsonCoding.h"
#include "store/RetentionIngestion.h"
#include "store/RetentionLevels.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace storetest {

// The tables of an earlier version (migrations 1 to 4), as it left them.
const char* const earlierVersionScript = R"(
CREATE TABLE store_migrations (identifier TEXT NOT NULL PRIMARY KEY);
INSERT INTO store_migrations VALUES ('v1_initial_schema'), ('v2_deployments'),
    ('v3_drop_redundant_indexes'), ('v4_server_volumes');
CREATE TABLE snapshots (server_id TEXT NOT NULL, ts INTEGER NOT NULL, cpu_percent REAL NOT NULL,
    cpu_cores INTEGER NOT NULL, mem_total_mb REAL NOT NULL, mem_used_mb REAL NOT NULL,
    mem_available_mb REAL NOT NULL, mem_percent REAL NOT NULL, load_1 REAL, load_5 REAL, load_15 REAL,
    uptime TEXT NOT NULL, source TEXT NOT NULL, docker_running INTEGER NOT NULL, docker_stopped INTEGER NOT NULL,
    containers_json TEXT, volumes_json TEXT, custom_json TEXT, PRIMARY KEY (server_id, ts)) WITHOUT ROWID;
CREATE TABLE disk_metrics (server_id TEXT NOT NULL, ts INTEGER NOT NULL, mount_point TEXT NOT NULL,
    filesystem TEXT NOT NULL, total_gb REAL NOT NULL, used_gb REAL NOT NULL, available_gb REAL NOT NULL,
    usage_percent REAL NOT NULL, PRIMARY KEY (server_id, ts, mount_point)) WITHOUT ROWID;
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE deployments (server_id TEXT NOT NULL, ts INTEGER NOT NULL, image_repo TEXT NOT NULL,
    tags_from TEXT NOT NULL, tags_to TEXT NOT NULL, container_names TEXT NOT NULL, source TEXT NOT NULL,
    PRIMARY KEY (server_id, ts, image_repo)) WITHOUT ROWID;
CREATE TABLE server_volumes (server_id TEXT NOT NULL PRIMARY KEY, volumes_json TEXT NOT NULL,
    updated_ts INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO meta VALUES ('schema_version', '4');
INSERT INTO snapshots VALUES ('8E0C2A4B-7D1F-4C59-9B3E-2F6A1D0C5E71', 1700000000, 5, 2, 100, 50, 50, 50,
    0.1, 0.2, 0.3, 'up', 'live', 1, 1,
    '[{"id":"a","name":"web","image":"web:1","status":"Up","state":"running","cpuPercent":0,"memoryUsageMB":0},{"id":"b","name":"old","image":"old:1","status":"Exited","state":"exited","cpuPercent":0,"memoryUsageMB":0}]',
    '[{"name":"v","driver":"local","mountpoint":"/v"}]', '[]');
)";

TempStore::TempStore(double now) : clock(now)
{
    path = dir.path() + QStringLiteral("/Tarnel/history.db");
    reopen();
}

TempStore::~TempStore()
{
    // The store goes first, while the clock, the capacity and the directory it uses still exist.
    store.reset();
}

void TempStore::reopen()
{
    // Without this reset the assignment below would build the new store before destroying the old
    // one. Two stores would then share the file, and the new one would open before the old one had
    // flushed its buffer.
    store.reset();
    // The callback reads the member at each call instead of holding a copy, which lets a test
    // change the capacity of an open store.
    store = std::make_unique<StatsStore>(
        path, [this](const QString&) { return capacity; }, clock.function());
}

QDateTime at(qint64 seconds)
{
    // Fixed to UTC, so that day and bucket edges do not move with the machine's time zone.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

ServerStats sample(const QUuid& server, qint64 ts, int disks, int containers, int volumes)
{
    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = server;
    s.timestamp = at(ts);
    // The CPU figure follows from the second, so a test can work out the value it expects: a
    // timestamp ending in 07 gives 12.5 + 7 = 19.5.
    s.cpu = CPUStats { 12.5 + double(ts % 50), 8 };
    s.memory = MemoryStats { 16000, 8000 + double(ts % 1000), 8000, 50 };
    for (int i = 0; i < disks; ++i) {
        // The mount points must differ, because the disk rows are keyed by server, second and
        // mount point.
        const QString mount = i == 0 ? QStringLiteral("/") : QStringLiteral("/data%1").arg(i);
        // The figures add up: disk 1 has 41 used and 59 available of 100, and 41 percent in use.
        s.disk.append(DiskStats { QStringLiteral("/dev/sda%1").arg(i + 1), mount, 100, 40.0 + i, 60.0 - i, 40.0 + i });
    }
    for (int i = 0; i < containers; ++i) {
        DockerContainer c;
        c.id = QStringLiteral("c%1abcdef0123").arg(i);
        c.name = QStringLiteral("app-%1").arg(i);
        c.image = QStringLiteral("registry.example.com/team/app-%1:1.%2").arg(i).arg(i);
        c.status = QStringLiteral("Up 2 hours");
        c.state = ContainerState::running;
        c.cpuPercent = 1.5 * i;
        c.memoryUsageMB = 100 + i;
        s.docker.containers.append(c);
    }
    for (int i = 0; i < volumes; ++i)
        s.docker.volumes.append(DockerVolume { QStringLiteral("vol%1").arg(i), QStringLiteral("local"),
            QStringLiteral("/var/lib/docker/volumes/vol%1/_data").arg(i) });
    // The totals come from the argument, not from the container states. A test that changes a
    // state afterwards has to change these too if it wants them to agree.
    s.docker.totalRunning = containers;
    s.docker.totalStopped = 0;
    s.uptime = QStringLiteral("up 3 days");
    s.loadAverage = { 0.5, 0.4, 0.3 };
    return s;
}

QString sqliteShell(const QString& path, const QString& script)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), path });
    // A missing shell is recorded as a failure and gives an empty string, since the fatal
    // googletest assertions cannot be used in a function that returns a value.
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "sqlite3 did not start";
        return {};
    }
    process.write(script.toUtf8());
    // The shell leaves at the end of its input. With the channel still open it would wait for
    // more, and the call below would run into its 60 seconds.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

qint64 queryInt(StatsStore& store, const QString& sql)
{
    // A query without a result gives -1, so that it cannot pass for a count of 0.
    return store.pool().read([&](SqliteConnection& db) { return db.queryInt64(sql).value_or(-1); });
}

ServerStats cpuSample(const QUuid& server, qint64 ts, double cpu)
{
    // Memory, uptime and load averages stay as the sample builder sets them.
    ServerStats s = sample(server, ts, 0, 0, 0);
    s.cpu.usagePercent = cpu;
    return s;
}

void ingest(StatsStore& store, const QList<ServerStats>& samples)
{
    store.pool().writeTransaction([&](SqliteConnection& db) {
        RetentionIngestion ingestion;
        for (const ServerStats& s : samples)
            store.ingestSample(s, db, &ingestion);
        // The levels gathered over all the samples are written here, inside the same transaction
        // as the samples, so both are committed together.
        ingestion.flush(db);
    });
}

std::ostream& operator<<(std::ostream& out, const LevelRow& row)
{
    return out << "(" << row.average << ", " << row.low << ", " << row.high << ", " << row.count << ", "
               << row.remote << ")";
}

std::optional<LevelRow> levelRow(StatsStore& store, qint64 level, const QUuid& server, const QString& metric,
    qint64 bucket)
{
    // A table name cannot be bound as a parameter, so it is joined into the text from the level;
    // the server, metric and bucket are bound. A missing row gives nullopt, which a test can tell
    // from a row of zeros.
    return store.pool().read([&](SqliteConnection& db) -> std::optional<LevelRow> {
        SqliteStatement q = db.prepare(QStringLiteral("SELECT r.average, r.low, r.high, r.count, r.remote FROM ")
            + retention::tableOf(level)
            + QStringLiteral(" r JOIN history_series s ON s.id = r.series_id WHERE s.server_id = ? AND s.metric = ? AND r.ts = ?"));
        q.bindAll(json::uuidText(server), metric, bucket);
        if (!q.step())
            return std::nullopt;
        return LevelRow { q.real(0), q.real(1), q.real(2), q.int64(3), q.int64(4) };
    });
}

} // namespace storetest

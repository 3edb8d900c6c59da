#include "store/Migrations.h"

#include "store/RetentionLevels.h"

namespace {

void setSchemaVersion(SqliteConnection& db, const char* version)
{
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES ('schema_version', ?)"),
        QString::fromLatin1(version));
}

void initialSchema(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
CREATE TABLE snapshots (
    server_id TEXT NOT NULL,
    ts INTEGER NOT NULL,
    cpu_percent REAL NOT NULL,
    cpu_cores INTEGER NOT NULL,
    mem_total_mb REAL NOT NULL,
    mem_used_mb REAL NOT NULL,
    mem_available_mb REAL NOT NULL,
    mem_percent REAL NOT NULL,
    load_1 REAL,
    load_5 REAL,
    load_15 REAL,
    uptime TEXT NOT NULL,
    source TEXT NOT NULL,
    docker_running INTEGER NOT NULL,
    docker_stopped INTEGER NOT NULL,
    containers_json TEXT,
    volumes_json TEXT,
    custom_json TEXT,
    PRIMARY KEY (server_id, ts)
) WITHOUT ROWID;
CREATE INDEX idx_snapshots_server_ts ON snapshots(server_id, ts);
CREATE TABLE disk_metrics (
    server_id TEXT NOT NULL,
    ts INTEGER NOT NULL,
    mount_point TEXT NOT NULL,
    filesystem TEXT NOT NULL,
    total_gb REAL NOT NULL,
    used_gb REAL NOT NULL,
    available_gb REAL NOT NULL,
    usage_percent REAL NOT NULL,
    PRIMARY KEY (server_id, ts, mount_point)
) WITHOUT ROWID;
CREATE INDEX idx_disk_server_ts ON disk_metrics(server_id, ts);
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)"));
    setSchemaVersion(db, "1");
}

void deployments(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
CREATE TABLE deployments (
    server_id TEXT NOT NULL,
    ts INTEGER NOT NULL,
    image_repo TEXT NOT NULL,
    tags_from TEXT NOT NULL,
    tags_to TEXT NOT NULL,
    container_names TEXT NOT NULL,
    source TEXT NOT NULL,
    PRIMARY KEY (server_id, ts, image_repo)
) WITHOUT ROWID;
CREATE INDEX idx_deployments_server_ts ON deployments(server_id, ts);
)"));
    setSchemaVersion(db, "2");
}

void dropRedundantIndexes(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
DROP INDEX IF EXISTS idx_snapshots_server_ts;
DROP INDEX IF EXISTS idx_disk_server_ts;
DROP INDEX IF EXISTS idx_deployments_server_ts;
)"));
    setSchemaVersion(db, "3");
}

void serverVolumes(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
CREATE TABLE server_volumes (
    server_id TEXT NOT NULL PRIMARY KEY,
    volumes_json TEXT NOT NULL,
    updated_ts INTEGER NOT NULL
) WITHOUT ROWID;
)"));
    setSchemaVersion(db, "4");
}

void historyRetention(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
ALTER TABLE snapshots ADD COLUMN containers_payload_id INTEGER;
CREATE TABLE snapshot_container_payloads (
    id INTEGER PRIMARY KEY,
    payload BLOB NOT NULL
);
CREATE TRIGGER snapshot_payload_delete AFTER DELETE ON snapshots
BEGIN
    DELETE FROM snapshot_container_payloads WHERE id = OLD.containers_payload_id;
END;
CREATE TRIGGER snapshot_payload_replace BEFORE INSERT ON snapshots
BEGIN
    DELETE FROM snapshot_container_payloads WHERE id =
        (SELECT containers_payload_id FROM snapshots WHERE server_id = NEW.server_id AND ts = NEW.ts);
END;
CREATE TABLE history_series (
    id INTEGER PRIMARY KEY,
    server_id TEXT NOT NULL,
    metric TEXT NOT NULL,
    UNIQUE(server_id, metric)
);
CREATE TABLE history_dirty (
    level INTEGER NOT NULL,
    server_id TEXT NOT NULL,
    ts INTEGER NOT NULL,
    PRIMARY KEY (level, server_id, ts)
) WITHOUT ROWID;
CREATE TABLE history_receipts (
    server_id TEXT NOT NULL,
    day INTEGER NOT NULL,
    bits BLOB NOT NULL,
    PRIMARY KEY (server_id, day)
) WITHOUT ROWID;
CREATE TABLE history_components (
    level INTEGER NOT NULL,
    series_id INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    payload BLOB NOT NULL,
    PRIMARY KEY (level, series_id, ts)
) WITHOUT ROWID;
CREATE TABLE history_backfill (
    server_id TEXT PRIMARY KEY,
    ts INTEGER NOT NULL
) WITHOUT ROWID;
)"));
    for (const QString& table : retention::historyLevelTables()) {
        db.exec(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(R"( (
    series_id INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    average REAL NOT NULL,
    low REAL NOT NULL,
    high REAL NOT NULL,
    count INTEGER NOT NULL CHECK(count > 0),
    remote INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (ts, series_id)
) WITHOUT ROWID;)"));
    }
}

// The second of the other path's record of a deployment that a stored row
// stands for (model/DeploymentMatch.h); NULL while it stands for none.
void deploymentPairs(SqliteConnection& db)
{
    db.exec(QStringLiteral("ALTER TABLE deployments ADD COLUMN paired_ts INTEGER;"));
}

// For a live row, the second of the poll before it, which still saw the old
// tags: the change happened after it (model/DeploymentMatch.h); for a
// daemon row, that of the live record it stands for. NULL otherwise and for
// rows stored before.
void deploymentSpans(SqliteConnection& db)
{
    db.exec(QStringLiteral("ALTER TABLE deployments ADD COLUMN previous_poll_ts INTEGER;"));
}

// The day of data and the origin a series counted on when it started
// (store/HistorySeries.h). A series started before counts on no day: the
// stored counts say which days were full then.
void seriesFirstDays(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
ALTER TABLE history_series ADD COLUMN first_day INTEGER;
ALTER TABLE history_series ADD COLUMN origin INTEGER NOT NULL DEFAULT 0;
)"));
}

// Series found by index seeks, whatever their number: a server's slots and
// newest id (the entries of an index on server_id are ordered by id), one
// day's starts, and the series with rows since a day (folding) or none since
// one (pruning).
void seriesLookups(SqliteConnection& db)
{
    db.exec(QStringLiteral(R"(
CREATE INDEX history_series_server ON history_series(server_id);
CREATE INDEX history_series_starts ON history_series(server_id, first_day, origin);
CREATE INDEX history_series_last_day ON history_series(last_day);
)"));
}

} // namespace

namespace migrations {

QList<Migration> registered(qint64 now)
{
    return {
        { QStringLiteral("v1_initial_schema"), initialSchema },
        { QStringLiteral("v2_deployments"), deployments },
        { QStringLiteral("v3_drop_redundant_indexes"), dropRedundantIndexes },
        { QStringLiteral("v4_server_volumes"), serverVolumes },
        { QStringLiteral("v5_history_retention"), historyRetention },
        { QStringLiteral("v6_history_at_scale"), [now](SqliteConnection& db) { historyAtScale(db, now); } },
        { QStringLiteral("v7_deployment_pairs"), deploymentPairs },
        { QStringLiteral("v8_deployment_spans"), deploymentSpans },
        { QStringLiteral("v9_series_first_days"), seriesFirstDays },
        { QStringLiteral("v10_series_lookups"), seriesLookups },
    };
}

void migrate(SqliteConnection& db, qint64 now)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS store_migrations (identifier TEXT NOT NULL PRIMARY KEY)"));
    for (const Migration& migration : registered(now)) {
        if (db.queryInt64(QStringLiteral("SELECT 1 FROM store_migrations WHERE identifier = ?"), migration.name))
            continue;
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            migration.apply(db);
            db.run(QStringLiteral("INSERT INTO store_migrations(identifier) VALUES (?)"), migration.name);
            db.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            if (db.inTransaction())
                db.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

} // namespace migrations

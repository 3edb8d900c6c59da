// The file, its schema after the five migrations, the connection set-up and
// the migration of a file written by an earlier version.

#include "StoreTestSupport.h"

#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace storetest;

namespace {

// table|column|declared type|not null|primary key position
const char* const expectedColumns = R"(deployments|server_id|TEXT|1|1
deployments|ts|INTEGER|1|2
deployments|image_repo|TEXT|1|3
deployments|tags_from|TEXT|1|0
deployments|tags_to|TEXT|1|0
deployments|container_names|TEXT|1|0
deployments|source|TEXT|1|0
deployments|paired_ts|INTEGER|0|0
deployments|previous_poll_ts|INTEGER|0|0
disk_metrics|server_id|TEXT|1|1
disk_metrics|ts|INTEGER|1|2
disk_metrics|mount_point|TEXT|1|3
disk_metrics|filesystem|TEXT|1|0
disk_metrics|total_gb|REAL|1|0
disk_metrics|used_gb|REAL|1|0
disk_metrics|available_gb|REAL|1|0
disk_metrics|usage_percent|REAL|1|0
history_5m|series_id|INTEGER|1|2
history_5m|ts|INTEGER|1|1
history_5m|average|REAL|1|0
history_5m|low|REAL|1|0
history_5m|high|REAL|1|0
history_5m|count|INTEGER|1|0
history_5m|remote|INTEGER|1|0
history_backfill|server_id|TEXT|1|1
history_backfill|ts|INTEGER|1|0
history_components|level|INTEGER|1|1
history_components|series_id|INTEGER|1|2
history_components|ts|INTEGER|1|3
history_components|payload|BLOB|1|0
history_daily|series_id|INTEGER|1|2
history_daily|ts|INTEGER|1|1
history_daily|average|REAL|1|0
history_daily|low|REAL|1|0
history_daily|high|REAL|1|0
history_daily|count|INTEGER|1|0
history_daily|remote|INTEGER|1|0
history_dirty|level|INTEGER|1|1
history_dirty|server_id|TEXT|1|2
history_dirty|ts|INTEGER|1|3
history_hourly|series_id|INTEGER|1|2
history_hourly|ts|INTEGER|1|1
history_hourly|average|REAL|1|0
history_hourly|low|REAL|1|0
history_hourly|high|REAL|1|0
history_hourly|count|INTEGER|1|0
history_hourly|remote|INTEGER|1|0
history_receipts|server_id|TEXT|1|1
history_receipts|day|INTEGER|1|2
history_receipts|bits|BLOB|1|0
history_series|id|INTEGER|0|1
history_series|server_id|TEXT|1|0
history_series|metric|TEXT|1|0
history_series|last_day|INTEGER|1|0
history_series|first_day|INTEGER|0|0
history_series|origin|INTEGER|1|0
meta|key|TEXT|0|1
meta|value|TEXT|1|0
server_volumes|server_id|TEXT|1|1
server_volumes|volumes_json|TEXT|1|0
server_volumes|updated_ts|INTEGER|1|0
snapshot_container_payloads|id|INTEGER|0|1
snapshot_container_payloads|payload|BLOB|1|0
snapshots|server_id|TEXT|1|1
snapshots|ts|INTEGER|1|2
snapshots|cpu_percent|REAL|1|0
snapshots|cpu_cores|INTEGER|1|0
snapshots|mem_total_mb|REAL|1|0
snapshots|mem_used_mb|REAL|1|0
snapshots|mem_available_mb|REAL|1|0
snapshots|mem_percent|REAL|1|0
snapshots|load_1|REAL|0|0
snapshots|load_5|REAL|0|0
snapshots|load_15|REAL|0|0
snapshots|uptime|TEXT|1|0
snapshots|source|TEXT|1|0
snapshots|docker_running|INTEGER|1|0
snapshots|docker_stopped|INTEGER|1|0
snapshots|containers_json|TEXT|0|0
snapshots|volumes_json|TEXT|0|0
snapshots|custom_json|TEXT|0|0
snapshots|containers_payload_id|INTEGER|0|0
)";


// Gives 0 when stat fails. No mode expected here is 0, so a missing file shows up as a failed
// comparison.
mode_t fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits: a regular file of mode 0100600 gives 0600, and folders
    // can be compared the same way.
    return info.st_mode & 0777;
}

} // namespace

TEST(HistoryDatabase, NewFileGetsTheWholeSchemaPrivately)
{
    TempStore t;
    EXPECT_TRUE(QFileInfo::exists(t.path));
    // The store stays open through the mode checks, because SQLite normally deletes the -wal and
    // -shm files when the last connection closes.
    t.store->recordSample(sample(QUuid::createUuid(), baseDay));
    t.store->flush();
    for (const QString& file : { t.path, t.path + "-wal", t.path + "-shm" }) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(fileMode(file), 0600u) << file.toStdString();
    }

    // One line for each column, sorted by table and then by column position, as in
    // expectedColumns, so an added, moved or retyped column fails. Defaults and CHECKs are not in
    // this list; the schema text is searched for them further down.
    const QString columns = sqliteShell(t.path,
        "SELECT m.name || '|' || p.name || '|' || p.type || '|' || p.\"notnull\" || '|' || p.pk "
        "FROM sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name <> 'store_migrations' ORDER BY m.name, p.cid;\n");
    EXPECT_EQ(columns.toStdString(), expectedColumns);

    const QString schema = sqliteShell(t.path, ".schema\n");
    for (const char* table : { "snapshots", "disk_metrics", "deployments", "server_volumes", "history_dirty",
             "history_receipts", "history_components", "history_backfill", "history_5m", "history_hourly",
             "history_daily" }) {
        // [^;]* keeps the match inside one statement. Without that limit, a table lacking WITHOUT
        // ROWID could match through to the clause of a later table.
        const QRegularExpression withoutRowid(
            QStringLiteral("CREATE TABLE %1 \\([^;]*\\) WITHOUT ROWID;").arg(QLatin1String(table)));
        EXPECT_TRUE(withoutRowid.match(schema).hasMatch()) << table;
    }
    for (const char* table : { "meta", "snapshot_container_payloads", "history_series" }) {
        const QRegularExpression rowid(QStringLiteral("CREATE TABLE %1 \\([^;]*\\);").arg(QLatin1String(table)));
        const auto match = rowid.match(schema);
        ASSERT_TRUE(match.hasMatch()) << table;
        EXPECT_FALSE(match.captured(0).contains("WITHOUT ROWID")) << table;
    }
    EXPECT_TRUE(schema.contains("UNIQUE(server_id, metric)"));
    EXPECT_TRUE(schema.contains("CHECK(count > 0)"));
    EXPECT_TRUE(schema.contains("remote INTEGER NOT NULL DEFAULT 0"));
    // Replacing needs a trigger besides the delete one: SQLite fires delete triggers for rows
    // removed by REPLACE only while recursive_triggers is on.
    EXPECT_TRUE(schema.contains("CREATE TRIGGER snapshot_payload_delete AFTER DELETE ON snapshots"));
    EXPECT_TRUE(schema.contains("CREATE TRIGGER snapshot_payload_replace BEFORE INSERT ON snapshots"));
    // Besides the keys, only the indexes that find series without reading
    // them all.
    EXPECT_EQ(schema.count("CREATE INDEX"), 3);
    // The indexes SQLite makes for keys and UNIQUE have no CREATE INDEX text, so the count above
    // leaves them out. Matching the full statements also pins the column order.
    EXPECT_TRUE(schema.contains("CREATE INDEX history_series_last_day ON history_series(last_day);"));
    EXPECT_TRUE(schema.contains("CREATE INDEX history_series_server ON history_series(server_id);"));
    EXPECT_TRUE(schema.contains("CREATE INDEX history_series_starts ON history_series(server_id, first_day, origin);"));

    // WAL mode is stored in the file, so a separate shell sees it. The schema_version value is not
    // the number of migrations: it is also 4 in the upgrade test below, where ten identifiers are
    // recorded.
    EXPECT_EQ(sqliteShell(t.path, "PRAGMA journal_mode;\nSELECT value FROM meta WHERE key = 'schema_version';\n"),
        "wal\n4\n");
}

TEST(HistoryDatabase, EveryConnectionIsPreparedTheSameWay)
{
    TempStore t;
    const auto values = t.store->pool().read([](SqliteConnection& db) {
        QStringList out;
        for (const char* pragma : { "journal_mode", "synchronous", "foreign_keys", "temp_store", "mmap_size",
                 "cache_size" })
            out << *db.queryText(QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma)));
        return out;
    });
    // In SQLite's terms: synchronous NORMAL, temporary tables in memory, a 256 MiB memory map (256
    // * 1024 * 1024 = 268435456) and, because a negative cache size counts KiB, a cache of 20000
    // KiB. Foreign keys are off, so removing dependent rows is left to triggers.
    EXPECT_EQ(values, QStringList({ "wal", "1", "0", "2", "268435456", "-20000" }));
}

TEST(HistoryDatabase, EarlierVersionGetsOnlyTheMissingMigrations)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Tarnel/history.db";
    QDir().mkpath(dir.path() + "/Tarnel");
    sqliteShell(path, earlierVersionScript);

    ManualClock testClock { double(baseDay) };
    {
        StatsStore store(path, StatsStore::volumeAvailableCapacity, testClock.function());
    }
    // count(containers_payload_id) skips NULL, so 1|0 means the old snapshot is still there but
    // points to no payload row. The 8 are the history_ tables of expectedColumns. The shell runs
    // after the inner scope has closed the store.
    EXPECT_EQ(sqliteShell(path,
                  "SELECT value FROM meta WHERE key = 'schema_version';\n"
                  "SELECT count(*) FROM pragma_table_info('snapshots');\n"
                  "SELECT name FROM pragma_table_info('snapshots') ORDER BY cid DESC LIMIT 1;\n"
                  "SELECT count(*), count(containers_payload_id) FROM snapshots;\n"
                  "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'history_%';\n"
                  "SELECT group_concat(identifier, ',') FROM store_migrations;\n"),
        "4\n19\ncontainers_payload_id\n1|0\n8\n"
        "v1_initial_schema,v2_deployments,v3_drop_redundant_indexes,v4_server_volumes,v5_history_retention,"
        "v6_history_at_scale,v7_deployment_pairs,v8_deployment_spans,v9_series_first_days,v10_series_lookups\n");
    EXPECT_EQ(fileMode(path), 0600u);

    // A current file: nothing applied again, nothing changed.
    const QString before = sqliteShell(path, ".dump\n");
    {
        StatsStore store(path, StatsStore::volumeAvailableCapacity, testClock.function());
    }
    // The dump holds the schema and all rows, store_migrations included, so a migration applied or
    // recorded twice would show.
    EXPECT_EQ(sqliteShell(path, ".dump\n"), before);
}

TEST(HistoryDatabase, ItsFolderIsCreatedPrivateUnderAnOpenUmask)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/share/Tarnel";
    // With umask 0 nothing is masked out, so private modes can only come from the store itself.
    // The umask belongs to the whole process and is put back before the checks.
    const mode_t previous = ::umask(0);
    {
        StatsStore store(folder + "/history.db");
    }
    ::umask(previous);
    EXPECT_EQ(fileMode(dir.path() + "/share"), 0700u);
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(folder + "/history.db"), 0600u);
    EXPECT_EQ(StatsStore::defaultPath().section('/', -2), "Tarnel/history.db");
}

TEST(HistoryDatabase, FileThatIsNotADatabaseFailsToOpen)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/history.db";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A SQLite file starts with a fixed header text, which these bytes lack. An empty file would
    // not do, because SQLite takes it for a new database.
    file.write(QByteArray(8192, 'x'));
    file.close();
    // SQLite does not read the file on opening, so the error comes only with a later statement;
    // the constructor has to get that far and pass the failure on as a StoreError.
    EXPECT_THROW(StatsStore store(path), StoreError);
}

TEST(HistoryDatabase, PayloadRowsNeverOutliveTheirSnapshot)
{
    TempStore t;
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    const QUuid server = QUuid::createUuid();
    t.store->recordSample(sample(server, baseDay + 86400 * 2 - 60));
    t.store->flush();
    t.store->recordSample(sample(server, baseDay + 86400 * 2 - 60)); // replaces the row
    t.store->flush();
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshot_container_payloads"), 1);
    // The count alone would also pass if the old payload had stayed and the new one were lost. The
    // join shows that the remaining row is the one the snapshot points to.
    EXPECT_EQ(queryInt(*t.store,
                  "SELECT count(*) FROM snapshots s JOIN snapshot_container_payloads p ON p.id = s.containers_payload_id"),
        1);
    // Plain SQL goes around the store's own code, which leaves the trigger as the only thing that
    // can remove the payload.
    t.store->pool().writeTransaction([](SqliteConnection& db) { db.exec("DELETE FROM snapshots"); });
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM snapshot_container_payloads"), 0);
}

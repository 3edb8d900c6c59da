// Compaction decisions and the one-time repair of rows written by earlier
// versions.

#include "StoreTestSupport.h"

#include "store/StoreError.h"

#include <gtest/gtest.h>

using namespace storetest;

namespace {

// The capture takes the whole standard output of the process, so lines printed by background
// threads count too. The work must wait for any future it starts, since a line printed after it
// returns would miss the string. googletest allows one stdout capture at a time, so these calls
// cannot be nested.
std::string captured(const std::function<void()>& work)
{
    testing::internal::CaptureStdout();
    work();
    return testing::internal::GetCapturedStdout();
}

} // namespace

// Pins the limits from both sides without a database. A freelist counts only when it is at least a
// tenth of the pages and at least 50 MiB, and a rewrite needs free space of twice the file size.
TEST(StorageMaintenance, VacuumDecisionTable)
{
    using Reason = StatsStore::VacuumReason;
    struct Case {
        const char* name;
        // Filled in the order free pages, all pages, page size, then two flags of the historical
        // repair, the second of which stands for a verified one.
        StatsStore::StoragePageStats stats;
        Reason reason;
    };
    // 20000 of 200001 pages is over 78 MiB but falls just short of a tenth. 12800 pages of 4096
    // bytes are exactly 52428800 bytes, or 50 MiB. 12799 of 127990 is still a tenth, so that row
    // fails on size alone. The last row shows that a file without pages gives no reason even with
    // both repair flags set.
    const Case cases[] = {
        { "20000 of 200000 pages free", { 20000, 200000, 4096, false, false }, Reason::retentionFreelist },
        { "20000 of 200001", { 20000, 200001, 4096, false, false }, Reason::none },
        { "exactly 50 MiB, a tenth", { 12800, 128000, 4096, false, false }, Reason::retentionFreelist },
        { "one page under 50 MiB", { 12799, 127990, 4096, false, false }, Reason::none },
        { "a few pruned pages", { 50, 1000, 4096, false, false }, Reason::none },
        { "historical repair done", { 0, 1000, 4096, true, true }, Reason::historicalRepair },
        { "repair pending, not verified", { 0, 1000, 4096, true, false }, Reason::none },
        { "empty file", { 0, 0, 4096, true, true }, Reason::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatsStore::vacuumReason(c.stats), c.reason) << c.name;

    struct Room {
        std::optional<qint64> free;
        qint64 size;
        bool enough;
    };
    // Twice 1000 is 2000, so 1999 is refused. An unknown capacity counts as no room.
    for (const Room& r : { Room { 2000, 1000, true }, Room { 1999, 1000, false }, Room { 1000, 1000, false },
             Room { std::nullopt, 1000, false } })
        EXPECT_EQ(StatsStore::hasRoomForVacuum(r.free, r.size), r.enough) << r.size;
}

// Offers the same freelist three capacities in turn: too small, unknown and ample. The first two
// must leave the pages alone, or the last would have nothing to reclaim.
TEST(StorageMaintenance, VacuumRunsOnlyWithRoomAndFreePages)
{
    TempStore t;
    // About 60 MiB of pages, then freed.
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("CREATE TABLE filler (b BLOB)");
        // Each blob takes about 256 pages of 4096 bytes, so 60 of them leave some 15360 free pages
        // once the table is dropped, above the 12800 that make 50 MiB.
        for (int i = 0; i < 60; ++i)
            db.run("INSERT INTO filler VALUES (zeroblob(1048576))");
    });
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("DROP TABLE filler");
        db.exec("INSERT OR REPLACE INTO meta VALUES ('history_vacuum_pending', '1')");
    });
    auto freePages = [&] { return queryInt(*t.store, "PRAGMA freelist_count"); };
    ASSERT_GT(freePages(), 12800);

    // The store asks for the capacity through a callback that reads this member, so a new value
    // counts without reopening. 10 MiB is far below twice the file's 60 MiB or so.
    t.capacity = qint64(10) << 20;
    EXPECT_NE(captured([&] { t.store->runVacuumStep("vacuum").waitForFinished(); })
                  .find("StatsStore maintenance: deferred VACUUM — insufficient or unknown free capacity for "),
        std::string::npos);
    t.capacity = std::nullopt;
    EXPECT_NE(captured([&] { t.store->vacuumIfNeeded(true).waitForFinished(); }).find("insufficient or unknown"),
        std::string::npos);
    EXPECT_GT(freePages(), 12800);

    t.capacity = qint64(1) << 40;
    const std::string out = captured([&] { t.store->vacuumIfNeeded(true).waitForFinished(); });
    EXPECT_NE(out.find("StatsStore maintenance: VACUUM — retention freelist, "), std::string::npos) << out;
    EXPECT_EQ(freePages(), 0);
    // A finished rewrite also clears the flag, which would otherwise stay set with no pages left
    // to hand back.
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'history_vacuum_pending'"), 0);

    // The pending flag with a small freelist: nothing happens.
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("INSERT OR REPLACE INTO meta VALUES ('history_vacuum_pending', '1')");
    });
    // The flag alone is no reason to rewrite, and a step with nothing to do prints nothing.
    EXPECT_EQ(captured([&] { t.store->vacuumIfNeeded(true).waitForFinished(); }), "");
}

TEST(StorageMaintenance, HistoricalRepairOfAnEarlierVersion)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Tarnel/history.db";
    // The shell creates the database file but not the directory above it.
    QDir().mkpath(dir.path() + "/Tarnel");
    sqliteShell(path, earlierVersionScript);
    // More rows of the earlier kind, across more than one repair batch.
    sqliteShell(path, R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000)
INSERT INTO snapshots SELECT 'A0000000-0000-4000-8000-000000000001', i, 1, 1, 1, 1, 1, 1, NULL, NULL, NULL, 'up', 'live', 0, 0,
    '[{"name":"x","state":"dead"},{"name":"y","state":"stopped"}]', NULL, '[]' FROM n;
INSERT INTO snapshots VALUES ('B0000000-0000-4000-8000-000000000002', 5, 1, 1, 1, 1, 1, 1, NULL, NULL, NULL, 'up', 'live', 0, 0,
    '[1,"a",{"name":"n"},{"name":"r","state":"running"},{"name":"e","state":"exited"}]', NULL, '[]');
INSERT INTO snapshots VALUES ('B0000000-0000-4000-8000-000000000002', 6, 1, 1, 1, 1, 1, 1, NULL, NULL, NULL, 'up', 'live', 0, 0,
    NULL, NULL, '[]');
)");
    // Declared before the store, because the store holds a function that reads this clock and so
    // must be destroyed first.
    ManualClock clock { double(baseDay) };
    StatsStore store(path, [](const QString&) { return std::optional<qint64>(qint64(1) << 40); }, clock.function());

    const std::string out = captured([&] { store.runHistoricalRepairStep("repair historical storage").waitForFinished(); });
    EXPECT_NE(out.find("StatsStore maintenance: historical storage cleanup verified"), std::string::npos) << out;
    // The A rows held only dead and stopped containers, so their column becomes NULL, not an empty
    // array. In the B row only the exited entry goes; the number, the string and the object
    // without a state stay as they were. The script's own row drops from two containers to one,
    // web, and loses its volumes.
    EXPECT_EQ(sqliteShell(path,
                  "SELECT count(*) FROM snapshots WHERE volumes_json IS NOT NULL;\n"
                  "SELECT count(*) FROM snapshots WHERE containers_json IS NOT NULL AND server_id LIKE 'A%';\n"
                  "SELECT containers_json FROM snapshots WHERE server_id = 'B0000000-0000-4000-8000-000000000002' AND ts = 5;\n"
                  "SELECT json_array_length(containers_json), containers_json ->> '$[0].name' FROM snapshots WHERE ts = 1700000000;\n"
                  "SELECT key || '=' || value FROM meta WHERE key LIKE 'historical%' ORDER BY key;\n"),
        "0\n0\n"
        "[1,\"a\",{\"name\":\"n\"},{\"name\":\"r\",\"state\":\"running\"}]\n"
        "1|web\n"
        "historical_storage_cleanup_v2=1\nhistorical_storage_cleanup_v2_vacuum_pending=1\n");

    // The file is only a few megabytes, so its freelist cannot reach 50 MiB. The verified repair
    // alone makes this rewrite due.
    const std::string vacuum = captured([&] { store.runVacuumStep("vacuum").waitForFinished(); });
    EXPECT_NE(vacuum.find("StatsStore maintenance: VACUUM — historical repair, "), std::string::npos) << vacuum;
    EXPECT_EQ(sqliteShell(path, "SELECT count(*) FROM meta WHERE key LIKE '%vacuum_pending';\n"), "0\n");

    // Done once: the next start reads the flag and writes nothing.
    EXPECT_EQ(captured([&] { store.runHistoricalRepairStep("repair historical storage").waitForFinished(); }), "");
    EXPECT_EQ(captured([&] { store.runVacuumStep("vacuum").waitForFinished(); }), "");
}

TEST(StorageMaintenance, RepairVerificationFailsOnTextThatIsNoArray)
{
    TempStore t;
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("INSERT INTO snapshots(server_id, ts, cpu_percent, cpu_cores, mem_total_mb, mem_used_mb, mem_available_mb, "
                "mem_percent, uptime, source, docker_running, docker_stopped, containers_json) "
                "VALUES ('C0000000-0000-4000-8000-000000000003', 1, 1, 1, 1, 1, 1, 1, 'up', 'live', 0, 0, '{broken')");
    });
    // Waiting on the future rethrows the error, while the step below turns the same error into a
    // log line. That the step fails again shows that the first failure did not mark the repair as
    // done.
    EXPECT_THROW(t.store->repairHistoricalStorage().waitForFinished(), HistoricalCleanupError);
    const std::string out = captured([&] { t.store->runHistoricalRepairStep("repair historical storage").waitForFinished(); });
    EXPECT_NE(out.find("StatsStore maintenance: repair historical storage failed — verificationFailed"), std::string::npos) << out;
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'historical_storage_cleanup_v2'"), 0);
}

// The freed pages come to about 16 MiB, under the 50 MiB a full rewrite asks for, so the file has
// to shrink by incremental vacuum.
TEST(StorageMaintenance, PagesFreedByPruningGoBackInBatchesWhileTheFlagIsSet)
{
    TempStore t;
    // A new file hands pages back without a full rewrite.
    EXPECT_EQ(queryInt(*t.store, "PRAGMA auto_vacuum"), 2);
    t.store->setHistoryPolicy(RetentionPolicy {}).waitForFinished();
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("CREATE TABLE filler (b BLOB)");
        for (int i = 0; i < 16; ++i)
            db.run("INSERT INTO filler VALUES (zeroblob(1048576))");
    });
    // In incremental mode, auto_vacuum 2, dropping the table only moves its 4096 or so pages to
    // the freelist. The file keeps its size until an incremental vacuum is asked for.
    t.store->pool().writeTransaction([](SqliteConnection& db) { db.exec("DROP TABLE filler"); });
    auto freePages = [&] { return queryInt(*t.store, "PRAGMA freelist_count"); };
    auto filePages = [&] { return queryInt(*t.store, "PRAGMA page_count"); };
    ASSERT_GT(freePages(), 4000);

    // Pages freed by something else than pruning wait for the start-up step.
    t.store->runHistoryMaintenance(at(baseDay + 86400)).waitForFinished();
    EXPECT_GT(freePages(), 4000);

    // Pruning set the flag: the run hands them back, a batch at a time, and
    // clears it.
    t.store->pool().writeTransaction([](SqliteConnection& db) {
        db.exec("INSERT OR REPLACE INTO meta VALUES ('history_vacuum_pending', '1')");
    });
    const qint64 pagesBefore = filePages();
    const qint64 batchesBefore = t.store->maintenanceBatches();
    t.store->runHistoryMaintenance(at(baseDay + 86400)).waitForFinished();
    EXPECT_EQ(freePages(), 0);
    // An empty freelist could also mean that the pages were used again; the lower page count shows
    // that the file itself got shorter.
    EXPECT_LT(filePages(), pagesBefore - 4000);
    // At least four batches, so the pages did not all go back in one step.
    EXPECT_GT(t.store->maintenanceBatches() - batchesBefore, 3);
    EXPECT_EQ(queryInt(*t.store, "SELECT count(*) FROM meta WHERE key = 'history_vacuum_pending'"), 0);
}

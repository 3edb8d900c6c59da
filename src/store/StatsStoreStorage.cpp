/*
 * Keeps the database file small. A one-time repair walks the old snapshots in batches, strips
 * stopped containers and per-row volumes, and verifies the result; free pages are then given back
 * by a full VACUUM or in short incremental batches. The steps communicate through flags in the
 * meta table, which survive a restart: the repair marks a VACUUM as pending, verification marks
 * the cleanup as done, and the historical VACUUM needs both. The methods ending in Now block their
 * caller, while those returning a future run them on m_tasks.
 */
#include "store/StatsStore.h"

#include "store/BatchBudget.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

constexpr qint64 worthwhileFreeBytes = 52428800; // 50 MiB
constexpr int repairBatchKeys = 20000;
// Free pages are handed back once they are worth it, in short batches.
constexpr qint64 worthwhileReturnedBytes = 4 << 20;
// Kept small because the time budget is checked only between steps. With 4096-byte pages a step
// moves at most 128 KiB.
constexpr int returnedPagesPerStep = 32;

// Gives a JSON array for any column content, so json_each does not fail on a bad row. The two
// tests are nested because json_type raises an error on malformed text and must not run before
// json_valid has passed. NULL, malformed text and non-array values all become '[]'.
const QString containerArray = QStringLiteral(
    "CASE WHEN json_valid(containers_json) THEN\n"
    "    CASE WHEN json_type(containers_json) = 'array' THEN containers_json ELSE '[]' END\n"
    "ELSE '[]' END");
// Yields 1 for a stopped container and 0 for anything else. An object without a state makes the IN
// test NULL, which COALESCE turns into 0, so such an entry is kept.
const QString stoppedEntry = QStringLiteral(
    "CASE WHEN entry.type = 'object' THEN\n"
    "    COALESCE(json_extract(entry.value, '$.state') IN ('exited', 'stopped', 'dead'), 0)\n"
    "ELSE 0 END");
// Refers to containers_json of the row being examined, so it can only be used in a statement over
// snapshots. It is joined from the two strings above, which must stay defined before it, since
// constants at this level are initialised in order of definition.
const QString holdsStopped = QStringLiteral("EXISTS (SELECT 1 FROM json_each(") + containerArray
    + QStringLiteral(") AS entry\n        WHERE ") + stoppedEntry + QStringLiteral(")");
const QString needsCleanup = QStringLiteral("volumes_json IS NOT NULL OR (") + holdsStopped + QStringLiteral(")");

// The repair is skipped once this key holds "1". Changing the key's text makes the whole repair
// run again.
const QString historicalCleanupKey = QStringLiteral("historical_storage_cleanup_v2");
const QString historicalVacuumKey = QStringLiteral("historical_storage_cleanup_v2_vacuum_pending");

bool metaFlag(SqliteConnection& db, const QString& key)
{
    return db.queryText(QStringLiteral("SELECT value FROM meta WHERE key = ?"), key) == QStringLiteral("1");
}

} // namespace

// The historical repair comes first and ignores the amount of free space, but waits until the
// cleanup is verified. Otherwise free pages must reach both 50 MiB and a tenth of the file: with
// 4096-byte pages that is 12800 free pages in a file of at most 128000.
StatsStore::VacuumReason StatsStore::vacuumReason(const StoragePageStats& stats)
{
    if (stats.pageCount <= 0)
        return VacuumReason::none;
    if (stats.historicalVacuumPending && stats.historicalCleanupDone)
        return VacuumReason::historicalRepair;
    // Pruning frees a few pages on nearly every pass; rewriting the whole file
    // for them would cost far more than it saves.
    if (stats.freelistCount * stats.pageSize >= worthwhileFreeBytes && stats.freelistCount * 10 >= stats.pageCount)
        return VacuumReason::retentionFreelist;
    return VacuumReason::none;
}

// Free space must be at least twice the file size, so a file of 100 MB needs 200 MB. An unknown
// capacity counts as no room. Halving the free space avoids the overflow that doubling the file
// size could cause.
bool StatsStore::hasRoomForVacuum(std::optional<qint64> freeBytes, qint64 fileBytes)
{
    // VACUUM writes a full copy of the file beside it (and its journal).
    return freeBytes && *freeBytes / 2 >= fileBytes;
}

bool StatsStore::isVacuumPending(SqliteConnection& db)
{
    return db.queryText(QStringLiteral("SELECT value FROM meta WHERE key='history_vacuum_pending'")) == QStringLiteral("1");
}

StatsStore::StoragePageStats StatsStore::storagePageStats(SqliteConnection& db)
{
    StoragePageStats stats;
    // A missing page count reads as 0, which makes vacuumReason answer none, so unreadable figures
    // do not start a rewrite.
    stats.freelistCount = db.queryInt64(QStringLiteral("PRAGMA freelist_count;")).value_or(0);
    stats.pageCount = db.queryInt64(QStringLiteral("PRAGMA page_count;")).value_or(0);
    stats.pageSize = db.queryInt64(QStringLiteral("PRAGMA page_size;")).value_or(4096);
    stats.historicalVacuumPending = metaFlag(db, historicalVacuumKey);
    stats.historicalCleanupDone = metaFlag(db, historicalCleanupKey);
    return stats;
}

void StatsStore::runVacuum(bool historical, SqliteConnection& db)
{
    // SQLite refuses VACUUM inside a transaction, so callers must not open one around this. The
    // flags are removed only afterwards: if VACUUM throws, they remain and a later pass tries
    // again.
    db.exec(QStringLiteral("VACUUM;"));
    db.run(QStringLiteral("DELETE FROM meta WHERE key='history_vacuum_pending'"));
    if (historical)
        db.run(QStringLiteral("DELETE FROM meta WHERE key = ?"), historicalVacuumKey);
}

std::optional<QString> StatsStore::loadHistoricalCleanupFlag(SqliteConnection& db)
{
    return db.queryText(QStringLiteral("SELECT value FROM meta WHERE key = ?"), historicalCleanupKey);
}

// Repairs the next 20000 keys after the given one, which is itself excluded, and returns the last
// key covered as the next starting point. nullopt means no keys are left. It counts keys visited
// rather than rows changed, so a stretch that needs no repair still moves the position on.
std::optional<std::pair<QString, qint64>> StatsStore::repairSnapshotBatch(const std::pair<QString, qint64>& after,
    SqliteConnection& db)
{
    // The inner query takes the next keys in order and the outer one picks the largest of them.
    // With 45000 rows the batches end at rows 20000, 40000 and 45000, and the fourth call finds
    // nothing.
    SqliteStatement last = db.prepare(QStringLiteral(
        "SELECT server_id, ts FROM (\n"
        "    SELECT server_id, ts FROM snapshots\n"
        "    WHERE (server_id, ts) > (?, ?)\n"
        "    ORDER BY server_id, ts LIMIT %1\n"
        ") ORDER BY server_id DESC, ts DESC LIMIT 1;")
                                          .arg(repairBatchKeys));
    last.bindAll(after.first, after.second);
    if (!last.step())
        return std::nullopt;
    const std::pair<QString, qint64> end { last.text(0), last.int64(1) };
    // Drops volumes_json and rebuilds the container array without its stopped entries. The ->
    // operator returns each kept entry as JSON, so json_group_array nests it as an object and not
    // as quoted text. One running and one exited container leave an array of one; if only exited
    // ones were present, NULLIF turns the resulting '[]' into NULL.
    db.run(QStringLiteral("UPDATE snapshots SET volumes_json = NULL,\n"
                          "    containers_json = CASE WHEN ")
            + holdsStopped
            + QStringLiteral(" THEN\n"
                             "        NULLIF((SELECT json_group_array(containers_json -> entry.fullkey)\n"
                             "            FROM json_each(")
            + containerArray + QStringLiteral(") AS entry\n            WHERE NOT (") + stoppedEntry
            + QStringLiteral(")), '[]')\n"
                             "        ELSE containers_json END\n"
                             "WHERE (server_id, ts) > (?, ?) AND (server_id, ts) <= (?, ?)\n"
                             "  AND (")
            + needsCleanup + QStringLiteral(");"),
        after.first, after.second, end.first, end.second);
    // changes() refers to the UPDATE just run, so no other write may come between them. The flag
    // is set in the caller's transaction together with the repaired rows, so neither is committed
    // without the other.
    if (db.changes() > 0)
        db.run(QStringLiteral("INSERT OR REPLACE INTO meta VALUES (?, '1')"), historicalVacuumKey);
    return end;
}

// Checks the whole table, not just the repaired ranges. It also rejects container text that is
// malformed or not an array, which the repair treats as empty and leaves alone. On a throw the
// done flag stays unset, so the repair starts over next time and the historical VACUUM stays
// blocked.
void StatsStore::verifyHistoricalCleanup(SqliteConnection& db)
{
    const auto remaining = db.queryInt64(QStringLiteral("SELECT EXISTS (SELECT 1 FROM snapshots\n    WHERE (") + needsCleanup
        + QStringLiteral(") OR (CASE WHEN containers_json IS NULL THEN 0\n"
                         "     WHEN json_valid(containers_json) THEN json_type(containers_json) <> 'array'\n"
                         "     ELSE 1 END))"));
    if (!remaining || *remaining != 0)
        throw HistoricalCleanupError();
    db.run(QStringLiteral("INSERT OR REPLACE INTO meta VALUES (?, '1')"), historicalCleanupKey);
}

// Every early return leaves the meta flags as they are, so a VACUUM deferred for lack of space is
// considered again on the next call.
void StatsStore::vacuumIfNeededNow(bool considerRetentionFlag)
{
    const StoragePageStats stats = m_pool->read([](SqliteConnection& db) { return storagePageStats(db); });
    const VacuumReason reason = vacuumReason(stats);
    if (reason == VacuumReason::none)
        return;
    // The maintenance run compacts only what its pruning freed since the last
    // compaction; the start-up step looks at the free pages alone.
    if (considerRetentionFlag && reason == VacuumReason::retentionFreelist
        && !m_pool->read([](SqliteConnection& db) { return isVacuumPending(db); }))
        return;
    // The page count includes the free pages, so this is the file's present size and an upper
    // estimate of the compacted copy.
    const qint64 size = stats.pageCount * stats.pageSize;
    std::optional<qint64> capacity;
    try {
        capacity = m_availableCapacity(QFileInfo(m_storagePath).absolutePath());
    } catch (const std::exception& error) {
        storelog::line(QStringLiteral("StatsStore maintenance: deferred VACUUM — capacity lookup failed: ")
            + QString::fromUtf8(error.what()));
        return;
    }
    if (!hasRoomForVacuum(capacity, size)) {
        storelog::line(QStringLiteral("StatsStore maintenance: deferred VACUUM — insufficient or unknown free capacity for ")
            + QString::number(size) + QStringLiteral(" bytes"));
        return;
    }
    const bool historical = reason == VacuumReason::historicalRepair;
    storelog::line(QStringLiteral("StatsStore maintenance: VACUUM — ")
        + (historical ? QStringLiteral("historical repair") : QStringLiteral("retention freelist")) + QStringLiteral(", ")
        + QString::number(size) + QStringLiteral(" bytes"));
    m_pool->write([historical](SqliteConnection& db) { runVacuum(historical, db); });
}

// Each batch is its own transaction, so other writers get a turn in between and closing can
// interrupt the work. The position is held only in memory: an interrupted run begins again at the
// first key, but rows already repaired no longer match and are not rewritten.
void StatsStore::repairHistoricalStorageNow()
{
    if (m_pool->read([](SqliteConnection& db) { return loadHistoricalCleanupFlag(db); }) == QStringLiteral("1"))
        return;
    std::pair<QString, qint64> position { QString(), std::numeric_limits<qint64>::min() };
    while (true) {
        throwIfClosing();
        const auto next = m_pool->writeTransaction([&](SqliteConnection& db) { return repairSnapshotBatch(position, db); });
        if (!next)
            break;
        position = *next;
    }
    m_pool->writeTransaction([](SqliteConnection& db) { verifyHistoricalCleanup(db); });
    storelog::line(QStringLiteral("StatsStore maintenance: historical storage cleanup verified"));
}

// Asks for 4 MiB and a twentieth of the file, less than a full VACUUM does, because this work is
// split into short batches. With 4096-byte pages that means 1024 free pages in a file of at most
// 20480.
bool StatsStore::worthReturning(const StoragePageStats& stats)
{
    return stats.freelistCount * stats.pageSize >= worthwhileReturnedBytes && stats.freelistCount * 20 >= stats.pageCount;
}

void StatsStore::returnFreePages(const StoreCancelToken& cancel)
{
    if (!m_pool->read([](SqliteConnection& db) { return isVacuumPending(db); }))
        return;
    if (!worthReturning(m_pool->read([](SqliteConnection& db) { return storagePageStats(db); })))
        return;
    while (true) {
        QElapsedTimer held;
        // Pages move one small step at a time until the batch has worked
        // long enough: how long a step takes depends on where the pages lie.
        const qint64 left = m_pool->writeTransaction([&](SqliteConnection& db) {
            // Started once the transaction is running, so waiting for the writer is not counted
            // against the batch, while the commit is.
            held.start();
            const BatchBudget budget;
            qint64 free = 0;
            // The budget is tested after a step, so every batch makes some progress even if its
            // time is already used up.
            do {
                db.exec(QStringLiteral("PRAGMA incremental_vacuum(%1)").arg(returnedPagesPerStep));
                free = db.queryInt64(QStringLiteral("PRAGMA freelist_count")).value_or(0);
            } while (free > 0 && !budget.spent());
            // The flag goes in the same transaction as the last pages, so an interrupted run
            // leaves it set for the next pass.
            if (free == 0)
                db.run(QStringLiteral("DELETE FROM meta WHERE key='history_vacuum_pending'"));
            return free;
        });
        noteBatch(held.nsecsElapsed());
        if (left == 0)
            return;
        // Checked between batches, after the commit, so cancelling keeps the pages already
        // returned.
        throwIfCancelled(cancel);
    }
}

QFuture<void> StatsStore::vacuumIfNeeded(bool considerRetentionFlag)
{
    return QtConcurrent::run(&m_tasks, [this, considerRetentionFlag] { vacuumIfNeededNow(considerRetentionFlag); });
}

QFuture<void> StatsStore::repairHistoricalStorage()
{
    return QtConcurrent::run(&m_tasks, [this] { repairHistoricalStorageNow(); });
}

// Runs one maintenance step and swallows its std::exception after logging it. The future then
// finishes normally, so a caller that chains steps goes on to the next and cannot tell from the
// future that this one failed.
QFuture<void> StatsStore::timedStep(const QString& label, std::function<void()> operation)
{
    return QtConcurrent::run(&m_tasks, [label, operation] {
        QElapsedTimer timer;
        timer.start();
        try {
            operation();
        } catch (const std::exception& error) {
            storelog::line(QStringLiteral("StatsStore maintenance: ") + label + QStringLiteral(" failed — ")
                + QString::fromUtf8(error.what()));
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (seconds > 1.0)
            storelog::line(QStringLiteral("StatsStore maintenance: ") + label + QStringLiteral(" took ")
                + QString::number(seconds, 'f', 3) + QStringLiteral(" s"));
    });
}

QFuture<void> StatsStore::runHistoricalRepairStep(const QString& label)
{
    return timedStep(label, [this] { repairHistoricalStorageNow(); });
}

QFuture<void> StatsStore::runVacuumStep(const QString& label)
{
    return timedStep(label, [this] { vacuumIfNeededNow(false); });
}

#pragma once

// The local history database "Tarnel/history.db" and everything that reads
// or writes it. One shared instance lives for the whole run
// (StatsStore::shared()); tests open their own on a file of their choice with
// an injected clock.
//
// Two layers:
//  - asynchronous operations return a QFuture that runs on the store's worker
//    threads (await it from a coroutine on the GUI thread with QCoroFuture);
//    the GUI thread never waits for SQLite;
//  - database-level operations take an open SqliteConnection, so that a caller
//    can combine several in one transaction through pool().read(...) or
//    pool().writeTransaction(...) (synchronous, for worker threads) or their
//    ...Async forms.
//
// Entry points for the application model:
//   recordSample / recordSamples     after each poll; returns at once
//   shutDown                         on quit: the final flush, then the
//                                    write-ahead log folded into the file
//                                    (done by the destructor and, for the
//                                    shared instance, on
//                                    QCoreApplication::aboutToQuit)
//   saveDeployments, deploymentEvents, deploymentKeys, snapshotTimestamps
//   deleteServerData                 when a server is removed
//   setHistoryPolicy                 at start and on every history-setting change
//   latestSnapshot                   start-up preload of each server's newest sample
//   aggregatedSnapshots              chart history and CSV export (maxPoints 2000)
//   rawSnapshots                     configuration export
//   importRetainedMetrics            one daemon page at a time; loadSyncCursor
//                                    (database level) before each fetch
//   runRetentionStep, runHistoricalRepairStep, runVacuumStep
//                                    the start-up sequence, in this order
//   runHistoryMaintenance            every 300 s and after a policy change
//                                    (a StoreCancelToken stops a superseded run)
//
// How the levels are kept, and what bounds the file's size and the cost of
// maintenance: store/RetentionIngestion.h.

#include "model/DeploymentEvent.h"
#include "model/RetentionPolicy.h"
#include "model/ServerStats.h"
#include "store/ConnectionPool.h"
#include "store/RetainedMetricsPage.h"
#include "store/RetentionIngestion.h"
#include "store/StoreCancelToken.h"

#include <QDateTime>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class StatsStore {
public:
    // Current wall-clock time as Unix seconds with fraction.
    using Clock = std::function<double()>;
    // Free bytes of the volume holding a folder; absent when unknown; throws
    // StoreError when the lookup fails. Callable from any thread.
    using CapacityFunction = std::function<std::optional<qint64>(const QString& folder)>;

    struct DeploymentKey {
        qint64 ts = 0;
        QString imageRepo;
        bool operator==(const DeploymentKey&) const = default;
    };

    static StatsStore& shared();
    // <XDG data folder>/Tarnel/history.db
    static QString defaultPath();
    static std::optional<qint64> volumeAvailableCapacity(const QString& folder);
    static double systemClock();

    // Opens, configures and migrates the database; throws StoreError.
    explicit StatsStore(const QString& path, CapacityFunction availableCapacity = volumeAvailableCapacity,
        Clock clock = systemClock);
    // Writes what is still buffered and waits for the store's own tasks.
    ~StatsStore();

    StatsStore(const StatsStore&) = delete;
    StatsStore& operator=(const StatsStore&) = delete;

    ConnectionPool& pool() { return *m_pool; }
    const QString& storagePath() const { return m_storagePath; }
    double now() const { return m_clock(); }

    // Sets the connection up before its first use (WAL and the other pragmas).
    static void prepareDatabase(SqliteConnection& connection);

    // ---- Write path -------------------------------------------------------
    // Buffers a sample; a flush follows 250 ms after the first buffered one.
    // Any thread; never blocks on the database.
    void recordSample(const ServerStats& sample);
    void recordSamples(const QList<ServerStats>& samples);
    // The same, taking the list over (no copy on the caller's thread).
    void recordSamples(QList<ServerStats>&& samples);
    // Writes the buffer now on the calling thread (blocking it). Never throws.
    void flush();
    // At quit, on the calling thread: ends the background work (maintenance
    // stops at its next batch), writes the buffer, and copies the
    // write-ahead log into the database, leaving the log empty: the shared
    // store's connections stay open to the end of the process, so SQLite's
    // own checkpoint at the last close never runs. Never throws.
    void shutDown();

    // What became of a page of daemon samples.
    struct SavedDaemonSamples {
        qsizetype stored = 0; // with every value
        // Stored without the values of new series past the room of their
        // day of data (series::maxStartedPerDay): those are dropped.
        qsizetype partial = 0;
        qint64 refusedSeries = 0;
        // Not stored, from the first sample whose new series the collector's
        // share of the store's day cannot take on: the resume point stays
        // before them, and the next day's passes read them again.
        qsizetype heldBack = 0;
    };
    // A page of the server's daemon samples (ascending) and the newest daemon
    // second it reaches (the next pass resumes there), in one transaction of
    // their own: the resume point moves only with the samples. Each sample
    // starts its new series as it is stored, within the limits of
    // series::ServerSeries::start, so that its roll-up finds them. Fails with
    // the store's error when the transaction rolled back, and then nothing of
    // the page is stored. Nothing for a removed server.
    QFuture<SavedDaemonSamples> saveDaemonSamples(const QUuid& serverId, QList<ServerStats> samples,
        qint64 lastSecond);
    // That second; absent before the first page.
    static std::optional<qint64> daemonSampleCursor(const QUuid& serverId, SqliteConnection& db);

    // Database-level body of a flush, inside its write transaction: each sample
    // under its own savepoint, so a sample that fails for its own content (a
    // key it repeats, say) is reported and dropped while the others are kept.
    // A failure of the store itself (a full disk, an I/O error) ends the batch
    // with that error. Answers how many samples were written.
    qsizetype writeBatch(SqliteConnection& db, const QList<ServerStats>& batch);
    void insertSample(const ServerStats& sample, SqliteConnection& db, RetentionIngestion& ingestion);
    // Starts the new series of a collector's sample: how many were refused
    // for their day of data, or none when the collector's share of the
    // store's day cannot take them all (nothing is started then).
    std::optional<qint64> startDaemonSeries(const ServerStats& sample, SqliteConnection& db,
        RetentionIngestion& ingestion);

    static std::optional<QByteArray> compressContainers(const QString& text, bool compress);
    static std::optional<QByteArray> inflateContainers(const QByteArray& bytes);

    // ---- Retention policy -------------------------------------------------
    // Throws RetentionError for an invalid policy.
    QFuture<void> setHistoryPolicy(const RetentionPolicy& policy);
    // Absent when none is stored or the stored one is unusable.
    static std::optional<RetentionPolicy> loadRetentionPolicy(SqliteConnection& db);

    // ---- Ingestion into the levels ----------------------------------------
    // False when the sample lies before the full-detail window: it is then
    // folded into the levels (unless its raw row exists) instead of stored raw.
    bool ingestIfOlderThanRawWindow(const ServerStats& sample, SqliteConnection& db, RetentionIngestion& ingestion);
    // Folds one sample into the 5-minute, hourly and daily buckets once per
    // server and second. Without an ingestion a private one is used and written.
    void ingestSample(const ServerStats& sample, SqliteConnection& db, RetentionIngestion* ingestion);
    // One value of one second of a server. The key belongs to the caller and
    // outlives the call. A reader of raw rows numbers its keys (keyId, stable
    // while the reader lives; -1 for a key made for one row only) so that
    // callers can find a key by number instead of by its text.
    struct MetricValue {
        const QString* key = nullptr;
        double value = 0;
        int keyId = -1;
    };
    // One second of one server (keys unique).
    using MetricValues = QList<MetricValue>;
    // The body of ingestSample for values already flattened; `origin` says
    // whose room a new series takes (live polls or the collector's samples).
    void ingestMetrics(const QString& server, qint64 secs, const MetricValues& values, series::Origin origin,
        SqliteConnection& db, RetentionIngestion& ingestion);
    // Whether a second's bucket of the level lies (partly) in the level's window.
    static bool keepsLevel(qint64 secs, qint64 level, const std::optional<RetentionPolicy>& policy, qint64 now);
    static QByteArray loadReceipt(const QString& server, qint64 day, SqliteConnection& db);
    static std::optional<RetainedComponents> loadComponent(qint64 level, qint64 seriesId, qint64 bucket,
        SqliteConnection& db);
    static void writeComponent(const RetainedComponents& value, qint64 level, qint64 seriesId, qint64 bucket,
        qint64 frontier, SqliteConnection& db);
    static qint64 seriesId(const QString& server, const QString& metric, SqliteConnection& db);

    // ---- Deployments and server removal -----------------------------------
    QFuture<void> saveDeployments(const QList<DeploymentEvent>& events);
    QFuture<QList<DeploymentEvent>> deploymentEvents(const QUuid& serverId, const QDateTime& from, const QDateTime& to);
    QFuture<QSet<DeploymentKey>> deploymentKeys(const QUuid& serverId, const QDateTime& from, const QDateTime& to);
    // The server's events, matched against its stored ones (model/
    // DeploymentMatch.h: only with the other path's, only with the
    // collector's sampling `interval`, that is on a server with a collector;
    // each stored event stands for one at most) and stored in one
    // transaction: whichever of the live poll and the daemon import saves a
    // deployment first keeps it. Answers those stored, each at the second it
    // was stored at (the next free one when another change holds its own);
    // nothing for a removed server. `previousPoll` is the time of the live
    // poll before the events', which still saw their old tags: the change
    // happened after it, and the rows keep it for later matches.
    QFuture<QList<DeploymentEvent>> saveNewDeployments(const QUuid& serverId, const QList<DeploymentEvent>& events,
        std::optional<qint64> interval, std::optional<QDateTime> previousPoll = std::nullopt);
    // A page of the server's daemon deployments (matched as above) and the
    // second the next read starts at, in one transaction: the cursor moves
    // only with the page. `page` says which of the daemon's records the
    // page holds: a record that may pair with a live record whose later
    // daemon records lie past it waits, the page is stored up to its second
    // and the cursor stops there.
    // The daemon's records a page holds: every one from `from` (absent: from
    // the first) up to `to` (absent: up to the last there is).
    struct DeploymentPageBounds {
        std::optional<qint64> from;
        std::optional<qint64> to;
    };
    struct DaemonDeploymentsSaved {
        qsizetype stored = 0;
        qint64 next = 0;       // where the next read starts
        qsizetype crowded = 0; // records with no free second near their own
        bool held = false;     // records waited: the next page starts at `next`
    };
    QFuture<DaemonDeploymentsSaved> saveDaemonDeployments(const QUuid& serverId, const QList<DeploymentEvent>& events,
        qint64 nextSecond, qint64 interval, DeploymentPageBounds page = {});
    // That second; absent before the first page.
    QFuture<std::optional<qint64>> daemonDeploymentCursor(const QUuid& serverId);
    QFuture<QSet<qint64>> snapshotTimestamps(const QUuid& serverId, const QDateTime& from, const QDateTime& to);
    // Removes every row of the server; its later samples, events and imports
    // are not stored during this run.
    QFuture<void> deleteServerData(const QUuid& serverId);

    static std::optional<qint64> deploymentCount(SqliteConnection& db);
    static void clearDeployments(SqliteConnection& db);
    static std::optional<QDateTime> latestDaemonSampleDate(const QUuid& serverId, SqliteConnection& db);
    static void purgeServerRows(const QUuid& serverId, SqliteConnection& db);
    static QStringList decodeStringList(const std::optional<QString>& text);

    // ---- Snapshot queries ---------------------------------------------------
    QFuture<std::optional<ServerStats>> latestSnapshot(const QUuid& serverId);
    QFuture<QList<ServerStats>> rawSnapshots(const QUuid& serverId, const QDateTime& from, const QDateTime& to);
    // Chart history, ascending, never more than maxPoints samples: from the
    // retention levels where they serve the window, else raw rows, averaged
    // into buckets when there are more than maxPoints of them.
    QFuture<QList<ServerStats>> aggregatedSnapshots(const QUuid& serverId, const QDateTime& from,
        const QDateTime& to, int maxPoints);
    // Synchronous body of aggregatedSnapshots, for a caller's own read closure.
    QList<ServerStats> chartHistory(const QUuid& serverId, qint64 from, qint64 to, int maxPoints, SqliteConnection& db);

    // expectedRows: the caller's count of the rows, when it has one (the
    // function counts them otherwise).
    static QList<ServerStats> fetchRawSnapshots(const QUuid& serverId, qint64 from, qint64 to, SqliteConnection& db,
        qsizetype expectedRows = 0);
    static std::optional<ServerStats> fetchLatestRawSnapshot(const QUuid& serverId, SqliteConnection& db);
    static QList<DiskStats> fetchDiskMetrics(const QUuid& serverId, qint64 ts, SqliteConnection& db);
    static QList<ServerStats> fetchBucketedSnapshots(const QUuid& serverId, qint64 from, qint64 to, qint64 bucket,
        SqliteConnection& db);
    static std::optional<QList<DockerContainer>> decodeContainers(const std::optional<QString>& text);
    static std::optional<QList<DockerVolume>> decodeVolumes(const std::optional<QString>& text);
    static std::optional<QList<CustomCommandResult>> decodeCustomResults(const std::optional<QString>& text);

    // Bucket width for a range (0 = raw rows, when the range is at most a
    // minute per point), from the ladder 10, 15, 30, 60 ... 86400 s.
    static qint64 bucketSize(int maxPoints, double rangeSeconds);
    // The smallest width, from the ladder and then whole days doubling, whose
    // buckets over [from, to] number at most maxPoints and are multiples of
    // `unit`. Raw rows that outnumber the budget are bucketed with it.
    static qint64 bucketWithinBudget(qint64 from, qint64 to, int maxPoints, qint64 unit = 1);

    // ---- Multi-level history ---------------------------------------------
    // The level a chart of the window is read from (0: raw rows); absent
    // without a stored policy.
    static std::optional<qint64> chartLevel(const QUuid& serverId, qint64 from, qint64 to, double now,
        SqliteConnection& db);
    // Absent: answer the window from raw rows. With a point budget, level
    // buckets are merged into wider ones (count-weighted) so that at most
    // maxPoints come back; 0 keeps one point per level bucket.
    std::optional<QList<ServerStats>> retainedHistory(const QUuid& serverId, qint64 from, qint64 to, double now,
        SqliteConnection& db, int maxPoints = 0);
    static std::optional<ServerStats> latestRetainedStats(const QUuid& serverId, SqliteConnection& db);
    // Second ranges [first, last] within [from, to] of raw rows not yet rolled
    // up into the levels: newer than the server's backfill point, or in a
    // 5-minute bucket that still carries a marker. Sorted, disjoint.
    static QList<std::pair<qint64, qint64>> pendingRawRanges(const QString& server, qint64 from, qint64 to,
        SqliteConnection& db);
    // Count-weighted union of two aggregates of one metric; the mean stays in [low, high].
    static void mergeInto(MetricAggregate& into, const MetricAggregate& other);

    // ---- Retained history import -----------------------------------------
    // Throws RetentionError for a page of more than 500 records. A record
    // whose series would start past the most a server starts in its day of
    // data (series::ServerSeries::start) is dropped, and the cursor moves past
    // it; past the collector's limit of the store's day the records of new
    // series are held back instead (counted in heldBack; those of series the
    // server has are still stored) and the cursor stays before the first of
    // them (at its position, or where it was when the page knows none), for
    // the next day's passes.
    QFuture<RetainedPageImport> importRetainedMetrics(const RetainedMetricsPage& page, const QUuid& serverId,
        const QDateTime& now);
    static std::optional<RetainedSyncCursor> loadSyncCursor(SqliteConnection& db, const QUuid& serverId);
    // starts: the server's series, to start a new one for the collector
    // within the limits of series::ServerSeries::start on the record's day and
    // `today`; false when it refuses (starts->lastRefusal() says why). None
    // for rows whose series exist already (the roll-up's).
    static bool upsertRetainedMetric(const RetainedMetric& metric, const QString& server, bool remote,
        SqliteConnection& db, series::ServerSeries* starts = nullptr, qint64 today = 0);

    // ---- Maintenance run -------------------------------------------------
    // Single flight: a call during a run returns a finished future and owes
    // exactly one more run, started when the current one ends. A cancelled
    // token ends the run after the batch in progress (MaintenanceCancelled).
    QFuture<void> runHistoryMaintenance(const QDateTime& now, int maxBatches = 0, bool drain = true,
        StoreCancelToken cancel = {});
    // Timed steps of the start-up sequence; never fail (errors are printed).
    QFuture<void> runRetentionStep(const QString& label);
    QFuture<void> runHistoricalRepairStep(const QString& label);
    QFuture<void> runVacuumStep(const QString& label);
    // Runs that have ended and write batches that maintenance has committed
    // (for diagnostics and tests).
    qint64 finishedMaintenanceRuns() const { return m_finishedRuns.load(); }
    qint64 maintenanceBatches() const { return m_maintenanceBatches.load(); }
    // The longest time one maintenance batch held the writer, in nanoseconds.
    qint64 longestMaintenanceBatch() const { return m_longestBatchNs.load(); }

    static QStringList listHistoryServerIds(SqliteConnection& db);
    bool backfillDirtyBuckets(const QStringList& serverIds, qint64 now, SqliteConnection& db);
    // One batch of markers of the level whose buckets have ended.
    bool rollUpDirtyBuckets(qint64 level, qint64 now, SqliteConnection& db);
    static bool pruneExpiredHistory(qint64 level, qint64 now, SqliteConnection& db);
    // One batch of folding: the per-second sources of buckets that ended
    // mergeHorizon ago are deleted (their rows already hold the aggregates).
    // `after` is the last series id handled; false once every series is done.
    static bool foldComponents(qint64 now, qint64& after, SqliteConnection& db);
    // One batch of series that have no rows left; false when none remains.
    static bool pruneOrphanSeries(qint64 now, SqliteConnection& db);
    static void expireReceipts(qint64 now, SqliteConnection& db);

    // ---- Storage maintenance ---------------------------------------------
    struct StoragePageStats {
        qint64 freelistCount = 0;
        qint64 pageCount = 0;
        qint64 pageSize = 4096;
        bool historicalVacuumPending = false;
        bool historicalCleanupDone = false;
    };
    enum class VacuumReason { none, historicalRepair, retentionFreelist };
    static VacuumReason vacuumReason(const StoragePageStats& stats);
    // Whether free pages are worth handing back to the file system in a
    // maintenance run (files in incremental auto-vacuum mode).
    static bool worthReturning(const StoragePageStats& stats);
    // Free capacity must be at least twice the file.
    static bool hasRoomForVacuum(std::optional<qint64> freeBytes, qint64 fileBytes);

    QFuture<void> vacuumIfNeeded(bool considerRetentionFlag);
    QFuture<void> repairHistoricalStorage();
    static bool isVacuumPending(SqliteConnection& db);
    static StoragePageStats storagePageStats(SqliteConnection& db);
    static void runVacuum(bool historical, SqliteConnection& db);
    static std::optional<QString> loadHistoricalCleanupFlag(SqliteConnection& db);
    static std::optional<std::pair<QString, qint64>> repairSnapshotBatch(const std::pair<QString, qint64>& after,
        SqliteConnection& db);
    static void verifyHistoricalCleanup(SqliteConnection& db);

    // Only on the writer connection (inside write closures).
    bool isRemoved(const QUuid& serverId) const { return m_removedServerIds.contains(serverId); }

    // Waits until the store's background tasks (delayed flush, maintenance
    // runs, queued closures) have finished.
    void waitForBackgroundWork();

private:
    void scheduleFlush();
    void delayedFlush();
    bool beginMaintenanceRun();
    void runMaintenanceNow(qint64 now, int maxBatches, bool drain, const StoreCancelToken& cancel);
    void throwIfCancelled(const StoreCancelToken& cancel) const;
    void noteBatch(qint64 nanoseconds);
    // Returns freed pages to the file system in batches while pruning has
    // left enough of them (files in incremental auto-vacuum mode).
    void returnFreePages(const StoreCancelToken& cancel);
    void finishHistoryMaintenance();
    void vacuumIfNeededNow(bool considerRetentionFlag);
    void repairHistoricalStorageNow();
    void throwIfClosing() const;
    QFuture<void> timedStep(const QString& label, std::function<void()> operation);

    QString m_storagePath;
    CapacityFunction m_availableCapacity;
    Clock m_clock;
    std::unique_ptr<ConnectionPool> m_pool;

    QSet<QUuid> m_removedServerIds; // writer connection only

    std::mutex m_bufferLock;
    QList<ServerStats> m_pendingBuffer;
    bool m_flushScheduled = false;

    mutable std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_closing = false;

    std::mutex m_retentionLock;
    bool m_retentionRunning = false;
    bool m_retentionRequested = false;
    std::atomic<qint64> m_finishedRuns { 0 };
    std::atomic<qint64> m_maintenanceBatches { 0 };
    std::atomic<qint64> m_longestBatchNs { 0 };

    // Delayed flushes have a thread of their own: they must never queue
    // behind a long maintenance run.
    QThreadPool m_flushThread;
    QThreadPool m_tasks; // maintenance runs and storage steps
};

inline size_t qHash(const StatsStore::DeploymentKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.ts, key.imageRepo);
}

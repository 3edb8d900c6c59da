/*
 * Writes samples into the database along two paths that meet in insertSample. Recorded samples
 * gather in m_pendingBuffer under m_bufferLock and are written together by a delayed flush, while
 * daemon samples are saved directly, together with a cursor that tells where to resume. Both paths
 * use one transaction per batch and a savepoint per sample, so a bad sample is undone alone while
 * a failing database ends the batch. Each batch has one RetentionIngestion, which must be flushed
 * before its transaction ends.
 */
#include "store/StatsStore.h"

#include "model/PerfProbe.h"
#include "model/JsonCoding.h"
#include "model/WholeNumber.h"
#include "store/Compression.h"
#include "store/RetentionLevels.h"
#include "store/StoreError.h"
#include "store/StoreLog.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <new>

namespace {

// Samples that arrive within this delay share one transaction.
constexpr auto flushDelay = std::chrono::milliseconds(250);

// NaN would be stored as NULL and break a NOT NULL column (losing the whole
// sample); infinities make no sense in a chart. Both become 0.
double storable(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Unlike the other figures, an absent or non-finite load is stored as NULL instead of 0, and
// decodeLoadAverage leaves it out again on reading.
std::optional<double> storableLoad(const QList<double>& loads, int index)
{
    if (index >= loads.size() || !std::isfinite(loads[index]))
        return std::nullopt;
    return loads[index];
}

bool keepsContainer(const DockerContainer& container)
{
    return container.state != ContainerState::stopped && container.state != ContainerState::exited
        && container.state != ContainerState::dead;
}

// Stopped, exited and dead containers are not stored individually; they survive only in the
// docker_stopped count. The loop works on copies, so the caller's sample keeps its original
// figures. nullopt means nothing was left to store.
std::optional<QString> containersText(const DockerStats& docker)
{
    QList<DockerContainer> kept;
    for (DockerContainer container : docker.containers) {
        if (!keepsContainer(container))
            continue;
        container.cpuPercent = storable(container.cpuPercent);
        container.memoryUsageMB = storable(container.memoryUsageMB);
        kept.append(container);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(toJson(kept).toCompactJson());
}

// JSON holds no NaN or infinity: such a value is left out, as if unread.
QString customResultsText(QList<CustomCommandResult> results)
{
    for (CustomCommandResult& result : results)
        if (result.numericValue && !std::isfinite(*result.numericValue))
            result.numericValue.reset();
    return QString::fromUtf8(toJson(results).toCompactJson());
}

// A sample that breaks a key or a limit costs only itself. Anything else (a
// full disk, an I/O error, a read-only file) would fail every sample after
// it as well, and ends the batch.
bool storeCannotWrite(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return true;
    const auto* sqlite = dynamic_cast<const SqliteError*>(&error);
    // An exception that did not come from SQLite is taken to concern this sample alone.
    if (!sqlite)
        return false;
    // The low byte of an extended result code is its primary code. A unique violation, 2067, gives
    // 19, which is SQLITE_CONSTRAINT.
    const int primary = sqlite->code() & 0xff;
    return primary != SQLITE_CONSTRAINT && primary != SQLITE_TOOBIG && primary != SQLITE_MISMATCH;
}

// Undoes a sample that failed for its own reason, inside its "sample"
// savepoint: its rows go, the series it started are forgotten, and the
// batch goes on with the next.
void rollBackSample(const ServerStats& sample, const std::exception& error, SqliteConnection& db,
    RetentionIngestion& ingestion)
{
    // ROLLBACK TO undoes the rows but leaves the savepoint open. The RELEASE after it is needed to
    // close it, or the next sample's savepoint would nest inside this one.
    db.run(QStringLiteral("ROLLBACK TO sample"));
    db.run(QStringLiteral("RELEASE sample"));
    ingestion.forgetSeries(json::uuidText(sample.serverId));
    storelog::line(QStringLiteral("StatsStore flush failed: ") + QString::fromUtf8(error.what()));
}

QString daemonSampleCursorKey(const QUuid& serverId)
{
    return QStringLiteral("daemon_samples_") + json::uuidText(serverId);
}

} // namespace

// The flag keeps one flush scheduled at a time. It is set under the same lock as the append, and
// flush clears it together with taking the buffer, so a sample either joins the batch about to be
// written or schedules a new flush.
void StatsStore::recordSample(const ServerStats& sample)
{
    {
        std::lock_guard guard(m_bufferLock);
        m_pendingBuffer.append(sample);
        if (m_flushScheduled)
            return;
        m_flushScheduled = true;
    }
    scheduleFlush();
}

void StatsStore::recordSamples(const QList<ServerStats>& samples)
{
    if (samples.isEmpty())
        return;
    {
        std::lock_guard guard(m_bufferLock);
        m_pendingBuffer.append(samples);
        if (m_flushScheduled)
            return;
        m_flushScheduled = true;
    }
    scheduleFlush();
}

void StatsStore::recordSamples(QList<ServerStats>&& samples)
{
    if (samples.isEmpty())
        return;
    {
        std::lock_guard guard(m_bufferLock);
        // With nothing pending, the caller's list becomes the buffer without copying any samples.
        if (m_pendingBuffer.isEmpty())
            m_pendingBuffer.swap(samples);
        else
            m_pendingBuffer.append(std::move(samples));
        if (m_flushScheduled)
            return;
        m_flushScheduled = true;
    }
    scheduleFlush();
}

void StatsStore::scheduleFlush()
{
    m_flushThread.start([this] { delayedFlush(); });
}

// Waits out the delay or until m_closing is set, whichever comes first, and then flushes in either
// case. Closing therefore shortens the wait without dropping what is buffered. m_closing has to be
// changed under m_wakeLock for the wait to notice it reliably.
void StatsStore::delayedFlush()
{
    {
        std::unique_lock guard(m_wakeLock);
        m_wake.wait_for(guard, flushDelay, [this] { return m_closing; });
    }
    flush();
}

void StatsStore::flush()
{
    QList<ServerStats> batch;
    {
        std::lock_guard guard(m_bufferLock);
        // The buffer is emptied by a swap under the lock, and the slow database write happens
        // after its release, so recording threads do not wait for the disk.
        batch.swap(m_pendingBuffer);
        // The swapped-in list is empty; giving it the old capacity spares the next round from
        // growing it step by step.
        m_pendingBuffer.reserve(batch.capacity());
        m_flushScheduled = false;
    }
    if (batch.isEmpty())
        return;
    const double start = PerfProbe::now();
    // A failed batch is logged and not put back into the buffer, so an unwritable database does
    // not make the buffer grow without end.
    try {
        m_pool->writeTransaction([&](SqliteConnection& db) { writeBatch(db, batch); });
    } catch (const std::exception& error) {
        storelog::line(QStringLiteral("StatsStore flush failed: ") + QString::fromUtf8(error.what()));
    }
    PerfProbe::shared().recordDuration(QStringLiteral("StatsStore.flush"), start);
}

// Returns how many samples went through, including those that insertSample handed to the retained
// levels without a raw row. Samples of removed servers are skipped, so a late flush does not bring
// their rows back.
qsizetype StatsStore::writeBatch(SqliteConnection& db, const QList<ServerStats>& batch)
{
    RetentionIngestion ingestion;
    qsizetype written = 0;
    for (const ServerStats& sample : batch) {
        if (m_removedServerIds.contains(sample.serverId))
            continue;
        db.run(QStringLiteral("SAVEPOINT sample"));
        try {
            insertSample(sample, db, ingestion);
            db.run(QStringLiteral("RELEASE sample"));
            ++written;
        } catch (const std::exception& error) {
            if (storeCannotWrite(error))
                throw;
            rollBackSample(sample, error, db, ingestion);
        }
    }
    // Runs once after the last sample and inside the same transaction, so what the ingestion
    // gathered is committed together with the raw rows.
    ingestion.flush(db);
    return written;
}

// Starts the metric series a daemon sample needs before the sample is inserted. The result has
// three meanings: 0 when nothing was refused, a positive number for series that could not be
// started, and nullopt when the store's allowance for today is too small, in which case the caller
// must stop and retry this sample later.
std::optional<qint64> StatsStore::startDaemonSeries(const ServerStats& sample, SqliteConnection& db,
    RetentionIngestion& ingestion)
{
    const qint64 secs = sample.timestamp.toSecsSinceEpoch();
    const qint64 now = qint64(m_clock());
    // A second before the daily level's window keeps nothing, and starts nothing.
    if (secs < 0 || !keepsLevel(secs, retention::day, ingestion.policy(db), now))
        return 0;
    const QString server = json::uuidText(sample.serverId);
    const qint64 day = retention::alignDown(secs, retention::day);
    const qint64 today = retention::alignDown(now, retention::day);
    series::ServerSeries& known = ingestion.seriesOf(server, db);
    const QHash<QString, double> metrics = sample.retainedMetrics();
    // Holds pointers to keys inside metrics, which stays unchanged until the function ends.
    // metrics must remain const, since a detach would leave the pointers dangling.
    QList<const QString*> fresh;
    for (auto it = metrics.cbegin(); it != metrics.cend(); ++it) {
        // Values that are not finite, fixed series and series already known need no start and do
        // not count as fresh.
        if (std::isfinite(it.value()) && !series::ServerSeries::isFixed(it.key()) && !known.find(it.key(), db))
            fresh.append(&it.key());
    }
    if (fresh.isEmpty())
        return 0;
    // Those its day of data still has room for count against the store's day.
    const qint64 needed = std::min<qint64>(fresh.size(), known.dayRoom(day, today, series::Origin::collector, db));
    // Suppose twelve series are fresh and the sample's day has room for five. Then five are
    // needed: a clock room of four holds the sample back, while five lets it proceed. The loop
    // below still tries all twelve and counts each one that start declines.
    if (needed > known.clockRoom(series::ClockShare::samples, today, db)) {
        known.holdBack(series::ClockShare::samples, today, db);
        return std::nullopt;
    }
    qint64 refused = 0;
    for (const QString* key : std::as_const(fresh)) {
        if (!known.start(*key, day, today, series::Origin::collector, db, series::ClockShare::samples, false, day))
            ++refused;
    }
    return refused;
}

// The samples and the resume cursor are written in one transaction, so the cursor cannot run ahead
// of what was saved. The samples are expected in time order, because the cursor is taken from the
// last one passed. The task uses this, so the store must outlive it.
QFuture<StatsStore::SavedDaemonSamples> StatsStore::saveDaemonSamples(const QUuid& serverId, QList<ServerStats> samples,
    qint64 lastSecond)
{
    return m_pool->writeTransactionAsync([this, serverId, samples = std::move(samples), lastSecond](
                                             SqliteConnection& db) {
        SavedDaemonSamples saved;
        if (m_removedServerIds.contains(serverId))
            return saved;
        const double start = PerfProbe::now();
        RetentionIngestion ingestion;
        std::optional<qint64> reached;
        for (qsizetype i = 0; i < samples.size(); ++i) {
            const ServerStats& sample = samples[i];
            db.run(QStringLiteral("SAVEPOINT sample"));
            try {
                const std::optional<qint64> refused = startDaemonSeries(sample, db, ingestion);
                if (!refused) {
                    // Releasing instead of rolling back keeps whatever startDaemonSeries wrote
                    // when it noted the hold.
                    db.run(QStringLiteral("RELEASE sample"));
                    // Counts this sample and all after it: stopping at index 6 of 10 leaves 4 held
                    // back, and the cursor points at the sample with index 5.
                    saved.heldBack = samples.size() - i;
                    break;
                }
                insertSample(sample, db, ingestion);
                db.run(QStringLiteral("RELEASE sample"));
                // A sample with refused series is still inserted; it is only counted as partial
                // instead of stored.
                if (*refused > 0) {
                    ++saved.partial;
                    saved.refusedSeries += *refused;
                } else {
                    ++saved.stored;
                }
            } catch (const std::exception& error) {
                if (storeCannotWrite(error))
                    throw;
                rollBackSample(sample, error, db, ingestion);
            }
            // Also reached after a sample was rolled back for its own fault, so the cursor moves
            // past it and it is not retried on every pass.
            reached = sample.timestamp.toSecsSinceEpoch();
        }
        ingestion.flush(db);
        // Held back: the next pass resumes at the last sample passed.
        const std::optional<qint64> resume = saved.heldBack > 0 ? reached : std::optional<qint64>(lastSecond);
        // If the very first sample was held back, resume is empty and the earlier cursor stays in
        // place, so the next pass starts from the same point.
        if (resume && *resume > 0) {
            db.run(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"),
                daemonSampleCursorKey(serverId), QString::number(*resume));
        }
        PerfProbe::shared().recordDuration(QStringLiteral("StatsStore.flush"), start);
        return saved;
    });
}

// nullopt covers both a server without a saved cursor and a value that does not parse as a whole
// number.
std::optional<qint64> StatsStore::daemonSampleCursor(const QUuid& serverId, SqliteConnection& db)
{
    const std::optional<QString> text
        = db.queryText(QStringLiteral("SELECT value FROM meta WHERE key=?"), daemonSampleCursorKey(serverId));
    return text ? numbers::wholeNumber(*text) : std::nullopt;
}

// Must run inside the caller's savepoint, since it writes several tables and a failure halfway has
// to undo all of them.
void StatsStore::insertSample(const ServerStats& sample, SqliteConnection& db, RetentionIngestion& ingestion)
{
    // A false result ends the work here: the sample gets no raw row, and its disks and volumes are
    // not stored either.
    if (!ingestIfOlderThanRawWindow(sample, db, ingestion))
        return;
    const QString server = json::uuidText(sample.serverId);
    const qint64 ts = sample.timestamp.toSecsSinceEpoch();

    // Marks the five-minute bucket holding this sample as changed. Integer division finds its
    // start: with a step of 300, second 1000 gives 900. OR IGNORE lets many samples mark the same
    // bucket.
    db.run(QStringLiteral("INSERT OR IGNORE INTO history_dirty(level,server_id,ts) VALUES(?,?,?)"),
        retention::fiveMinutes, server, ts / retention::fiveMinutes * retention::fiveMinutes);

    const std::optional<QString> containers = containersText(sample.docker);
    // A retention policy decides the storage form. With one, the containers go into the payload
    // table compressed and containers_json stays NULL; without one, the plain text goes into the
    // row and there is no payload. decodeSnapshotRow reads both.
    const bool hasPolicy = ingestion.policy(db).has_value();
    std::optional<qint64> payloadId;
    if (containers) {
        if (const auto compressed = compressContainers(*containers, hasPolicy)) {
            // The payload goes in first because the snapshot refers to its id. That id must be
            // read before anything else is inserted on this connection.
            db.run(QStringLiteral("INSERT INTO snapshot_container_payloads(payload) VALUES(?)"), *compressed);
            payloadId = db.lastInsertRowId();
        }
    }
    const QString custom = customResultsText(sample.customResults);

    SqliteStatement insert = db.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO snapshots(server_id,ts,cpu_percent,cpu_cores,mem_total_mb,mem_used_mb,"
        "mem_available_mb,mem_percent,load_1,load_5,load_15,uptime,source,docker_running,docker_stopped,"
        "containers_json,custom_json,containers_payload_id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The values are bound by position and must follow the column list above exactly. volumes_json
    // is not in that list, as volumes are kept per server further down.
    insert.bindAll(server, ts, storable(sample.cpu.usagePercent), sample.cpu.coreCount, storable(sample.memory.totalMB),
        storable(sample.memory.usedMB), storable(sample.memory.availableMB), storable(sample.memory.usagePercent),
        storableLoad(sample.loadAverage, 0), storableLoad(sample.loadAverage, 1), storableLoad(sample.loadAverage, 2),
        sample.uptime, statsSourceText(sample.source), sample.docker.totalRunning, sample.docker.totalStopped,
        hasPolicy ? std::optional<QString>() : containers, custom, payloadId);
    insert.run();

    // Only live samples update the server's volume list. The row changes only if the text differs
    // and the sample is not older than the stored one: with a stored time of 200, a sample from
    // second 100 is ignored. An unchanged list keeps its old updated_ts.
    if (sample.source == StatsSource::live) {
        db.run(QStringLiteral(
                   "INSERT INTO server_volumes(server_id,volumes_json,updated_ts) VALUES(?,?,?) "
                   "ON CONFLICT(server_id) DO UPDATE SET volumes_json=excluded.volumes_json,updated_ts=excluded.updated_ts "
                   "WHERE server_volumes.volumes_json<>excluded.volumes_json AND server_volumes.updated_ts<=excluded.updated_ts"),
            server, QString::fromUtf8(toJson(sample.docker.volumes).toCompactJson()), ts);
    }

    // A second sample for the same second replaces the first, so its disk rows are removed
    // beforehand. Otherwise a mount missing from the new sample would remain attached to it.
    db.run(QStringLiteral("DELETE FROM disk_metrics WHERE server_id = ? AND ts = ?;"), server, ts);
    for (const DiskStats& disk : sample.disk) {
        db.run(QStringLiteral("INSERT INTO disk_metrics(server_id,ts,mount_point,filesystem,total_gb,used_gb,"
                              "available_gb,usage_percent) VALUES(?,?,?,?,?,?,?,?)"),
            server, ts, disk.mountPoint, disk.filesystem, storable(disk.totalGB), storable(disk.usedGB),
            storable(disk.availableGB), storable(disk.usagePercent));
    }
}

std::optional<QByteArray> StatsStore::compressContainers(const QString& text, bool compress)
{
    if (!compress)
        return std::nullopt;
    return compression::deflateRaw(text.toUtf8());
}

// Must stay the inverse of compressContainers, because payloads already in the database are read
// through it.
std::optional<QByteArray> StatsStore::inflateContainers(const QByteArray& bytes)
{
    return compression::inflateRaw(bytes);
}

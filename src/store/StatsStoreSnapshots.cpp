/*
 * Reads stored samples back from SQLite and rebuilds them as ServerStats values, either every row
 * in a window, the newest one, or a chart series limited to a number of points. The asynchronous
 * entry points convert their times to whole seconds and run the static fetch functions on a
 * connection lent by the pool. A chart request tries retained history first, then raw rows if they
 * fit the point budget, then buckets. Row decoding tolerates missing or unreadable JSON by falling
 * back to another column or to an empty list, so one bad field does not lose the sample.
 */
#include "store/StatsStore.h"

#include "model/PerfProbe.h"
#include "model/JsonCoding.h"
#include "store/TextCache.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

QDateTime dateOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Decoding is all or nothing: absent text, malformed JSON, a top-level value that is not an array,
// or a single element that throws JsonDecodeError gives nullopt. The text "[]" gives an empty list
// instead, and callers rely on that difference to decide whether to try another source.
template <typename T, typename Decode>
std::optional<QList<T>> decodeList(const std::optional<QString>& text, Decode decode)
{
    if (!text)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    try {
        QList<T> list;
        const QJsonArray array = document.array();
        list.reserve(array.size());
        for (const QJsonValue& element : array)
            list.append(decode(element));
        return list;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Column positions of a snapshot row, looked up once per statement.
struct SnapshotColumns {
    // The positions belong to the statement's result set, so the query must supply all these
    // names, including the containers_zlib alias that both snapshot queries give to the joined
    // payload.
    explicit SnapshotColumns(const SqliteStatement& q)
        : ts(q.columnIndex("ts")), cpuPercent(q.columnIndex("cpu_percent")), cpuCores(q.columnIndex("cpu_cores")),
          memTotal(q.columnIndex("mem_total_mb")), memUsed(q.columnIndex("mem_used_mb")),
          memAvailable(q.columnIndex("mem_available_mb")), memPercent(q.columnIndex("mem_percent")),
          load1(q.columnIndex("load_1")), load5(q.columnIndex("load_5")), load15(q.columnIndex("load_15")),
          uptime(q.columnIndex("uptime")), source(q.columnIndex("source")),
          dockerRunning(q.columnIndex("docker_running")), dockerStopped(q.columnIndex("docker_stopped")),
          containersJson(q.columnIndex("containers_json")), volumesJson(q.columnIndex("volumes_json")),
          customJson(q.columnIndex("custom_json")), containersZlib(q.columnIndex("containers_zlib"))
    {
    }
    int ts, cpuPercent, cpuCores, memTotal, memUsed, memAvailable, memPercent, load1, load5, load15, uptime, source,
        dockerRunning, dockerStopped, containersJson, volumesJson, customJson, containersZlib;
};

// A NULL column is skipped rather than read as 0, so the list holds between zero and three values,
// in the order 1, 5, 15. insertSample writes NULL for a load that was missing or not finite.
QList<double> decodeLoadAverage(const SqliteStatement& q, const SnapshotColumns& c)
{
    QList<double> loads;
    loads.reserve(3);
    for (int column : { c.load1, c.load5, c.load15 }) {
        if (!q.isNull(column))
            loads.append(q.real(column));
    }
    return loads;
}

// Builds one sample from the row the statement stands on. The id is created afresh, so reading the
// same row twice gives two different ids; server and timestamp are what identify a sample. When
// volumes is given it takes the place of the row's own volumes_json.
ServerStats decodeSnapshotRow(const SqliteStatement& q, const SnapshotColumns& c, const QUuid& serverId,
    const QList<DiskStats>& disks, const std::optional<QList<DockerVolume>>& volumes, TextCache& texts)
{
    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = serverId;
    s.timestamp = dateOf(q.int64(c.ts));
    s.cpu = CPUStats { q.real(c.cpuPercent), q.int64(c.cpuCores) };
    s.memory = MemoryStats { q.real(c.memTotal), q.real(c.memUsed), q.real(c.memAvailable), q.real(c.memPercent) };
    s.disk = disks;
    if (!q.isNull(c.containersZlib) || !q.isNull(c.containersJson)) {
        std::optional<QList<DockerContainer>> containers;
        // The compressed payload is preferred. If it cannot be inflated or decoded, containers
        // stays empty and the plain containers_json column is tried next, which also serves rows
        // stored without a payload.
        if (!q.isNull(c.containersZlib)) {
            if (const auto bytes = StatsStore::inflateContainers(q.blob(c.containersZlib)))
                containers = StatsStore::decodeContainers(QString::fromUtf8(*bytes));
        }
        if (!containers)
            containers = StatsStore::decodeContainers(q.optionalText(c.containersJson));
        s.docker.containers = containers.value_or(QList<DockerContainer> {});
    }
    s.docker.totalRunning = q.int64(c.dockerRunning);
    s.docker.totalStopped = q.int64(c.dockerStopped);
    if (volumes)
        s.docker.volumes = *volumes;
    else if (!q.isNull(c.volumesJson))
        s.docker.volumes = StatsStore::decodeVolumes(q.optionalText(c.volumesJson)).value_or(QList<DockerVolume> {});
    s.uptime = texts.get(q.utf8(c.uptime));
    s.loadAverage = decodeLoadAverage(q, c);
    // Most rows hold no custom result: "[]" decodes to the empty list.
    if (!q.isNull(c.customJson) && q.utf8(c.customJson) != "[]")
        s.customResults = StatsStore::decodeCustomResults(q.optionalText(c.customJson)).value_or(QList<CustomCommandResult> {});
    // Any text other than "daemon" is read as live, so an unknown source does not reject the row.
    s.source = q.utf8(c.source) == "daemon" ? StatsSource::daemon : StatsSource::live;
    return s;
}

DiskStats decodeDiskRow(const SqliteStatement& q, int mount, int filesystem, int total, int used, int available,
    int percent, TextCache& texts)
{
    return DiskStats { texts.get(q.utf8(filesystem)), texts.get(q.utf8(mount)), q.real(total), q.real(used),
        q.real(available), q.real(percent) };
}

// Bucket widths in seconds. They must stay in ascending order, because bucketSize and
// bucketWithinBudget both take the first width that qualifies as the finest one.
const QList<qint64>& ladder()
{
    // Steps below a minute let fast-polled servers keep their detail: a
    // 4-hour window of 5 s polls comes back in 10 s buckets.
    static const QList<qint64> widths { 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600, 86400 };
    return widths;
}

// C++ division rounds toward zero, which would put times on both sides of the epoch into one
// bucket. This rounds down: -5 / 10 is 0 with remainder -5, the signs differ, and the result
// becomes -1. b must not be zero.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

std::optional<QList<DockerContainer>> StatsStore::decodeContainers(const std::optional<QString>& text)
{
    return decodeList<DockerContainer>(text, [](const QJsonValue& v) { return DockerContainer::fromJson(v); });
}

std::optional<QList<DockerVolume>> StatsStore::decodeVolumes(const std::optional<QString>& text)
{
    return decodeList<DockerVolume>(text, [](const QJsonValue& v) { return DockerVolume::fromJson(v); });
}

std::optional<QList<CustomCommandResult>> StatsStore::decodeCustomResults(const std::optional<QString>& text)
{
    return decodeList<CustomCommandResult>(text, [](const QJsonValue& v) { return CustomCommandResult::fromJson(v); });
}

// Both ends of the window are inclusive. An expectedRows of zero or less means the caller does not
// know the count, and the rows are then counted here before the list is reserved.
QList<ServerStats> StatsStore::fetchRawSnapshots(const QUuid& serverId, qint64 from, qint64 to, SqliteConnection& db,
    qsizetype expectedRows)
{
    const QString server = json::uuidText(serverId);
    TextCache texts;
    // Both statements walk the primary key in time order; disks are matched
    // to their snapshot as the two advance.
    SqliteStatement d = db.prepare(QStringLiteral(
        "SELECT * FROM disk_metrics WHERE server_id = ? AND ts BETWEEN ? AND ? ORDER BY ts ASC"));
    d.bindAll(server, from, to);
    const int dts = d.columnIndex("ts"), mount = d.columnIndex("mount_point"), fs = d.columnIndex("filesystem"),
              total = d.columnIndex("total_gb"), used = d.columnIndex("used_gb"),
              available = d.columnIndex("available_gb"), percent = d.columnIndex("usage_percent");
    // From here on, disk tells whether d stands on a row that has not been used yet. d must only
    // be read while it is true.
    bool disk = d.step();
    SqliteStatement q = db.prepare(QStringLiteral(
        "SELECT s.*, p.payload AS containers_zlib FROM snapshots s "
        "LEFT JOIN snapshot_container_payloads p ON p.id = s.containers_payload_id "
        "WHERE s.server_id = ? AND s.ts BETWEEN ? AND ? ORDER BY s.ts ASC"));
    q.bindAll(server, from, to);
    const SnapshotColumns columns(q);
    if (expectedRows <= 0) {
        expectedRows = db.queryInt64(QStringLiteral("SELECT COUNT(*) FROM snapshots WHERE server_id = ? AND ts BETWEEN ? AND ?"),
                             server, from, to)
                           .value_or(0);
    }
    // A sample is large: growing the list by doubling costs more than the
    // count (and returns memory to the system after every read).
    QList<ServerStats> samples;
    samples.reserve(expectedRows);
    QList<DiskStats> disks;
    while (q.step()) {
        const qint64 ts = q.int64(columns.ts);
        // Disk rows older than the current snapshot belong to no snapshot in the result and are
        // passed over; otherwise the match below would stall on them.
        while (disk && d.int64(dts) < ts)
            disk = d.step();
        // The previous sample may still share the old list's data, so a new list is started for
        // this one. The old size is only a guess at how much to reserve.
        const qsizetype previous = disks.size();
        disks = QList<DiskStats>();
        disks.reserve(previous);
        while (disk && d.int64(dts) == ts) {
            disks.append(decodeDiskRow(d, mount, fs, total, used, available, percent, texts));
            disk = d.step();
        }
        // No separate volume list is passed, so each historical sample shows just what its own row
        // recorded.
        samples.append(decodeSnapshotRow(q, columns, serverId, disks, std::nullopt, texts));
    }
    return samples;
}

// Unlike the window read, this takes the volumes from server_volumes, which holds one list per
// server. If that row is absent or unreadable, decodeSnapshotRow falls back to the snapshot's own
// volumes_json. An empty result means the server has no raw snapshot.
std::optional<ServerStats> StatsStore::fetchLatestRawSnapshot(const QUuid& serverId, SqliteConnection& db)
{
    const QString server = json::uuidText(serverId);
    SqliteStatement q = db.prepare(QStringLiteral(
        "SELECT s.*, p.payload AS containers_zlib FROM snapshots s "
        "LEFT JOIN snapshot_container_payloads p ON p.id = s.containers_payload_id "
        "WHERE s.server_id = ? ORDER BY s.ts DESC LIMIT 1"));
    q.bindAll(server);
    if (!q.step())
        return std::nullopt;
    const SnapshotColumns columns(q);
    const QList<DiskStats> disks = fetchDiskMetrics(serverId, q.int64(columns.ts), db);
    const auto volumes = decodeVolumes(
        db.queryText(QStringLiteral("SELECT volumes_json FROM server_volumes WHERE server_id = ?;"), server));
    TextCache texts;
    return decodeSnapshotRow(q, columns, serverId, disks, volumes, texts);
}

QList<DiskStats> StatsStore::fetchDiskMetrics(const QUuid& serverId, qint64 ts, SqliteConnection& db)
{
    SqliteStatement q = db.prepare(
        QStringLiteral("SELECT * FROM disk_metrics WHERE server_id = ? AND ts = ? ORDER BY mount_point ASC"));
    q.bindAll(json::uuidText(serverId), ts);
    const int mount = q.columnIndex("mount_point"), fs = q.columnIndex("filesystem"), total = q.columnIndex("total_gb"),
              used = q.columnIndex("used_gb"), available = q.columnIndex("available_gb"),
              percent = q.columnIndex("usage_percent");
    QList<DiskStats> disks;
    TextCache texts;
    while (q.step())
        disks.append(decodeDiskRow(q, mount, fs, total, used, available, percent, texts));
    return disks;
}

// Returns 0, meaning raw rows, while the window holds at most 60 seconds per point. With 300
// points, 14400 seconds gives 0 because the limit is 18000. For 86400 seconds the ideal width is
// 288, and the first ladder step that reaches it is 300.
qint64 StatsStore::bucketSize(int maxPoints, double range)
{
    maxPoints = std::max(1, maxPoints);
    if (!(range > 60.0 * maxPoints))
        return 0;
    const double ideal = std::trunc(range / maxPoints);
    for (const qint64 width : ladder()) {
        if (double(width) >= ideal)
            return width;
    }
    // Reached when even a day is narrower than the ideal width. chartHistory widens the result
    // afterwards through bucketWithinBudget.
    return 86400;
}

// Finds the finest width that is a multiple of unit and touches at most maxPoints buckets. It
// counts buckets touched, not the window's length divided by the width: from 5 to 605 with width
// 60 spans ten widths but touches buckets 0 to 10, which is eleven. With a budget of 10 and a unit
// of 60, the answer is therefore 120, touching six. unit must be positive.
qint64 StatsStore::bucketWithinBudget(qint64 from, qint64 to, int maxPoints, qint64 unit)
{
    maxPoints = std::max(1, maxPoints);
    auto fits = [&](qint64 width) {
        return width % unit == 0 && floorDiv(to, width) - floorDiv(from, width) + 1 <= maxPoints;
    };
    for (const qint64 width : ladder()) {
        if (width >= unit && fits(width))
            return width;
    }
    // Past the ladder the width doubles from one day. The cap ends the search where no width fits:
    // with one point, a window from -1 to 1 touches two buckets at every width.
    qint64 width = 86400;
    while (!fits(width) && width < (qint64(1) << 50))
        width *= 2;
    return width;
}

// Picks the source of a chart in a fixed order: retained history if it answers, then raw rows,
// then buckets of raw rows. The first two return at once, so the bucket width matters only when
// both declined.
QList<ServerStats> StatsStore::chartHistory(const QUuid& serverId, qint64 from, qint64 to, int maxPoints,
    SqliteConnection& db)
{
    maxPoints = std::max(1, maxPoints);
    if (auto retained = retainedHistory(serverId, from, to, m_clock(), db, maxPoints))
        return *retained;
    qint64 width = bucketSize(maxPoints, double(to - from));
    if (width < 1) {
        // Raw rows when they fit the budget; counting stops after the budget.
        const qint64 rows = db.queryInt64(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM snapshots "
                                                         "WHERE server_id = ? AND ts BETWEEN ? AND ? LIMIT ?)"),
                                  json::uuidText(serverId), from, to, qint64(maxPoints) + 1)
                                .value_or(0);
        if (rows <= maxPoints)
            return fetchRawSnapshots(serverId, from, to, db, rows);
    }
    // The finest step whose buckets fit the budget: fast polling or a window
    // not aligned to the buckets must not push the result past it.
    width = std::max(width, bucketWithinBudget(from, to, maxPoints));
    // The width can still be 0 before the max, when a short window held too many rows. One hour
    // polled every 5 seconds has about 720 rows; for 300 points, 10-second buckets would number at
    // least 360, so 15 seconds is used.
    return fetchBucketedSnapshots(serverId, from, to, width, db);
}

// A server whose raw rows are gone can still show a last value, taken from the retained levels.
QFuture<std::optional<ServerStats>> StatsStore::latestSnapshot(const QUuid& serverId)
{
    return m_pool->readAsync([serverId](SqliteConnection& db) {
        if (auto latest = fetchLatestRawSnapshot(serverId, db))
            return latest;
        return latestRetainedStats(serverId, db);
    });
}

QFuture<QList<ServerStats>> StatsStore::rawSnapshots(const QUuid& serverId, const QDateTime& from, const QDateTime& to)
{
    const qint64 fromSec = from.toSecsSinceEpoch(), toSec = to.toSecsSinceEpoch();
    return m_pool->readAsync(
        [serverId, fromSec, toSec](SqliteConnection& db) { return fetchRawSnapshots(serverId, fromSec, toSec, db); });
}

QFuture<QList<ServerStats>> StatsStore::aggregatedSnapshots(const QUuid& serverId, const QDateTime& from,
    const QDateTime& to, int maxPoints)
{
    const qint64 fromSec = from.toSecsSinceEpoch(), toSec = to.toSecsSinceEpoch();
    // chartHistory uses the store's clock, so the task captures this and the store must outlive
    // it.
    return m_pool->readAsync([this, serverId, fromSec, toSec, maxPoints](SqliteConnection& db) {
        // Taken inside the task, so the recorded time covers the query and not the wait for a
        // connection.
        const double start = PerfProbe::now();
        QList<ServerStats> result = chartHistory(serverId, fromSec, toSec, maxPoints, db);
        PerfProbe::shared().recordDuration(QStringLiteral("StatsStore.aggregatedSnapshots"), start);
        return result;
    });
}

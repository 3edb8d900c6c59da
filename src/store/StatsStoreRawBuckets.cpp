// Raw rows averaged into fixed buckets for a chart. The rows are read once in
// time order and folded as they come, which gives what a GROUP BY over the
// bucket start gives (averages over the values that are not NULL, the
// greatest text by byte order, the greatest counts) without sorting the
// window's rows first.

#include "store/StatsStore.h"

#include "model/JsonCoding.h"
#include "store/TextCache.h"

#include <QMap>

#include <map>
#include <string>

namespace {

// Running average that needs no list of its values. With nothing added there is no value, as AVG
// gives NULL when all its inputs are NULL.
struct Mean {
    double sum = 0;
    qint64 count = 0;
    void add(double value)
    {
        sum += value;
        ++count;
    }
    std::optional<double> value() const { return count > 0 ? std::optional<double>(sum / double(count)) : std::nullopt; }
};

// The greatest text as SQLite's BINARY collation orders UTF-8 bytes.
void keepGreatest(std::string& current, bool& present, std::string_view candidate)
{
    // present tells an empty text from no text yet, so the first candidate is taken even when it
    // is empty. string_view compares chars as unsigned bytes, which puts "z" (0x7A) before "é"
    // (0xC3 0xA9) as BINARY does.
    if (!present || std::string_view(current) < candidate) {
        current.assign(candidate);
        present = true;
    }
}

// What one bucket gathers from its snapshot rows: means for the measured values, maxima for the
// counts and the greatest text for uptime and source. The counts start at 0, so a negative one
// never shows.
struct SnapshotBucket {
    Mean cpu, memTotal, memUsed, memAvailable, memPercent, load1, load5, load15;
    qint64 cores = 0, running = 0, stopped = 0;
    std::string uptime, source;
    bool hasUptime = false, hasSource = false;
};

// The same for one mount point within one bucket.
struct DiskBucket {
    Mean total, used, available, percent;
    std::string filesystem;
    bool hasFilesystem = false;
};

} // namespace

// Gives one sample per bucket that has snapshot rows, in ascending order; empty buckets are left
// out, not filled. bucket must be above 0, as it divides the timestamps. from and to are both
// inclusive. Disks and snapshots are read by separate statements and joined by bucket start at the
// end.
QList<ServerStats> StatsStore::fetchBucketedSnapshots(const QUuid& serverId, qint64 from, qint64 to, qint64 bucket,
    SqliteConnection& db)
{
    const QString server = json::uuidText(serverId);
    // Mount points in byte order, as the statement's ORDER BY gave them.
    using Mounts = std::map<std::string, DiskBucket, std::less<>>;
    std::map<qint64, Mounts> disks;
    {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT ts,mount_point,filesystem,total_gb,used_gb,available_gb,usage_percent FROM disk_metrics "
            "WHERE server_id = ? AND ts BETWEEN ? AND ? ORDER BY ts"));
        q.bindAll(server, from, to);
        Mounts* current = nullptr;
        qint64 currentStart = 0;
        while (q.step()) {
            // Integer division drops the remainder: ts 1000 with bucket 300 gives 900. The first
            // start can therefore lie before from.
            const qint64 start = q.int64(0) / bucket * bucket;
            // Rows come in time order, so the map is searched only when the bucket changes. The
            // pointer stays valid meanwhile, because std::map does not move its entries on insert.
            if (!current || start != currentStart) {
                current = &disks[start];
                currentStart = start;
            }
            const std::string_view mount = q.utf8(1);
            // The transparent comparator of Mounts lets the view be looked up as it is; a string
            // is built only for a mount point new to this bucket.
            auto it = current->find(mount);
            if (it == current->end())
                it = current->emplace(std::string(mount), DiskBucket {}).first;
            DiskBucket& d = it->second;
            if (!q.isNull(2))
                keepGreatest(d.filesystem, d.hasFilesystem, q.utf8(2));
            d.total.add(q.real(3));
            d.used.add(q.real(4));
            d.available.add(q.real(5));
            d.percent.add(q.real(6));
        }
    }
    std::map<qint64, SnapshotBucket> snapshots;
    {
        SqliteStatement q = db.prepare(QStringLiteral(
            "SELECT ts,cpu_percent,cpu_cores,mem_total_mb,mem_used_mb,mem_available_mb,mem_percent,load_1,load_5,"
            "load_15,uptime,source,docker_running,docker_stopped FROM snapshots "
            "WHERE server_id = ? AND ts BETWEEN ? AND ? ORDER BY ts"));
        q.bindAll(server, from, to);
        SnapshotBucket* current = nullptr;
        qint64 currentStart = 0;
        while (q.step()) {
            const qint64 start = q.int64(0) / bucket * bucket;
            // Same walk as for the disks, with the same bucket formula: the two maps must agree on
            // the starts or the join below finds no disks.
            if (!current || start != currentStart) {
                current = &snapshots[start];
                currentStart = start;
            }
            SnapshotBucket& b = *current;
            b.cpu.add(q.real(1));
            b.cores = std::max(b.cores, q.int64(2));
            b.memTotal.add(q.real(3));
            b.memUsed.add(q.real(4));
            b.memAvailable.add(q.real(5));
            b.memPercent.add(q.real(6));
            // A NULL load is skipped, not added as 0: loads of 1, NULL and 3 average to 2, where a
            // 0 would give 1.33.
            for (auto [column, mean] : { std::pair { 7, &b.load1 }, std::pair { 8, &b.load5 }, std::pair { 9, &b.load15 } }) {
                if (!q.isNull(column))
                    mean->add(q.real(column));
            }
            keepGreatest(b.uptime, b.hasUptime, q.utf8(10));
            keepGreatest(b.source, b.hasSource, q.utf8(11));
            b.running = std::max(b.running, q.int64(12));
            b.stopped = std::max(b.stopped, q.int64(13));
        }
    }
    TextCache texts;
    QList<ServerStats> samples;
    samples.reserve(qsizetype(snapshots.size()));
    for (const auto& [start, b] : snapshots) {
        ServerStats s;
        // The id is made anew on each call, so it can't be used to recognise the same bucket in a
        // later result.
        s.id = QUuid::createUuid();
        s.serverId = serverId;
        s.timestamp = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
        s.cpu = CPUStats { b.cpu.value().value_or(0), b.cores };
        s.memory = MemoryStats { b.memTotal.value().value_or(0), b.memUsed.value().value_or(0),
            b.memAvailable.value().value_or(0), b.memPercent.value().value_or(0) };
        // Snapshots lead the join: disk rows in a bucket without any snapshot are dropped, and a
        // snapshot bucket without disk rows gets an empty disk list.
        if (const auto it = disks.find(start); it != disks.end()) {
            for (const auto& [mount, d] : it->second) {
                s.disk.append(DiskStats { texts.get(d.filesystem), texts.get(mount), d.total.value().value_or(0),
                    d.used.value().value_or(0), d.available.value().value_or(0), d.percent.value().value_or(0) });
            }
        }
        s.docker.totalRunning = b.running;
        s.docker.totalStopped = b.stopped;
        s.uptime = texts.get(b.uptime);
        // A load without any value in the bucket is left out of the list, which can then be
        // shorter than three.
        for (const Mean* load : { &b.load1, &b.load5, &b.load15 }) {
            if (const auto value = load->value())
                s.loadAverage.append(*value);
        }
        // A bucket with both "daemon" and "live" rows comes out as live, since "live" is the
        // greater text.
        s.source = b.source == "daemon" ? StatsSource::daemon : StatsSource::live;
        samples.append(s);
    }
    return samples;
}

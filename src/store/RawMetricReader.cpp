/*
 * Turns one server's snapshot rows into lists of metric keys and values by walking two queries
 * side by side, both ordered by ts: the snapshots with their container payloads, and the disk
 * rows. For a snapshot, read() fills m_values with the fixed metrics, the load, the disks, the
 * containers and the custom results, then hands the list to the visitor. The values hold pointers
 * to their keys, not copies: fixed keys are constants, disk and container keys stay in the two
 * maps, and custom keys live in m_rowKeys until the next row.
 */
#include "store/RawMetricReader.h"

#include "model/JsonCoding.h"

namespace {

const QString cpuKey = QStringLiteral("cpu");
const QString coresKey = QStringLiteral("cores");
const QString memTotalKey = QStringLiteral("mem.total");
const QString memUsedKey = QStringLiteral("mem.used");
const QString memAvailableKey = QStringLiteral("mem.available");
const QString memPercentKey = QStringLiteral("mem.percent");
const QString runningKey = QStringLiteral("docker.running");
const QString stoppedKey = QStringLiteral("docker.stopped");
const QString loadKeys[] = { QStringLiteral("load.1"), QStringLiteral("load.5"), QStringLiteral("load.15") };

// Stopped, exited and dead containers give no metrics; a container in another state does.
bool counted(const DockerContainer& container)
{
    return container.state != ContainerState::stopped && container.state != ContainerState::exited
        && container.state != ContainerState::dead;
}

} // namespace

RawMetricReader::RawMetricReader(SqliteConnection& db, const QString& server) : m_db(db), m_server(server)
{
    m_values.reserve(96);
}

const RawMetricReader::Keys4& RawMetricReader::diskKeys(std::string_view mount)
{
    // The map is searched with the view itself, so a std::string is built only when a mount point
    // is first seen.
    auto it = m_diskKeys.find(mount);
    if (it == m_diskKeys.end()) {
        const QString prefix = QStringLiteral("disk.") + QString::fromUtf8(mount.data(), qsizetype(mount.size()));
        it = m_diskKeys
                 .emplace(std::string(mount),
                     Keys4 { { prefix + QStringLiteral(".total"), prefix + QStringLiteral(".used"),
                                 prefix + QStringLiteral(".available"), prefix + QStringLiteral(".percent") },
                         m_nextKeyId })
                 .first;
        // A disk takes four numbers in a row and a container two, from one shared counter: if a
        // disk comes first it gets 11 to 14, and a container after it 15 and 16. The numbers hold
        // for the life of the reader, across calls of read().
        m_nextKeyId += 4;
    }
    return it->second;
}

const RawMetricReader::Keys2& RawMetricReader::containerKeys(const QString& name)
{
    auto it = m_containerKeys.find(name);
    if (it == m_containerKeys.end()) {
        const QString prefix = QStringLiteral("container.") + name;
        it = m_containerKeys
                 .emplace(name, Keys2 { { prefix + QStringLiteral(".cpu"), prefix + QStringLiteral(".memory") }, m_nextKeyId })
                 .first;
        m_nextKeyId += 2;
    }
    return it->second;
}

void RawMetricReader::put(const QString* key, double value, int keyId, qsizetype uniqueUpTo)
{
    // The search starts at uniqueUpTo, so a container or custom key is not compared with the
    // entries before its own kind. A repeated key keeps its place and takes the later value: two
    // containers of one name leave one pair, with the second one's figures. Equal pointers settle
    // that case at once; custom keys are new strings and need the text compare.
    for (qsizetype i = uniqueUpTo; i < m_values.size(); ++i) {
        if (m_values[i].key == key || *m_values[i].key == *key) {
            m_values[i].value = value;
            return;
        }
    }
    m_values.append({ key, value, keyId });
}

void RawMetricReader::addContainers(const SqliteStatement& row, int payloadColumn, int jsonColumn)
{
    // The same fallbacks as a sample read back: the payload when it inflates
    // and decodes, else the text column.
    std::optional<QList<DockerContainer>> containers;
    if (!row.isNull(payloadColumn)) {
        if (const auto bytes = StatsStore::inflateContainers(row.blob(payloadColumn)))
            containers = StatsStore::decodeContainers(QString::fromUtf8(*bytes));
    }
    if (!containers && !row.isNull(jsonColumn))
        containers = StatsStore::decodeContainers(row.text(jsonColumn));
    // With neither column readable the row is still visited, just without container metrics.
    if (!containers)
        return;
    const qsizetype first = m_values.size();
    for (const DockerContainer& container : std::as_const(*containers)) {
        if (!counted(container))
            continue;
        const Keys2& keys = containerKeys(container.name);
        put(&keys.keys[0], container.cpuPercent, keys.firstId, first);
        put(&keys.keys[1], container.memoryUsageMB, keys.firstId + 1, first);
    }
}

void RawMetricReader::addCustom(const SqliteStatement& row, int column)
{
    // An empty list is recognised by its text, which spares decoding it.
    if (row.isNull(column) || row.utf8(column) == "[]")
        return;
    const auto results = StatsStore::decodeCustomResults(row.text(column));
    if (!results)
        return;
    const qsizetype first = m_values.size();
    // Reserved up front: the row's values point into this list.
    m_rowKeys.reserve(results->size());
    for (const CustomCommandResult& result : *results) {
        if (!result.numericValue)
            continue;
        m_rowKeys.append(QStringLiteral("custom.") + json::uuidText(result.commandId) + QLatin1Char('.') + result.label);
        // The id is -1 because the key lives for this row only and has no lasting number.
        put(&m_rowKeys.last(), *result.numericValue, -1, first);
    }
}

void RawMetricReader::read(qint64 from, qint64 to, const Visit& visit)
{
    SqliteStatement disks = m_db.prepare(QStringLiteral(
        "SELECT ts,mount_point,total_gb,used_gb,available_gb,usage_percent FROM disk_metrics "
        "WHERE server_id=? AND ts BETWEEN ? AND ? ORDER BY ts"));
    disks.bindAll(m_server, from, to);
    // The disk query stays one row ahead of the snapshots; the flag says whether that row exists.
    bool disk = disks.step();
    // The LEFT JOIN keeps snapshots that have no stored payload; column 14 is NULL for them.
    SqliteStatement row = m_db.prepare(QStringLiteral(
        "SELECT s.ts,s.cpu_percent,s.cpu_cores,s.mem_total_mb,s.mem_used_mb,s.mem_available_mb,s.mem_percent,"
        "s.docker_running,s.docker_stopped,s.load_1,s.load_5,s.load_15,s.containers_json,s.custom_json,p.payload,"
        "s.source FROM snapshots s LEFT JOIN snapshot_container_payloads p ON p.id=s.containers_payload_id "
        "WHERE s.server_id=? AND s.ts BETWEEN ? AND ? ORDER BY s.ts"));
    row.bindAll(m_server, from, to);
    while (row.step()) {
        const qint64 ts = row.int64(0);
        m_values.clear();
        m_rowKeys.clear();
        m_values.append({ &cpuKey, row.real(1), 0 });
        m_values.append({ &coresKey, double(row.int64(2)), 1 });
        m_values.append({ &memTotalKey, row.real(3), 2 });
        m_values.append({ &memUsedKey, row.real(4), 3 });
        m_values.append({ &memAvailableKey, row.real(5), 4 });
        m_values.append({ &memPercentKey, row.real(6), 5 });
        m_values.append({ &runningKey, double(row.int64(7)), 6 });
        m_values.append({ &stoppedKey, double(row.int64(8)), 7 });
        // The load list holds the columns that are not NULL, in order.
        int load = 0;
        // Gaps close up: with load_1 NULL, load_5 0.7 and load_15 0.5, the row gives load.1 = 0.7
        // and load.5 = 0.5, numbered 8 and 9.
        for (int column = 9; column <= 11; ++column) {
            if (!row.isNull(column)) {
                m_values.append({ &loadKeys[load], row.real(column), 8 + load });
                ++load;
            }
        }
        // Disk rows without a snapshot of the same second are passed over: with snapshots at 100
        // and 160 and disk rows at 100, 130 and 160, the one at 130 is skipped on the way to 160.
        while (disk && disks.int64(0) < ts)
            disk = disks.step();
        while (disk && disks.int64(0) == ts) {
            const Keys4& keys = diskKeys(disks.utf8(1));
            // Appended without a search for repeats, since the table's primary key allows a mount
            // point once per server and second.
            for (int i = 0; i < 4; ++i)
                m_values.append({ &keys.keys[i], disks.real(2 + i), keys.firstId + i });
            disk = disks.step();
        }
        if (!row.isNull(14) || !row.isNull(12))
            addContainers(row, 14, 12);
        addCustom(row, 13);
        // Set before the visit, so that the visitor can ask fromCollector() about the row it was
        // given.
        m_fromCollector = row.utf8(15) == "daemon";
        // The list and the custom keys are cleared for the next row, so a visitor must copy what
        // it wants to keep, key texts included.
        visit(ts, m_values);
    }
}

/*
 * Builds samples from metric aggregates in two phases. First add() reads each key once, in index
 * order, and notes which field, disk, container or custom result it belongs to; then sample() can
 * be called for many points and looks values up by those indices, without parsing a key again.
 * Disks and containers are collected as groups in order of appearance and sorted by name only when
 * a sample is built after new keys came in.
 */
#include "store/RetainedSampleLayout.h"

#include "model/Numbers.h"
#include "model/PlausibleFigures.h"
#include "model/RetainedMetric.h"

#include <algorithm>
#include <iterator>

namespace {

// The order must match the Field enum from cpu on, and m_fixed has one slot per entry: add() turns
// a position here straight into a Field and a slot.
const char* const fixedKeys[] = { "cpu", "cores", "mem.total", "mem.used", "mem.available", "mem.percent",
    "docker.running", "docker.stopped", "load.1", "load.5", "load.15" };

// Whole part of an average; values that cannot be integers give 0.
qint64 truncated(double value)
{
    return numbers::toInteger(value).value_or(0);
}

} // namespace

RetainedSampleLayout::RetainedSampleLayout()
{
    std::fill(std::begin(m_fixed), std::end(m_fixed), -1);
}

// Groups are only appended, so the returned index stays valid in Metric::group; sorting works on a
// separate list of indices for that reason.
int RetainedSampleLayout::groupOf(QList<Group>& groups, const QString& name)
{
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].name == name)
            return int(i);
    }
    groups.append(Group { name, { -1, -1, -1, -1 } });
    return int(groups.size() - 1);
}

void RetainedSampleLayout::add(const QString& key)
{
    const int index = int(m_metrics.size());
    Metric metric;
    for (int i = 0; i < 11; ++i) {
        if (key == QLatin1String(fixedKeys[i])) {
            // For example "mem.total" is entry 2, which gives Field::memTotal, and m_fixed[2]
            // receives the metric's index.
            metric.field = Field(int(Field::cpu) + i);
            m_fixed[i] = index;
        }
    }
    static const QLatin1String diskParts[] = { QLatin1String(".total"), QLatin1String(".used"),
        QLatin1String(".available"), QLatin1String(".percent") };
    static const QLatin1String containerParts[] = { QLatin1String(".cpu"), QLatin1String(".memory") };
    if (key.startsWith(QLatin1String("disk."))) {
        for (int part = 0; part < 4; ++part) {
            // The length check keeps prefix and suffix from sharing a dot: "disk.total" has 10
            // characters, fewer than 5 + 6, and is refused, while "disk..total" passes with an
            // empty name.
            if (key.endsWith(diskParts[part]) && key.size() >= 5 + diskParts[part].size()) {
                metric.field = Field(int(Field::diskTotal) + part);
                // What lies between prefix and suffix is the name: "disk./var.used" has 14
                // characters, and 14 - 5 - 5 leaves the 4 of "/var".
                metric.group = groupOf(m_disks, key.mid(5, key.size() - 5 - diskParts[part].size()));
                m_disks[metric.group].parts[part] = index;
                m_disksSorted = false;
                break;
            }
        }
    } else if (key.startsWith(QLatin1String("container."))) {
        for (int part = 0; part < 2; ++part) {
            // The suffix is matched at the end, so a container name may itself contain dots:
            // "container.a.b.cpu" gives "a.b".
            if (key.endsWith(containerParts[part]) && key.size() >= 10 + containerParts[part].size()) {
                metric.field = Field(int(Field::containerCpu) + part);
                metric.group = groupOf(m_containers, key.mid(10, key.size() - 10 - containerParts[part].size()));
                m_containers[metric.group].parts[part] = index;
                m_containersSorted = false;
                break;
            }
        }
    } else if (key.startsWith(QLatin1String("custom."))) {
        // A key that customMetricParts cannot split keeps Field::none and adds nothing to a
        // sample.
        if (const auto custom = customMetricParts(key)) {
            metric.field = Field::custom;
            metric.group = int(m_customs.size());
            m_customs.append(Custom { custom->first, custom->second });
        }
    }
    // Unrecognised keys are stored too; leaving one out would shift the later indices against the
    // values passed to sample().
    m_metrics.push_back(metric);
}

const std::vector<int>& RetainedSampleLayout::sortedGroups(QList<Group>& groups, std::vector<int>& order, bool& sorted)
{
    // The order is rebuilt only after add() has cleared the flag, so a chart with many points
    // sorts its names once.
    if (!sorted) {
        order.resize(size_t(groups.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return groups[a].name < groups[b].name; });
        sorted = true;
    }
    return order;
}

ServerStats RetainedSampleLayout::sample(const QUuid& serverId, qint64 bucketStart, qint64 level,
    const std::vector<std::optional<MetricAggregate>>& values, const RetentionMap& retention)
{
    // A metric counts as absent when the chart has no such key (-1), when the values end before
    // its index, or when this point has no aggregate for it. Averages of absent metrics read as 0.
    auto present = [&](int index) { return index >= 0 && size_t(index) < values.size() && values[size_t(index)]; };
    auto average = [&](int index) { return present(index) ? values[size_t(index)]->average : 0.0; };
    auto fixed = [&](Field field) { return average(m_fixed[int(field) - int(Field::cpu)]); };

    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = serverId;
    s.timestamp = QDateTime::fromSecsSinceEpoch(bucketStart, Qt::UTC);
    s.cpu = { fixed(Field::cpu), truncated(fixed(Field::cores)) };
    s.memory = { fixed(Field::memTotal), fixed(Field::memUsed), fixed(Field::memAvailable), fixed(Field::memPercent) };
    plausible::withinTotal(s.memory);
    for (const int g : sortedGroups(m_disks, m_diskOrder, m_disksSorted)) {
        const Group& disk = m_disks[g];
        // The used figure decides whether a disk appears at this point; the other three parts may
        // be missing and then read 0.
        if (!present(disk.parts[1]))
            continue;
        s.disk.append({ disk.name, disk.name, average(disk.parts[0]), average(disk.parts[1]), average(disk.parts[2]),
            average(disk.parts[3]) });
    }
    for (const int g : sortedGroups(m_containers, m_containerOrder, m_containersSorted)) {
        const Group& group = m_containers[g];
        // A container appears only if it has a CPU value here; a missing memory value reads 0.
        if (!present(group.parts[0]))
            continue;
        DockerContainer c;
        // The keys carry only a name, so it serves as the id as well, and the state is set to
        // running.
        c.id = group.name;
        c.name = group.name;
        c.state = ContainerState::running;
        c.cpuPercent = average(group.parts[0]);
        c.memoryUsageMB = average(group.parts[1]);
        s.docker.containers.append(c);
    }
    s.docker.totalRunning = truncated(fixed(Field::running));
    s.docker.totalStopped = truncated(fixed(Field::stopped));
    s.loadAverage = { fixed(Field::load1), fixed(Field::load5), fixed(Field::load15) };
    // Custom results keep the order in which their keys were added. The loop stops at the shorter
    // of the two lists, so a short list of values is allowed.
    for (size_t i = 0; i < m_metrics.size() && i < values.size(); ++i) {
        if (m_metrics[i].field != Field::custom || !values[i])
            continue;
        const Custom& custom = m_customs[m_metrics[i].group];
        CustomCommandResult result;
        result.id = QUuid::createUuid();
        result.commandId = custom.commandId;
        result.label = custom.label;
        result.numericValue = values[i]->average;
        result.isAlert = false;
        s.customResults.append(result);
    }
    s.source = StatsSource::daemon;
    s.retention = retention;
    s.retentionInterval = level;
    return s;
}

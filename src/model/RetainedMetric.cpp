/*
 * Turns whole samples into flat series of numbers under text keys, and back. retainedMetrics()
 * spreads a ServerStats over keys such as "cpu" or "disk./home.used"; fromRetainedMetrics()
 * collects the averages under such keys into a new ServerStats, and RetainedMetric carries one
 * series value of a bucket as JSON. boundedMetricKey() and customMetricParts() rely on the same
 * key layout, so a changed prefix or suffix has to be changed in all of them.
 */
#include "model/RetainedMetric.h"

#include "model/BoundedText.h"
#include "model/JsonCoding.h"
#include "model/Numbers.h"
#include "model/PlausibleFigures.h"
#include "model/ServerStats.h"


#include <algorithm>

JsonNode RetainedMetric::toJson() const
{
    JsonNode node = JsonNode::object();
    node.insert(QStringLiteral("level"), level);
    node.insert(QStringLiteral("timestamp"), timestamp);
    node.insert(QStringLiteral("key"), key);
    node.insert(QStringLiteral("aggregate"), aggregate.toJson());
    // Left out when unset, not written as null; fromJson() reads the member as optional.
    if (sourceThrough)
        node.insert(QStringLiteral("sourceThrough"), *sourceThrough);
    return node;
}

RetainedMetric RetainedMetric::fromJson(const QJsonValue& value, const QString& what)
{
    const json::ObjectReader r(value, what);
    RetainedMetric metric;
    metric.level = r.requiredInteger(QStringLiteral("level"));
    metric.timestamp = r.requiredInteger(QStringLiteral("timestamp"));
    metric.key = r.requiredString(QStringLiteral("key"));
    metric.aggregate = MetricAggregate::fromJson(r.required(QStringLiteral("aggregate")), r.path(QStringLiteral("aggregate")));
    metric.sourceThrough = r.optional(QStringLiteral("sourceThrough"),
        [&](const QJsonValue& v) { return json::toInteger(v, r.path(QStringLiteral("sourceThrough"))); });
    return metric;
}

// Shortens an overlong key inside its name part, so that prefix and suffix survive and the result
// still belongs to its family. Keys that match no prefix and suffix pair are bounded as a whole.
QString boundedMetricKey(const QString& key)
{
    struct Family {
        QLatin1String prefix;
        qsizetype nameBound;
        QList<QLatin1String> suffixes;
    };
    static const Family families[] = {
        { QLatin1String("disk."), text_bounds::pathLength,
            { QLatin1String(".total"), QLatin1String(".used"), QLatin1String(".available"), QLatin1String(".percent") } },
        { QLatin1String("container."), text_bounds::nameLength, { QLatin1String(".cpu"), QLatin1String(".memory") } },
    };
    for (const Family& family : families) {
        if (!key.startsWith(family.prefix))
            continue;
        for (const QLatin1String suffix : family.suffixes) {
            // Negative when prefix and suffix would have to overlap: "disk.total" has 10
            // characters, and 10 - 5 - 6 = -1, so it is not taken for a disk with an empty name.
            const qsizetype nameLength = key.size() - family.prefix.size() - suffix.size();
            if (nameLength < 0 || !key.endsWith(suffix))
                continue;
            if (nameLength <= family.nameBound)
                return key;
            const QStringView name = QStringView(key).sliced(family.prefix.size(), nameLength);
            return QString(family.prefix) + boundedView(name, family.nameBound).toString() + suffix;
        }
    }
    return boundedText(key, text_bounds::pathLength);
}

// Splits a key into command id and label. The first piece is not compared with "custom", so the
// caller has to check the prefix, as fromRetainedMetrics() does. An empty label or an id that does
// not parse gives no value.
std::optional<std::pair<QUuid, QString>> customMetricParts(const QString& key)
{
    // "custom", the id, the rest.
    QStringList pieces;
    qsizetype start = 0;
    while (start <= key.size()) {
        // Once two pieces are found, the rest is taken whole, because a label may contain dots:
        // after the id, "disk.free" stays one label.
        if (pieces.size() == 2) {
            const QString rest = key.mid(start);
            if (!rest.isEmpty())
                pieces.append(rest);
            break;
        }
        const qsizetype dot = key.indexOf(QLatin1Char('.'), start);
        const QString piece = key.mid(start, dot < 0 ? -1 : dot - start);
        // Empty pieces are skipped, so doubled dots before the label do not shift the id to
        // another position.
        if (!piece.isEmpty())
            pieces.append(piece);
        if (dot < 0)
            break;
        start = dot + 1;
    }
    if (pieces.size() != 3)
        return std::nullopt;
    const std::optional<QUuid> commandId = json::parseUuid(pieces[1]);
    if (!commandId)
        return std::nullopt;
    return std::pair { *commandId, pieces[2] };
}

QHash<QString, double> ServerStats::retainedMetrics() const
{
    QHash<QString, double> values;
    values.reserve(12 + disk.size() * 4 + docker.containers.size() * 2 + customResults.size());
    values.insert(QStringLiteral("cpu"), cpu.usagePercent);
    values.insert(QStringLiteral("cores"), double(cpu.coreCount));
    values.insert(QStringLiteral("mem.total"), memory.totalMB);
    values.insert(QStringLiteral("mem.used"), memory.usedMB);
    values.insert(QStringLiteral("mem.available"), memory.availableMB);
    values.insert(QStringLiteral("mem.percent"), memory.usagePercent);
    values.insert(QStringLiteral("docker.running"), double(docker.totalRunning));
    values.insert(QStringLiteral("docker.stopped"), double(docker.totalStopped));
    static const char* const loadKeys[] = { "load.1", "load.5", "load.15" };
    // A sample with fewer than three load values leaves the other keys out; they read as 0 on the
    // way back.
    for (int i = 0; i < 3 && i < loadAverage.size(); ++i)
        values.insert(QLatin1String(loadKeys[i]), loadAverage[i]);
    for (const DiskStats& d : disk) {
        const QString prefix = QStringLiteral("disk.") + d.mountPoint;
        values.insert(prefix + QStringLiteral(".total"), d.totalGB);
        values.insert(prefix + QStringLiteral(".used"), d.usedGB);
        values.insert(prefix + QStringLiteral(".available"), d.availableGB);
        values.insert(prefix + QStringLiteral(".percent"), d.usagePercent);
    }
    for (const DockerContainer& c : docker.containers) {
        // Stopped containers get no series. That is why fromRetainedMetrics() can mark each
        // container it finds as running.
        if (c.state == ContainerState::stopped || c.state == ContainerState::exited || c.state == ContainerState::dead)
            continue;
        const QString prefix = QStringLiteral("container.") + c.name;
        values.insert(prefix + QStringLiteral(".cpu"), c.cpuPercent);
        values.insert(prefix + QStringLiteral(".memory"), c.memoryUsageMB);
    }
    for (const CustomCommandResult& r : customResults) {
        // Results without a number leave no series. Two results with the same command and label
        // share one key, and the later one replaces the earlier.
        if (r.numericValue)
            values.insert(QStringLiteral("custom.") + json::uuidText(r.commandId) + QLatin1Char('.') + r.label,
                *r.numericValue);
    }
    return values;
}

namespace {

// A missing series reads as 0, so the rebuilt sample cannot tell "not recorded" from a recorded
// average of 0.
double averageOf(const RetentionMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? 0.0 : it->average;
}

// Whole part of an average; values that cannot be integers give 0.
qint64 truncated(double value)
{
    return numbers::toInteger(value).value_or(0);
}

} // namespace

// Rebuilds a sample for one bucket from its series. Fixed figures are looked up by key, while
// disks, containers and custom results are first discovered by scanning the keys for their names.
ServerStats ServerStats::fromRetainedMetrics(const QUuid& serverId, qint64 bucketStart, qint64 level,
    const RetentionMap& aggregates)
{
    ServerStats s;
    // A fresh random id on each call, so two rebuilds of the same bucket do not share an id.
    s.id = QUuid::createUuid();
    s.serverId = serverId;
    s.timestamp = QDateTime::fromSecsSinceEpoch(bucketStart, Qt::UTC);
    s.cpu = { averageOf(aggregates, QStringLiteral("cpu")), truncated(averageOf(aggregates, QStringLiteral("cores"))) };
    s.memory = { averageOf(aggregates, QStringLiteral("mem.total")), averageOf(aggregates, QStringLiteral("mem.used")),
        averageOf(aggregates, QStringLiteral("mem.available")), averageOf(aggregates, QStringLiteral("mem.percent")) };
    // Each average was looked up by itself, so nothing before this line ties used and available to
    // the total. If "mem.total" is missing, both become 0.
    plausible::withinTotal(s.memory);

    QStringList mounts;
    QStringList containerNames;
    QStringList customKeys;
    for (auto it = aggregates.constBegin(); it != aggregates.constEnd(); ++it) {
        const QString& key = it.key();
        // One suffix per family is enough to find each name once; a disk without a ".used" series
        // or a container without ".cpu" is not rebuilt. Prefix and suffix take 5 + 5 characters
        // here and 10 + 4 for containers, hence the minimum sizes: "disk./home.used" has 15, and
        // mid(5, 5) gives "/home", while "disk.used" with 9 is passed over.
        if (key.startsWith(QLatin1String("disk.")) && key.endsWith(QLatin1String(".used")) && key.size() >= 10)
            mounts.append(key.mid(5, key.size() - 10));
        else if (key.startsWith(QLatin1String("container.")) && key.endsWith(QLatin1String(".cpu")) && key.size() >= 14)
            containerNames.append(key.mid(10, key.size() - 14));
        if (key.startsWith(QLatin1String("custom.")))
            customKeys.append(key);
    }
    // The map need not yield its keys in a useful order; sorting gives disks and containers the
    // same order in each rebuilt sample.
    std::sort(mounts.begin(), mounts.end());
    std::sort(containerNames.begin(), containerNames.end());

    for (const QString& mount : mounts) {
        const QString prefix = QStringLiteral("disk.") + mount;
        // The keys carry only the mount point, so it fills both text fields.
        s.disk.append({ mount, mount, averageOf(aggregates, prefix + QStringLiteral(".total")),
            averageOf(aggregates, prefix + QStringLiteral(".used")), averageOf(aggregates, prefix + QStringLiteral(".available")),
            averageOf(aggregates, prefix + QStringLiteral(".percent")) });
    }
    for (const QString& name : containerNames) {
        const QString prefix = QStringLiteral("container.") + name;
        DockerContainer c;
        // The container's own id is not part of the key, so the name stands in for it.
        c.id = name;
        c.name = name;
        c.state = ContainerState::running;
        c.cpuPercent = averageOf(aggregates, prefix + QStringLiteral(".cpu"));
        c.memoryUsageMB = averageOf(aggregates, prefix + QStringLiteral(".memory"));
        s.docker.containers.append(c);
    }
    s.docker.totalRunning = truncated(averageOf(aggregates, QStringLiteral("docker.running")));
    s.docker.totalStopped = truncated(averageOf(aggregates, QStringLiteral("docker.stopped")));

    s.uptime = QString();
    s.loadAverage = { averageOf(aggregates, QStringLiteral("load.1")), averageOf(aggregates, QStringLiteral("load.5")),
        averageOf(aggregates, QStringLiteral("load.15")) };

    for (const QString& key : customKeys) {
        // A key that does not split into id and label is skipped here, but it remains in the
        // retention map set below.
        const std::optional<std::pair<QUuid, QString>> parts = customMetricParts(key);
        if (!parts)
            continue;
        CustomCommandResult result;
        result.id = QUuid::createUuid();
        result.commandId = parts->first;
        result.label = parts->second;
        result.numericValue = averageOf(aggregates, key);
        result.isAlert = false;
        s.customResults.append(result);
    }

    s.source = StatsSource::daemon;
    // The fields above hold averages only; the map keeps low and high of each series available to
    // readers of the sample.
    s.retention = aggregates;
    s.retentionInterval = level;
    return s;
}

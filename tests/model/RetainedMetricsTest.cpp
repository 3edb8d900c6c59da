/*
 * Checks that a stats snapshot can be flattened into figures under dotted text keys and rebuilt
 * from aggregates stored under the same keys. The round trip wraps the flat figures through the
 * helpers and hands them to fromRetainedMetrics, which has to find names inside keys even when the
 * names contain dots. Further cases feed it incomplete or malformed keys, and the last test covers
 * the JSON form of a single retained metric.
 */
#include "model/JsonCoding.h"
#include "model/RetainedMetric.h"
#include "model/ServerStats.h"

#include <gtest/gtest.h>

namespace {

MetricAggregate avg(double value)
{
    return { value, value, value, 1 };
}

RetentionMap aggregatesOf(const QHash<QString, double>& values)
{
    RetentionMap map;
    for (auto it = values.begin(); it != values.end(); ++it)
        map.insert(it.key(), avg(it.value()));
    return map;
}

} // namespace

TEST(RetainedMetrics, FlattenAndRebuildKeepAwkwardNames)
{
    ServerStats s;
    s.serverId = QUuid::createUuid();
    s.cpu = { 42, 4 };
    s.memory = { 1000, 600, 400, 60 };
    // The first mount point ends in ".used", which is also the suffix of a disk key. Its key
    // becomes "disk./mnt/data.used.used", so a rebuild that stopped at the first ".used" would
    // return /mnt/data.
    s.disk = { { QStringLiteral("/dev/a"), QStringLiteral("/mnt/data.used"), 10, 4, 6, 40 },
        { QStringLiteral("/dev/b"), QStringLiteral("/"), 20, 10, 10, 50 } };
    // The exited container must yield no keys, while the paused one is kept like a running one.
    s.docker.containers = {
        { QStringLiteral("1"), QStringLiteral("api.beta"), QString(), QString(), ContainerState::running, 3, 30 },
        { QStringLiteral("2"), QStringLiteral("old"), QString(), QString(), ContainerState::exited, 9, 90 },
        { QStringLiteral("3"), QStringLiteral("held"), QString(), QString(), ContainerState::paused, 1, 10 },
    };
    s.docker.totalRunning = 2;
    s.docker.totalStopped = 1;
    s.loadAverage = { 1.5, 0.5 };
    const QUuid commandId = QUuid::createUuid();
    s.customResults = { { QUuid::createUuid(), commandId, QStringLiteral("p.95"), QString(), 12.0, false },
        { QUuid::createUuid(), commandId, QStringLiteral("text"), QString(), std::nullopt, false } };

    const QHash<QString, double> flat = s.retainedMetrics();
    EXPECT_EQ(flat.value(QStringLiteral("cores")), 4);
    EXPECT_TRUE(flat.contains(QStringLiteral("load.5")));
    EXPECT_FALSE(flat.contains(QStringLiteral("load.15")));
    EXPECT_TRUE(flat.contains(QStringLiteral("disk./mnt/data.used.used")));
    EXPECT_TRUE(flat.contains(QStringLiteral("container.api.beta.cpu")));
    EXPECT_FALSE(flat.contains(QStringLiteral("container.old.cpu")));
    EXPECT_TRUE(flat.contains(QStringLiteral("container.held.memory")));
    const QString customKey = QStringLiteral("custom.") + json::uuidText(commandId) + QStringLiteral(".p.95");
    EXPECT_EQ(flat.value(customKey), 12);
    // Eight fixed figures, two load averages, four figures for each of two disks, two for each of
    // the two kept containers and one custom result make 23 keys. The result without a number adds
    // none.
    EXPECT_EQ(flat.size(), 8 + 2 + 8 + 4 + 1);

    const ServerStats back = ServerStats::fromRetainedMetrics(s.serverId, 1700000100, 300, aggregatesOf(flat));
    EXPECT_EQ(back.serverId, s.serverId);
    EXPECT_EQ(back.timestamp.toSecsSinceEpoch(), 1700000100);
    EXPECT_EQ(back.cpu.usagePercent, 42);
    EXPECT_EQ(back.cpu.coreCount, 4);
    ASSERT_EQ(back.disk.size(), 2);
    EXPECT_EQ(back.disk[0].mountPoint, QStringLiteral("/")); // sorted
    EXPECT_EQ(back.disk[1].mountPoint, QStringLiteral("/mnt/data.used"));
    // The keys name a disk by its mount point, so that also fills the filesystem field and /dev/a
    // does not come back.
    EXPECT_EQ(back.disk[1].filesystem, QStringLiteral("/mnt/data.used"));
    EXPECT_EQ(back.disk[1].usagePercent, 40);
    ASSERT_EQ(back.docker.containers.size(), 2);
    EXPECT_EQ(back.docker.containers[0].name, QStringLiteral("api.beta"));
    EXPECT_EQ(back.docker.containers[0].memoryUsageMB, 30);
    EXPECT_EQ(back.docker.containers[1].name, QStringLiteral("held"));
    // The paused state is not carried by the keys, so "held" comes back as running.
    EXPECT_EQ(back.docker.containers[1].state, ContainerState::running);
    EXPECT_EQ(back.docker.totalRunning, 2);
    // Two averages went in; the missing third is filled with 0 to keep the list at three entries.
    EXPECT_EQ(back.loadAverage, QList<double>({ 1.5, 0.5, 0 }));
    ASSERT_EQ(back.customResults.size(), 1);
    EXPECT_EQ(back.customResults[0].commandId, commandId);
    EXPECT_EQ(back.customResults[0].label, QStringLiteral("p.95"));
    EXPECT_EQ(back.source, StatsSource::daemon);
    EXPECT_EQ(back.retentionInterval, 300);
    EXPECT_EQ(back.retention.size(), flat.size());
}

TEST(RetainedMetrics, RebuildEdgeCases)
{
    const ServerStats empty = ServerStats::fromRetainedMetrics(QUuid::createUuid(), 0, 3600, {});
    EXPECT_EQ(empty.cpu.coreCount, 0);
    EXPECT_TRUE(empty.disk.isEmpty());
    EXPECT_TRUE(empty.docker.containers.isEmpty());
    EXPECT_EQ(empty.loadAverage, QList<double>({ 0, 0, 0 }));
    EXPECT_EQ(empty.source, StatsSource::daemon);

    const QString id = json::uuidText(QUuid::createUuid());
    const ServerStats s = ServerStats::fromRetainedMetrics(QUuid::createUuid(), 0, 3600,
        aggregatesOf({ { QStringLiteral("cores"), 3.6 }, { QStringLiteral("disk./.total"), 10 },
            { QStringLiteral("disk./.percent"), 10 }, { QStringLiteral("custom.") + id + QStringLiteral("."), 1 },
            { QStringLiteral("custom.not-a-uuid.label"), 1 }, { QStringLiteral("container.x.memory"), 5 },
            { QStringLiteral("cores.extra"), 1 } }));
    // The fraction is dropped, not rounded, so 3.6 gives 3. The key "cores.extra" does not feed
    // the count either.
    EXPECT_EQ(s.cpu.coreCount, 3);
    EXPECT_TRUE(s.disk.isEmpty());           // no ".used" key
    EXPECT_TRUE(s.customResults.isEmpty());  // empty label, bad uuid
    EXPECT_TRUE(s.docker.containers.isEmpty()); // no ".cpu" key
    // Keys that yield no disk, container or custom result still stay in the aggregates, so all
    // seven entries are found.
    EXPECT_EQ(s.retention.size(), 7);

    // Figures that cannot be integers never become undefined conversions.
    const ServerStats huge = ServerStats::fromRetainedMetrics(QUuid::createUuid(), 0, 300,
        aggregatesOf({ { QStringLiteral("cores"), 1e300 }, { QStringLiteral("docker.running"), -1e300 } }));
    // 1e300 is far beyond the range of an integer, and C++ leaves such a conversion undefined, so
    // the value has to be checked before it is converted. It reads as 0.
    EXPECT_EQ(huge.cpu.coreCount, 0);
    EXPECT_EQ(huge.docker.totalRunning, 0);
}

TEST(RetainedMetric, JsonAndCursor)
{
    const RetainedMetric open { 300, 600, QStringLiteral("cpu"), { 1, 0, 2, 3 }, std::nullopt };
    const QJsonObject object = open.toJson().toJsonValue().toObject();
    EXPECT_FALSE(object.contains(QStringLiteral("sourceThrough")));
    EXPECT_EQ(RetainedMetric::fromJson(object), open);
    RetainedMetric partial = open;
    partial.sourceThrough = 700;
    EXPECT_EQ(RetainedMetric::fromJson(partial.toJson().toJsonValue()), partial);
    QJsonObject noKey = object;
    noKey.remove(QStringLiteral("key"));
    EXPECT_THROW(RetainedMetric::fromJson(noKey), JsonDecodeError);
    // The outer parentheses are needed because the preprocessor would otherwise split the braced
    // lists into macro arguments at their commas.
    EXPECT_EQ((RetainedSyncCursor { QStringLiteral("g"), 1, 2 }), (RetainedSyncCursor { QStringLiteral("g"), 1, 2 }));
    EXPECT_NE((RetainedSyncCursor { QStringLiteral("g"), 1, 2 }), (RetainedSyncCursor { QStringLiteral("g"), 1, 3 }));
}

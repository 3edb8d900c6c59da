/*
 * Tests reading and writing one stats snapshot as JSON, together with the text forms of container
 * states and stats sources. A filled snapshot is the common starting point: one test writes it to
 * text and reads it back, another damages one key at a time to separate keys that fall back to a
 * default from keys that make decoding throw. The remaining tests cover the smaller parsers and
 * the Docker part.
 */
#include "model/JsonCoding.h"
#include "model/ServerStats.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// A syntax error is recorded but does not stop the test, and the caller then gets an empty object.
// The fatal ASSERT macros return without a value, so they cannot be used in a function that
// returns one.
QJsonObject parse(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.object();
}

// The source is left at its default, which the round trip then expects to be live. One custom
// result has a number and the other has none, so both ways of writing the optional value are
// covered.
ServerStats sample()
{
    ServerStats s;
    s.id = QUuid::createUuid();
    s.serverId = QUuid::createUuid();
    s.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    s.cpu = { 12.5, 8 };
    s.memory = { 16000, 4000, 12000, 25 };
    s.disk = { { QStringLiteral("/dev/sda1"), QStringLiteral("/"), 100, 40, 60, 40 } };
    s.docker.containers = { { QStringLiteral("abc"), QStringLiteral("web"), QStringLiteral("nginx:1.25"),
        QStringLiteral("Up 2 hours"), ContainerState::running, 1.5, 120 } };
    s.docker.totalRunning = 1;
    s.docker.volumes = { { QStringLiteral("data"), QStringLiteral("local"), QStringLiteral("/var/lib/docker/volumes/data") } };
    s.uptime = QStringLiteral("up 3 days, 4 hours");
    s.loadAverage = { 0.5, 0.25, 0.125 };
    s.customResults = { { QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("q"), QStringLiteral("7"), 7.0, true },
        { QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("t"), QStringLiteral("hello"), std::nullopt, false } };
    s.retention.insert(QStringLiteral("cpu"), { 10, 5, 20, 3 });
    s.retentionInterval = 300;
    return s;
}

} // namespace

TEST(ServerStats, RoundTrip)
{
    const ServerStats original = sample();
    // Going through real text also tests that Qt's parser accepts what the writer produces, which
    // converting the tree directly would not show.
    const QJsonObject object = parse(original.toJson().toJson());
    const ServerStats back = ServerStats::fromJson(object);
    EXPECT_EQ(back.id, original.id);
    EXPECT_EQ(back.timestamp, original.timestamp);
    EXPECT_EQ(back.cpu.coreCount, 8);
    EXPECT_EQ(back.memory.availableMB, 12000);
    EXPECT_EQ(back.disk.at(0).mountPoint, QStringLiteral("/"));
    EXPECT_EQ(back.docker.containers.at(0).image, QStringLiteral("nginx:1.25"));
    EXPECT_EQ(back.docker.volumes.at(0).mountpoint, QStringLiteral("/var/lib/docker/volumes/data"));
    EXPECT_EQ(back.loadAverage, original.loadAverage);
    EXPECT_EQ(back.customResults.at(0).numericValue, 7.0);
    EXPECT_FALSE(back.customResults.at(1).numericValue);
    // An empty numeric value is left out of the object instead of being written as null.
    EXPECT_FALSE(object.value(QStringLiteral("customResults")).toArray().at(1).toObject().contains(QStringLiteral("numericValue")));
    EXPECT_EQ(back.retention.value(QStringLiteral("cpu")), (MetricAggregate { 10, 5, 20, 3 }));
    EXPECT_EQ(back.retentionInterval, 300);
    EXPECT_EQ(back.source, StatsSource::live);
}

TEST(ServerStats, LaterKeysFallBackAndRequiredKeysFail)
{
    const QJsonObject full = sample().toJson().toJsonValue().toObject();
    struct Case {
        const char* what;
        QString key;
        QJsonValue value;
        bool decodes;
    };
    // An undefined value stands for removing the key. Source, interval and retention fall back to
    // defaults: the text "300" gives an interval of 0, as it is not parsed as a number. Uptime,
    // load average and timestamp are required.
    const Case cases[] = {
        { "no source", "source", QJsonValue::Undefined, true },
        { "unknown source", "source", QStringLiteral("batch"), true },
        { "retention interval as text", "retentionInterval", QStringLiteral("300"), true },
        { "retention not an object", "retention", 5, true },
        { "no uptime", "uptime", QJsonValue::Undefined, false },
        { "no load average", "loadAverage", QJsonValue::Undefined, false },
        { "timestamp not a date", "timestamp", QStringLiteral("soon"), false },
    };
    for (const Case& c : cases) {
        QJsonObject object = full;
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        if (!c.decodes) {
            EXPECT_THROW(ServerStats::fromJson(object), JsonDecodeError) << c.what;
            continue;
        }
        const ServerStats s = ServerStats::fromJson(object);
        if (c.key == QLatin1String("source")) {
            EXPECT_EQ(s.source, StatsSource::live) << c.what;
        } else if (c.key == QLatin1String("retentionInterval")) {
            EXPECT_EQ(s.retentionInterval, 0) << c.what;
        } else if (c.key == QLatin1String("retention")) {
            EXPECT_TRUE(s.retention.isEmpty()) << c.what;
        }
    }
    QJsonObject daemon = full;
    daemon.insert(QStringLiteral("source"), QStringLiteral("daemon"));
    // Shows that the source key is really read; the cases above would also pass if the result were
    // always live.
    EXPECT_EQ(ServerStats::fromJson(daemon).source, StatsSource::daemon);
}

TEST(DockerStats, VolumesAreTolerantCountsAreRequired)
{
    EXPECT_TRUE(DockerStats::fromJson(parse(R"({"containers": [], "totalRunning": 0, "totalStopped": 0})")).volumes.isEmpty());
    EXPECT_TRUE(DockerStats::fromJson(parse(R"({"containers": [], "totalRunning": 0, "totalStopped": 0, "volumes": null})")).volumes.isEmpty());
    EXPECT_THROW(DockerStats::fromJson(parse(R"({"containers": [], "totalRunning": 0})")), JsonDecodeError);
    EXPECT_TRUE(DockerStats::empty().containers.isEmpty());
    EXPECT_EQ(DockerStats::empty().totalRunning, 0);
}

TEST(ContainerState, ParseTable)
{
    struct Case {
        const char* text;
        ContainerState state;
    };
    // Matching ignores case. Status phrases are recognised in part: "Up 2 hours (Paused)" gives
    // paused, but "Up 5 minutes" gives unknown, because "up" has to be the whole text to mean
    // running.
    const Case cases[] = {
        { "running", ContainerState::running }, { "RUNNING", ContainerState::running }, { "up", ContainerState::running },
        { "Up", ContainerState::running }, { "Up 5 minutes", ContainerState::unknown },
        { "Up 2 hours (Paused)", ContainerState::paused }, { "Restarting (1) 5 seconds ago", ContainerState::restarting },
        { "Exited (0) 3 hours ago", ContainerState::exited }, { "created", ContainerState::stopped },
        { "stopped", ContainerState::stopped }, { "dead", ContainerState::dead }, { "removing", ContainerState::unknown },
        { "", ContainerState::unknown },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseContainerState(QString::fromLatin1(c.text)), c.state) << c.text;
    // This lookup does not ignore case and gives an empty result for "Running", unlike the parser
    // above.
    EXPECT_FALSE(containerStateFromText(QStringLiteral("Running")));
    EXPECT_EQ(containerStateFromText(QStringLiteral("paused")), ContainerState::paused);

    // Decoding reads through the parser, encoding writes the text form.
    const QJsonObject container = parse(R"({"id": "1", "name": "n", "image": "i", "status": "s", "state": "created",
        "cpuPercent": 0, "memoryUsageMB": 0})");
    const DockerContainer decoded = DockerContainer::fromJson(container);
    EXPECT_EQ(decoded.state, ContainerState::stopped);
    // The word "created" is folded into stopped on reading, so writing the container back does not
    // restore the original text.
    EXPECT_EQ(decoded.toJson().toJsonValue().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
}

TEST(StatsSource, ExactTextOnly)
{
    EXPECT_EQ(statsSourceFromText(QStringLiteral("live")), StatsSource::live);
    EXPECT_EQ(statsSourceFromText(QStringLiteral("daemon")), StatsSource::daemon);
    // An unknown text gives no value here; the fallback to live belongs to decoding a snapshot, as
    // the "batch" case shows.
    EXPECT_FALSE(statsSourceFromText(QStringLiteral("Live")));
}

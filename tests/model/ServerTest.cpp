/*
 * Tests the server configuration model: its JSON coding, the choice of disks to show, group
 * sorting and the end of a snooze. Coding is checked from two sides. A server filled with unusual
 * values goes out and back unchanged, and an older object lacking later keys is altered one key at
 * a time to show which errors are tolerated and which throw. The snooze test changes the process
 * time zone, so it runs in a fixture that puts it back afterwards.
 */
#include "model/JsonCoding.h"
#include "model/Server.h"
#include "model/ServerGroup.h"
#include "model/SnoozeDuration.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cstdlib>
#include <ctime>

namespace {

QJsonObject parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// A server object as written before the later keys existed.
const char* const legacyServer = R"({
    "id": "6f1c1f9e-0d1e-4a5b-9c8d-7e6f5a4b3c2d", "name": "web", "hostname": "10.0.0.1", "port": 22,
    "username": "root", "authMethod": {"sshKey": {"path": "~/.ssh/id_ed25519"}}, "pollingInterval": 30,
    "customCommands": [], "isEnabled": true, "tags": ["b", "a", "b"],
    "thresholds": {"cpuWarning": 70, "cpuCritical": 90, "memoryWarning": 75, "memoryCritical": 90,
                   "diskWarning": 80, "diskCritical": 95}
})";

// An undefined value removes the key, so a table row can express a missing key and a wrong value
// through the same argument. The text is parsed anew on each call, so changes do not add up.
QJsonObject legacyWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = parse(legacyServer);
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Many values differ from what makeNew gives: the flags are false, the port is 2222 and the
// warm-up is 45. If coding lost one of them and a default took its place, the equality check would
// fail. The quotes in the name also exercise text escaping.
Server fullServer()
{
    Server server = Server::makeNew();
    server.name = QStringLiteral("db \"primary\"");
    server.hostname = QStringLiteral("db.example.net");
    server.port = 2222;
    server.username = QStringLiteral("admin");
    server.authMethod = AuthMethod::password();
    server.pollingInterval = 12.5;
    server.customCommands = { { QUuid::createUuid(), QStringLiteral("queue"), QStringLiteral("wc -l < /q"),
                                  OutputFormat::numeric, 100.0, ThresholdOperator::greaterThan },
        { QUuid::createUuid(), QStringLiteral("info"), QStringLiteral("uname -a"), OutputFormat::json, std::nullopt,
            std::nullopt } };
    server.thresholds.warmupSeconds = 45;
    server.isEnabled = false;
    server.tags = { QStringLiteral("prod"), QStringLiteral("eu") };
    server.jumpHost = JumpHost { QStringLiteral("bastion"), 22, QStringLiteral("jump"), AuthMethod::sshKey(QStringLiteral("/k")) };
    server.groupId = QUuid::createUuid();
    server.alertsEnabled = false;
    server.excludedDiskMounts = { QStringLiteral("/") };
    server.enabledDiskMounts = { QStringLiteral("/boot") };
    server.showDeploymentMarkers = false;
    server.mutedDeploymentRepos = { QStringLiteral("nginx"), QStringLiteral("redis") };
    return server;
}

} // namespace

TEST(Server, RoundTripsEveryFieldInDeclarationOrder)
{
    const Server server = fullServer();
    const QByteArray text = server.toJson().toJson();
    EXPECT_EQ(Server::fromJson(QJsonDocument::fromJson(text).object()), server);

    const QStringList expectedOrder = { "id", "name", "hostname", "port", "username", "authMethod", "pollingInterval",
        "customCommands", "thresholds", "isEnabled", "tags", "jumpHost", "groupId", "alertsEnabled",
        "excludedDiskMounts", "enabledDiskMounts", "showDeploymentMarkers", "mutedDeploymentRepos" };
    QStringList order;
    // The named node keeps the tree alive while the loop walks its members. The order is read from
    // this tree because QJsonObject sorts its keys and would lose the declaration order.
    const JsonNode node = server.toJson();
    for (const auto& member : node.members())
        order << member.first;
    EXPECT_EQ(order, expectedOrder);
    EXPECT_TRUE(text.contains(json::uuidText(server.id).toUtf8())); // upper case
}

TEST(Server, AbsentOptionalsAreLeftOut)
{
    Server server = fullServer();
    server.jumpHost.reset();
    server.groupId.reset();
    server.customCommands[0].thresholdValue.reset();
    server.customCommands[0].thresholdOperator.reset();
    const QJsonObject object = server.toJson().toJsonValue().toObject();
    EXPECT_FALSE(object.contains(QStringLiteral("jumpHost")));
    EXPECT_FALSE(object.contains(QStringLiteral("groupId")));
    const QJsonObject command = object.value(QStringLiteral("customCommands")).toArray().at(0).toObject();
    EXPECT_FALSE(command.contains(QStringLiteral("thresholdValue")));
    EXPECT_FALSE(command.contains(QStringLiteral("thresholdOperator")));
    EXPECT_EQ(Server::fromJson(object), server);
}

TEST(Server, LegacyObjectGetsTheDefaultsOfLaterKeys)
{
    const Server server = Server::fromJson(parse(legacyServer));
    EXPECT_TRUE(server.alertsEnabled);
    EXPECT_TRUE(server.excludedDiskMounts.isEmpty());
    EXPECT_TRUE(server.enabledDiskMounts.isEmpty());
    EXPECT_TRUE(server.showDeploymentMarkers);
    EXPECT_TRUE(server.mutedDeploymentRepos.isEmpty());
    EXPECT_FALSE(server.jumpHost);
    EXPECT_FALSE(server.groupId);
    EXPECT_EQ(server.tags, QStringList({ "b", "a", "b" })); // ordered, duplicates kept
    EXPECT_EQ(server.thresholds.warmupSeconds, 20);
    EXPECT_EQ(server.thresholds.recoverySeconds, 20);
    EXPECT_EQ(server.authMethod, AuthMethod::sshKey(QStringLiteral("~/.ssh/id_ed25519")));
}

TEST(Server, DecodingTable)
{
    struct Case {
        const char* what;
        QString key;
        QJsonValue value; // Undefined removes the key
        bool decodes;
    };
    const QJsonObject jumpWithoutPort = parse(R"({"hostname": "b", "username": "u", "authMethod": {"password": {}}})");
    // Keys added later fall back to a default when their value has the wrong kind, such as a
    // number in place of a set. Jump host and group accept null as absent, but a value that is
    // there must decode: a jump host without a port or a group id that is no uuid fails the whole
    // server. Unknown enum texts such as "numeric" and ">=" are refused too.
    const Case cases[] = {
        { "tolerant bool as string", "alertsEnabled", QStringLiteral("yes"), true },
        { "tolerant set as number", "excludedDiskMounts", 3, true },
        { "tolerant set with wrong elements", "mutedDeploymentRepos", QJsonArray { 1, 2 }, true },
        { "jump host null", "jumpHost", QJsonValue::Null, true },
        { "jump host without port", "jumpHost", jumpWithoutPort, false },
        { "group id not a uuid", "groupId", QStringLiteral("nope"), false },
        { "group id null", "groupId", QJsonValue::Null, true },
        { "required name missing", "name", QJsonValue::Undefined, false },
        { "required port as text", "port", QStringLiteral("22"), false },
        { "required port fractional", "port", 22.5, false },
        { "required tags null", "tags", QJsonValue::Null, false },
        { "thresholds without cpuWarning", "thresholds", parse(R"({"cpuCritical": 1, "memoryWarning": 1,
            "memoryCritical": 1, "diskWarning": 1, "diskCritical": 1})"), false },
        { "unknown output format", "customCommands", QJsonArray { parse(R"({"id": "6f1c1f9e-0d1e-4a5b-9c8d-7e6f5a4b3c2d",
            "label": "l", "command": "c", "parseAs": "numeric"})") }, false },
        { "unknown threshold operator", "customCommands", QJsonArray { parse(R"({"id": "6f1c1f9e-0d1e-4a5b-9c8d-7e6f5a4b3c2d",
            "label": "l", "command": "c", "parseAs": "Numeric", "thresholdOperator": ">="})") }, false },
        { "extra members ignored", "somethingNew", QStringLiteral("x"), true },
    };
    for (const Case& c : cases) {
        const QJsonObject object = legacyWith(c.key, c.value);
        if (c.decodes)
            EXPECT_NO_THROW(Server::fromJson(object)) << c.what;
        else
            EXPECT_THROW(Server::fromJson(object), JsonDecodeError) << c.what;
    }
    // The text "no" is not read as false; a value that is not a bool leaves the default, which is
    // true.
    EXPECT_TRUE(Server::fromJson(legacyWith(QStringLiteral("alertsEnabled"), QStringLiteral("no"))).alertsEnabled);
}

TEST(Server, UnusablePollIntervalsReadAsTheFallback)
{
    // Zero, half a second and negative intervals read as 60 seconds, while 1 is still kept as it
    // is.
    for (double seconds : { 0.0, 0.5, -10.0 })
        EXPECT_EQ(Server::fromJson(legacyWith(QStringLiteral("pollingInterval"), seconds)).pollingInterval, 60) << seconds;
    EXPECT_EQ(Server::fromJson(legacyWith(QStringLiteral("pollingInterval"), 1)).pollingInterval, 1);
    // JSON has no form for NaN or infinity, so the rule is tested directly. NaN makes every
    // ordered comparison false, so a check that merely rejects values below a minimum would let it
    // through.
    EXPECT_FALSE(Server::isUsablePollingInterval(std::nan("")));
    EXPECT_FALSE(Server::isUsablePollingInterval(INFINITY));
}

TEST(Server, ThresholdsTolerateMissingTimings)
{
    const AlertThresholds t = AlertThresholds::fromJson(parse(R"({"cpuWarning": 1, "cpuCritical": 2,
        "memoryWarning": 3, "memoryCritical": 4, "diskWarning": 5, "diskCritical": 6, "recoverySeconds": "x"})"));
    EXPECT_EQ(t.cpuCritical, 2);
    EXPECT_EQ(t.warmupSeconds, 20);
    EXPECT_EQ(t.recoverySeconds, 20);
}

TEST(AuthMethodCoding, Cases)
{
    EXPECT_EQ(AuthMethod::fromJson(parse(R"({"password": {}, "other": 1})")), AuthMethod::password());
    EXPECT_EQ(AuthMethod::fromJson(parse(R"({"sshKey": {"path": "/k"}})")), AuthMethod::sshKey(QStringLiteral("/k")));
    // Exactly one known method must be present. These texts hold two, none and none, as an unknown
    // key such as "other" is not counted, and all give the same message.
    for (const char* text : { R"({"password": {}, "sshKey": {"path": "/k"}})", "{}", R"({"other": {}})" }) {
        try {
            AuthMethod::fromJson(parse(text));
            // Reached only when decoding did not throw, so a text accepted by mistake still fails
            // the test.
            ADD_FAILURE() << text;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("Invalid number of keys found, expected one.")) << text;
        }
    }
    // The right key alone is not enough: its value must be an object, and for sshKey that object
    // must hold a path.
    EXPECT_THROW(AuthMethod::fromJson(parse(R"({"password": true})")), JsonDecodeError);
    EXPECT_THROW(AuthMethod::fromJson(parse(R"({"sshKey": {}})")), JsonDecodeError);
    EXPECT_EQ(AuthMethod::password().toJson().toCompactJson(), QByteArray(R"({"password":{}})"));
    EXPECT_EQ(AuthMethod::sshKey(QStringLiteral("/k")).toJson().toCompactJson(), QByteArray(R"({"sshKey":{"path":"/k"}})"));
}

TEST(Server, DiskVisibility)
{
    const auto disks = [](QStringList mounts) {
        QList<DiskStats> list;
        for (const QString& mount : mounts)
            list.append(DiskStats { QStringLiteral("/dev/x"), mount, 1, 1, 0, 100 });
        return list;
    };
    struct Case {
        QStringList mounts;
        QStringList excluded;
        QStringList enabled;
        QStringList visible;
    };
    // Mounts at or below /boot are hidden unless they are enabled or the list has no other mounts,
    // so /boot and /boot/efi alone are both shown. Exclusion wins over enabling: with "/" in both
    // sets it is hidden, and /boot stays hidden too because "/" still counts as another mount.
    // Matching goes by whole path parts, so /bootstrap does not lie below /boot.
    const Case cases[] = {
        { { "/", "/boot" }, {}, {}, { "/" } },
        { { "/", "/boot" }, {}, { "/boot" }, { "/", "/boot" } },
        { { "/", "/boot" }, { "/" }, { "/" }, {} },
        { { "/boot", "/boot/efi" }, {}, {}, { "/boot", "/boot/efi" } },
        { { "/", "/boot/efi" }, {}, {}, { "/" } },
        { { "/bootstrap", "/boot" }, {}, {}, { "/bootstrap" } },
        { { "/data", "/" }, { "/data" }, {}, { "/" } },
        { {}, {}, {}, {} },
    };
    for (const Case& c : cases) {
        Server server = Server::makeNew();
        server.excludedDiskMounts = QSet<QString>(c.excluded.begin(), c.excluded.end());
        server.enabledDiskMounts = QSet<QString>(c.enabled.begin(), c.enabled.end());
        QStringList visible;
        for (const DiskStats& disk : server.visibleDisks(disks(c.mounts)))
            visible << disk.mountPoint;
        EXPECT_EQ(visible, c.visible) << c.mounts.join(QLatin1Char(' ')).toStdString();
    }
    // With an empty disk list there is no other mount, so /boot counts as visible.
    EXPECT_TRUE(Server::makeNew().isDiskMountVisible(QStringLiteral("/boot"), {}));
}

TEST(ServerGroup, CodingAndStableSort)
{
    // The two groups with order 1 must keep their input order, a1 before a2, which a sort that is
    // not stable would not ensure.
    const QList<ServerGroup> groups = { { QUuid::createUuid(), QStringLiteral("b"), 2 },
        { QUuid::createUuid(), QStringLiteral("a1"), 1 }, { QUuid::createUuid(), QStringLiteral("a2"), 1 } };
    const QList<ServerGroup> sorted = ServerGroup::sorted(groups);
    EXPECT_EQ(sorted[0].name, QStringLiteral("a1"));
    EXPECT_EQ(sorted[1].name, QStringLiteral("a2"));
    EXPECT_EQ(sorted[2].name, QStringLiteral("b"));
    EXPECT_EQ(ServerGroup::fromJson(groups[0].toJson().toJsonValue()), groups[0]);
    EXPECT_THROW(ServerGroup::fromJson(parse(R"({"id": "6f1c1f9e-0d1e-4a5b-9c8d-7e6f5a4b3c2d", "name": "x"})")),
        JsonDecodeError);
}

TEST(Server, NewServerDefaults)
{
    const Server server = Server::makeNew();
    EXPECT_FALSE(server.id.isNull());
    EXPECT_EQ(server.port, 22);
    EXPECT_EQ(server.username, QStringLiteral("root"));
    EXPECT_EQ(server.authMethod, AuthMethod::sshKey(QStringLiteral("~/.ssh/id_rsa")));
    EXPECT_EQ(server.pollingInterval, 60);
    // The list holds warning and critical percentages for cpu, memory and disk, then the two
    // timings in seconds.
    EXPECT_EQ(server.thresholds, (AlertThresholds { 70, 90, 75, 90, 80, 95, 20, 20 }));
    EXPECT_TRUE(server.isEnabled && server.alertsEnabled && server.showDeploymentMarkers);
}

// Runs its tests in New York time, a zone with daylight saving, whatever the machine uses. TZ
// belongs to the whole process, so TearDown has to put it back or later tests would run in the
// same zone.
class SnoozeInTimeZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("TZ");
        // The text is copied before qputenv runs, since the pointer from getenv may not stay valid
        // after a change. An unset TZ is stored as a null array, a TZ set to nothing as an empty
        // one that is not null.
        m_previous = previous ? QByteArray(previous) : QByteArray();
        qputenv("TZ", "America/New_York");
        tzset();
    }
    void TearDown() override
    {
        // The test is isNull and not isEmpty, because an empty TZ and a missing one are different
        // settings.
        if (m_previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previous);
        tzset();
    }
    QByteArray m_previous;
};

TEST_F(SnoozeInTimeZone, UntilTomorrowEndsAtTheNextLocalMidnight)
{
    struct Case {
        const char* now;      // local time
        const char* expected; // local time
    };
    // A start exactly at midnight moves on to the next one, a full day later. On 1 November, day
    // start plus 24 hours would be 23:00 the same day, and on 8 March it would be 01:00 on the
    // 9th, so the end has to follow the calendar date and not a fixed number of hours.
    const Case cases[] = {
        { "2026-06-10T23:59:00", "2026-06-11T00:00:00" },
        { "2026-06-10T00:00:00", "2026-06-11T00:00:00" },
        { "2026-11-01T12:00:00", "2026-11-02T00:00:00" }, // a 25-hour day
        { "2026-03-08T12:00:00", "2026-03-09T00:00:00" }, // a 23-hour day
    };
    for (const Case& c : cases) {
        // Text without an offset is read as local time, which the fixture has set to New York.
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate);
        const QDateTime end = snoozeEndDate(SnoozeDuration::untilTomorrow, now).toLocalTime();
        EXPECT_EQ(end.toString(Qt::ISODate), QString::fromLatin1(c.expected)) << c.now;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Four hours are a fixed span, 4 * 3600 = 14400 seconds, not tied to the calendar.
    EXPECT_EQ(now.secsTo(snoozeEndDate(SnoozeDuration::hours4, now)), 14400);
    EXPECT_EQ(allSnoozeDurations().size(), 8);
    EXPECT_EQ(snoozeDurationLabel(SnoozeDuration::hours1), QStringLiteral("1 hour"));
}

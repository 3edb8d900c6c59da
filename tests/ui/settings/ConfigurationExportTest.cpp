// The configuration export's bytes against fixture files: metrics off and on,
// a server without samples, every query failing, redaction, and a version
// that needs escaping. Run with TARNEL_WRITE_FIXTURES=1 to rewrite them.

#include "support/RunTask.h"
#include "ui/settings/ConfigurationExport.h"

#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

namespace {

// Writes exports of a small fleet to a temporary file and compares the bytes with stored fixtures,
// adding direct checks where layout or omission matters. Samples come from source(), which answers
// from the global stored table and logs every requested range in windows. Both globals are cleared
// before each ConfigurationExportTest case, and a test must fill stored before it exports. Times
// and ids are fixed, so the same input gives the same bytes on every run.
const QDateTime started = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC); // 2027-01-15 08:00 UTC

Server makeServer(const char* id, const QString& name)
{
    Server s;
    s.id = QUuid(QString::fromLatin1(id));
    s.name = name;
    s.hostname = name + QStringLiteral(".example.net");
    s.username = QStringLiteral("deploy");
    return s;
}

// One server with a key and a jump host, one with passwords throughout, and one left at its
// defaults. The constructor reads groups[0], so the list must keep at least one entry.
struct Fleet {
    Server keyed = makeServer("{0b0e7a52-3f7c-4c54-9a3e-1c2d3e4f5a6b}", QStringLiteral("web-1"));
    Server password = makeServer("{7d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", QStringLiteral("db-1"));
    Server quiet = makeServer("{c3d4e5f6-a7b8-4c9d-8e0f-112233445566}", QStringLiteral("batch-1"));
    QList<ServerGroup> groups = { { QUuid(QStringLiteral("{a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}")),
        QStringLiteral("Production"), 0 } };

    Fleet()
    {
        keyed.authMethod = AuthMethod::sshKey(QStringLiteral("~/.ssh/id_ed25519"));
        keyed.jumpHost = JumpHost { QStringLiteral("bastion.example.net"), 2222, QStringLiteral("hop"),
            AuthMethod::sshKey(QStringLiteral("/home/ann/.ssh/jump")) };
        CustomCommand queue;
        queue.id = QUuid(QStringLiteral("{99999999-8888-4777-a666-555555555555}"));
        queue.label = QStringLiteral("Queue depth");
        queue.command = QStringLiteral("redis-cli llen jobs");
        queue.parseAs = OutputFormat::numeric;
        keyed.customCommands = { queue };
        keyed.groupId = groups[0].id;
        password.authMethod = AuthMethod::password();
        password.jumpHost = JumpHost { QStringLiteral("gw.example.net"), 22, QStringLiteral("ops"), AuthMethod::password() };
    }
};

ServerStats sample(const Server& server, qint64 secondsBefore, double cpu)
{
    ServerStats s;
    // The offset, padded to twelve digits, ends the id: 120 gives ...-000000000120. Two servers
    // sampled at the same offset therefore share a sample id.
    s.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(secondsBefore, 12, 10, QLatin1Char('0')));
    s.serverId = server.id;
    s.timestamp = started.addSecs(-secondsBefore);
    s.cpu.usagePercent = cpu;
    s.cpu.coreCount = 4;
    s.memory = { 8000, 2000, 6000, 25 };
    s.uptime = QStringLiteral("up 3 days");
    s.loadAverage = { 0.5, 0.25, 0.125 };
    CustomCommandResult result;
    // The id of the fleet's "Queue depth" command, so for the keyed server the result belongs to a
    // configured command.
    result.commandId = QUuid(QStringLiteral("{99999999-8888-4777-a666-555555555555}"));
    result.output = QStringLiteral("12");
    s.customResults = { result };
    return s;
}

// Samples per server; a server without an entry fails its query.
QHash<QUuid, QList<ServerStats>> stored;
// Ranges asked for, in call order, as pairs of start and end.
QList<std::pair<QDateTime, QDateTime>> windows;

QFuture<QList<ServerStats>> source(QUuid id, QDateTime from, QDateTime to)
{
    // Logged before the outcome is decided, so failing queries are counted too.
    windows.append({ from, to });
    QPromise<QList<ServerStats>> promise;
    promise.start();
    // Asks contains() first because value() alone would return an empty list for a missing server,
    // and a failed query would look like one without samples.
    if (stored.contains(id))
        promise.addResult(stored.value(id));
    else
        promise.setException(StoreError(QStringLiteral("disk I/O error")));
    // A QPromise destroyed before finish() cancels its future, so the result has to be completed
    // before returning.
    promise.finish();
    return promise.future();
}

QByteArray exportBytes(const ConfigurationExport& content)
{
    // The directory is deleted on return, so the bytes are read out before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    // The clock passed in is five seconds past the export's start, which lets a test tell the two
    // times apart.
    const std::optional<QString> error = runTask(writeConfigurationExport(
        content, &source, [] { return started.addSecs(5); }, path));
    EXPECT_EQ(error, std::nullopt);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void expectFixture(const QByteArray& actual, const QString& name)
{
    const QString path = QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/settings/") + name;
    // In rewrite mode the file is written first and then read back below, so the comparison passes
    // on whatever was just produced.
    if (qEnvironmentVariableIsSet("TARNEL_WRITE_FIXTURES")) {
        QDir().mkpath(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/settings"));
        QFile out(path);
        // ASSERT_ returns from this helper only, not from the calling test, and needs a void
        // function. That is why exportBytes, which returns a value, uses EXPECT_.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(actual);
    }
    QFile expected(path);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = expected.readAll();
    EXPECT_EQ(actual, bytes) << name.toStdString();
}

ConfigurationExport content(const Fleet& fleet, bool metrics, const QString& version = QStringLiteral("1.0.0"))
{
    ConfigurationExport c;
    c.servers = { fleet.keyed, fleet.password, fleet.quiet };
    c.groups = fleet.groups;
    c.includeMetrics = metrics;
    c.appVersion = version;
    c.startedAt = started;
    return c;
}

class ConfigurationExportTest : public ::testing::Test {
protected:
    // The globals outlive a test, whereas GoogleTest builds a new fixture object, and so a new
    // fleet, for each one.
    void SetUp() override
    {
        stored.clear();
        windows.clear();
    }
    Fleet fleet;
};

} // namespace

TEST_F(ConfigurationExportTest, WithoutMetrics)
{
    const QByteArray bytes = exportBytes(content(fleet, false));
    expectFixture(bytes, QStringLiteral("export-without-metrics.json"));
    EXPECT_TRUE(bytes.startsWith("{\n  \"exportedAt\": \"2027-01-15T08:00:00Z\",\n  \"appVersion\": \"1.0.0\",\n  \"servers\": [\n"));
    EXPECT_TRUE(bytes.endsWith("\n]\n}"));
    EXPECT_FALSE(bytes.contains("\"groups\""));
    // With metrics off the source is not called at all.
    EXPECT_TRUE(windows.isEmpty());
    // Paths redacted; host names, users, commands and the password method are there.
    EXPECT_FALSE(bytes.contains("id_ed25519"));
    EXPECT_FALSE(bytes.contains("/home/ann/.ssh/jump"));
    // Two come from the keyed server, its own key and its jump host's. The password server has no
    // path, so the third belongs to the server left at its default method. The search text
    // includes the space before the colon, which the outer members such as "appVersion" do not
    // have.
    EXPECT_EQ(bytes.count("\"path\" : \"<redacted>\""), 3);
    EXPECT_TRUE(bytes.contains("\"password\" : {}"));
    EXPECT_TRUE(bytes.contains("redis-cli llen jobs"));
    EXPECT_TRUE(bytes.contains("bastion.example.net"));
}

TEST_F(ConfigurationExportTest, WithMetricsAServerWithoutSamplesAndOneThatFails)
{
    stored.insert(fleet.keyed.id, { sample(fleet.keyed, 120, 12.5), sample(fleet.keyed, 60, 50) });
    stored.insert(fleet.password.id, {}); // no samples: an empty array
    // batch-1's query fails: no member.
    const QByteArray bytes = exportBytes(content(fleet, true));
    expectFixture(bytes, QStringLiteral("export-with-metrics.json"));
    EXPECT_TRUE(bytes.contains(",\n  \"groups\": [\n"));
    EXPECT_TRUE(bytes.contains("\n    \"7D1C2B3A-4E5F-4A6B-8C7D-9E0F1A2B3C4D\": []"));
    // The colon limits the search to a member name, so the same id standing as a value would not
    // count.
    EXPECT_FALSE(bytes.contains("\"C3D4E5F6-A7B8-4C9D-8E0F-112233445566\":"));
    // The failing server is last in the list, so the empty array before it must close the object
    // without a trailing comma.
    EXPECT_TRUE(bytes.endsWith(": []\n  }\n}"));
    ASSERT_EQ(windows.size(), 3);
    // 604800 seconds are seven days. The range starts seven days before startedAt, at 2027-01-08
    // 08:00:00, but ends at the clock's reading, 2027-01-15 08:00:05.
    EXPECT_EQ(windows[0].first, started.addSecs(-604800));
    EXPECT_EQ(windows[0].second, started.addSecs(5));
}

TEST_F(ConfigurationExportTest, EveryQueryFailing)
{
    // Nothing was put in stored, so all three queries fail.
    const QByteArray bytes = exportBytes(content(fleet, true));
    expectFixture(bytes, QStringLiteral("export-all-queries-failing.json"));
    EXPECT_TRUE(bytes.contains("\"groups\""));
    // The member is left out altogether instead of being written as an empty object, while the
    // groups stay.
    EXPECT_FALSE(bytes.contains("\"metrics\""));
    EXPECT_TRUE(bytes.endsWith("\n]\n}"));
}

TEST_F(ConfigurationExportTest, AVersionWithAQuoteIsAJsonString)
{
    // The value is 2.0 "beta"\1. In JSON each quote and the backslash gain a backslash, and the
    // literal checked below escapes those once more for C++.
    ConfigurationExport c = content(fleet, false, QStringLiteral("2.0 \"beta\"\\1"));
    c.servers = { fleet.password };
    const QByteArray bytes = exportBytes(c);
    expectFixture(bytes, QStringLiteral("export-version-with-quote.json"));
    EXPECT_TRUE(bytes.contains("  \"appVersion\": \"2.0 \\\"beta\\\"\\\\1\",\n"));
}

TEST_F(ConfigurationExportTest, ServersThatCannotBeEncodedStopTheExport)
{
    ConfigurationExport c = content(fleet, false);
    // JSON has no NaN, so encoding the servers fails. Unlike a failed query, this ends the export
    // with an error text.
    c.servers[0].pollingInterval = std::numeric_limits<double>::quiet_NaN();
    QTemporaryDir dir;
    EXPECT_EQ(runTask(writeConfigurationExport(c, &source, [] { return started; }, dir.filePath(QStringLiteral("x.json")))),
        QStringLiteral("Failed to encode servers"));
}

TEST_F(ConfigurationExportTest, AServerWhoseSamplesCannotBeEncodedHasNoMember)
{
    ServerStats broken = sample(fleet.keyed, 60, 1);
    // Infinity cannot be written as JSON either, but here only this server's samples are lost.
    broken.cpu.usagePercent = std::numeric_limits<double>::infinity();
    stored.insert(fleet.keyed.id, { broken });
    stored.insert(fleet.password.id, { sample(fleet.password, 60, 2) });
    const QByteArray bytes = exportBytes(content(fleet, true));
    EXPECT_FALSE(bytes.contains("\"0B0E7A52-3F7C-4C54-9A3E-1C2D3E4F5A6B\": ["));
    // The skipped server came first, so the next one must open the object with no comma before it.
    EXPECT_TRUE(bytes.contains(",\n  \"metrics\": {\n    \"7D1C2B3A-4E5F-4A6B-8C7D-9E0F1A2B3C4D\": [\n"));
}

TEST(ConfigurationExportNames, FileNameAndRedaction)
{
    EXPECT_EQ(configurationExportFileName(1800000000), QStringLiteral("tarnel-export-1800000000.json"));
    Server s;
    s.authMethod = AuthMethod::sshKey(QStringLiteral("~/.ssh/id_rsa"));
    const Server redacted = redactedForExport(s);
    EXPECT_EQ(redacted.authMethod.path, QStringLiteral("<redacted>"));
    // Redaction must not add a jump host to a server that has none.
    EXPECT_FALSE(redacted.jumpHost);
    EXPECT_EQ(exportSamplesText({}), QByteArray("[]"));
}

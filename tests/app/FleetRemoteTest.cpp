// The model monitoring servers on a real loopback sshd: a healthy key login,
// a closed port and a password login whose password sits in the keychain;
// the master connections of a server removed or edited.

#include "ModelFixture.h"
#include "ssh/KnownHostsEditor.h"
#include "support/SshdFixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class FleetRemoteTest : public ModelFixture {
protected:
    void SetUp() override
    {
        m_realSsh = true;
        const QString error = m_sshd.start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    SshdFixture m_sshd;
};

TEST_F(FleetRemoteTest, MonitorsHealthyUnreachableAndPasswordServers)
{
    Server healthy = m_sshd.keyServer();
    healthy.name = QStringLiteral("healthy");
    healthy.pollingInterval = 30;
    healthy.thresholds.memoryWarning = 0.001; // any used memory crosses it
    healthy.thresholds.memoryCritical = 0.002;
    healthy.thresholds.warmupSeconds = 0;
    Server closed = healthy;
    closed.id = QUuid::createUuid();
    closed.name = QStringLiteral("closed");
    closed.port = closedPort();
    closed.alertsEnabled = false;
    saveServers({ healthy, closed });
    auto model = makeModel();

    Server withPassword = m_sshd.passwordServer();
    withPassword.name = QStringLiteral("password");
    withPassword.pollingInterval = 30;
    SSHPasswords passwords;
    passwords.target = SSHPasswords::Login { m_sshd.passwordEndpoint(), std::nullopt, QString::fromLatin1(SshdFixture::password) };
    runTask(model->saveServer(withPassword, passwords));
    ASSERT_EQ(model->servers().size(), 3);

    model->startMonitoring(); // first polls after 0, 10 and 20 s of the manual clock
    ASSERT_TRUE(settleUntil([&] { return model->latestStats().contains(healthy.id); }, 30));
    m_clock.advance(10);
    ASSERT_TRUE(settleUntil([&] { return model->connectionErrors().contains(closed.id); }, 30));
    EXPECT_EQ(model->connectionErrors().value(closed.id), QStringLiteral("Unable to reach server"));
    m_clock.advance(10);
    ASSERT_TRUE(settleUntil([&] { return model->latestStats().contains(withPassword.id); }, 30));
    EXPECT_GT(model->latestStats().value(withPassword.id).cpu.coreCount, 0);

    // The healthy server's crossed memory threshold alerted and notified. A busy
    // machine may also raise CPU alerts, so the memory one is looked up.
    const QList<MonitorAlert> alerts = model->alerts();
    EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [&](const MonitorAlert& alert) {
        return alert.serverId == healthy.id && alert.category == AlertCategory::memory
            && alert.severity == AlertSeverity::critical;
    }));
    EXPECT_TRUE(std::any_of(m_notifications.begin(), m_notifications.end(),
        [](const auto& notification) { return notification.title == QStringLiteral("Critical: healthy"); }));
    EXPECT_TRUE(model->isAlertSounding());

    // The unreachable server backs off to 60 s and then counts its failures.
    m_clock.advance(60);
    ASSERT_TRUE(settleUntil([&] { return model->failureCounts().value(closed.id) == 2; }, 30));
    EXPECT_EQ(model->connectionErrors().value(closed.id), QStringLiteral("Unable to reach server (2 consecutive failures)"));

    // Snoozed, the healthy server raises nothing more.
    model->snooze(healthy.id, SnoozeDuration::hours1);
    EXPECT_FALSE(model->isAlertSounding());
    const auto healthyAlerts = [&] {
        const QList<MonitorAlert> all = model->alerts();
        return std::count_if(all.begin(), all.end(), [&](const MonitorAlert& alert) { return alert.serverId == healthy.id; });
    };
    const auto alertCount = healthyAlerts();
    const QDateTime before = model->latestStats().value(healthy.id).timestamp;
    m_clock.advance(30);
    ASSERT_TRUE(settleUntil([&] { return model->latestStats().value(healthy.id).timestamp > before; }, 30));
    EXPECT_EQ(healthyAlerts(), alertCount);

    // Stopping ends every loop once its poll in flight is over; the test waits
    // for that, so no run outlives the fixture.
    const QList<TaskHandle> loops = model->monitoringTasks().values();
    model->stopMonitoring();
    const auto ended = [](const TaskHandle& loop) { return loop.isFinished(); };
    ASSERT_TRUE(settleUntil([&] { return std::all_of(loops.begin(), loops.end(), ended); }, 30));
    m_store->flush();
    const ServerStats latest = model->latestStats().value(healthy.id);
    const QSet<qint64> stored = m_store->snapshotTimestamps(healthy.id, latest.timestamp.addSecs(-3600),
                                          latest.timestamp.addSecs(1)).result();
    EXPECT_GE(stored.size(), 2);
    EXPECT_TRUE(stored.contains(latest.timestamp.toSecsSinceEpoch()));

    runTask(SSHPasswords::save({}, withPassword.id));
}

TEST_F(FleetRemoteTest, RemovingAServerEndsItsMasterConnectionAtOnce)
{
    Server server = m_sshd.keyServer();
    server.name = QStringLiteral("removed");
    server.pollingInterval = 30;
    server.alertsEnabled = false;
    saveServers({ server });
    auto model = makeModel();
    model->startMonitoring();
    ASSERT_TRUE(settleUntil([&] { return model->latestStats().contains(server.id); }, 30));
    const QString socket = SSHService::shared().controlSocketPath(server.id, server.jumpHost, SSHService::targetEndpoint(server));
    ASSERT_TRUE(ConnectionQueue::hasMaster(socket));

    runTask(model->removeServer(server, false));
    // Not left up for its ten minutes of persist time.
    EXPECT_TRUE(settleUntil([&] { return !ConnectionQueue::hasMaster(socket); }, 10));
    model->stopMonitoring();
}

TEST_F(FleetRemoteTest, EditingAServersConnectionEndsItsOldMasterAtOnce)
{
    struct Edit {
        const char* what;
        std::function<void(Server&)> apply;
        bool endsMaster;
    };
    const QList<Edit> edits {
        { "name and interval", [](Server& s) { s.name = QStringLiteral("renamed"); s.pollingInterval = 60; }, false },
        { "port", [](Server& s) { s.port = closedPort(); }, true },
        { "user", [](Server& s) { s.username = QStringLiteral("nobody"); }, true },
        { "jump host", [this](Server& s) {
             JumpHost jump = SSHService::targetEndpoint(m_sshd.keyServer());
             jump.username = QStringLiteral("nobody");
             s.jumpHost = jump;
         }, true },
    };
    // The editor saves through saveServer, the other views through updateServer.
    const QList<bool> throughEditor { true, false };
    QList<Server> servers;
    for (int i = 0; i < edits.size() * throughEditor.size(); ++i) {
        Server server = m_sshd.keyServer();
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("edited");
        server.pollingInterval = 30;
        server.alertsEnabled = false;
        servers << server;
    }
    saveServers(servers);
    auto model = makeModel();
    SSHService& ssh = SSHService::shared();

    for (int i = 0; i < servers.size(); ++i) {
        const Edit& edit = edits[i % edits.size()];
        const bool editor = throughEditor[i / edits.size()];
        SCOPED_TRACE(std::string(edit.what) + (editor ? " in the editor" : " elsewhere"));
        const Server before = servers[i];
        ASSERT_EQ(runTask(ssh.execute(QStringLiteral("echo ok"), before)), QStringLiteral("ok"));
        const QString socket = ssh.controlSocketPath(before.id, before.jumpHost, SSHService::targetEndpoint(before));
        ASSERT_TRUE(ConnectionQueue::hasMaster(socket));

        Server after = before;
        edit.apply(after);
        if (editor)
            runTask(model->saveServer(after, {}));
        else
            model->updateServer(after);
        if (edit.endsMaster) {
            // Not left up for its ten minutes of persist time.
            EXPECT_TRUE(settleUntil([&] { return !ConnectionQueue::hasMaster(socket); }, 10));
        } else {
            settle();
            EXPECT_TRUE(ConnectionQueue::hasMaster(socket));
            runTask(ssh.closeMasterConnections(before));
        }
    }
    // updateServer leaves the closing running: let it end before the program does.
    model.reset();
    EXPECT_TRUE(settleUntil([&] { return ssh.childProcesses().liveRunCount() == 0; }, 10));
    settle();
}

TEST_F(FleetRemoteTest, AChangedHostKeyIsNamedAndNeverTrusted)
{
    Server server = m_sshd.keyServer();
    server.name = QStringLiteral("reinstalled");
    server.alertsEnabled = false;
    saveServers({ server });
    auto model = makeModel();
    runTask(model->pollServer(server));
    ASSERT_TRUE(model->latestStats().contains(server.id));
    const QString entry = QStringLiteral("[%1]:%2").arg(QString::fromLatin1(SshdFixture::host)).arg(m_sshd.port());
    const auto recordedKeys = [&] {
        QProcess find;
        find.start(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-F"), entry, QStringLiteral("-f"), SshdFixture::knownHostsPath() });
        find.waitForFinished(10000);
        // Only the key lines: the "# Host … found: line N" comment moves
        // whenever another test program removes an entry above this one.
        QByteArrayList keys;
        for (const QByteArray& line : find.readAllStandardOutput().split('\n'))
            if (!line.isEmpty() && !line.startsWith('#'))
                keys << line;
        return keys;
    };
    const QByteArrayList recorded = recordedKeys();
    ASSERT_FALSE(recorded.isEmpty());

    // The server comes back with another key; its old master went with it.
    ASSERT_TRUE(m_sshd.restartWithNewHostKey().isEmpty());
    for (const qint64 failures : { 1, 2 }) {
        runTask(model->pollServer(server));
        EXPECT_EQ(model->failureCounts().value(server.id), failures);
        EXPECT_EQ(model->connectionErrors().value(server.id), QStringLiteral("Host key changed — open Edit Server to check it"));
    }
    EXPECT_EQ(recordedKeys(), recorded); // the old key stays until the user trusts the new one
    runTask(SSHService::shared().closeMasterConnections(server));
}

TEST_F(FleetRemoteTest, AServerPrintingTheHostKeyWordsIsNoChangedKey)
{
    // After a good login, every command prints what ssh prints for a changed
    // key and ends as ssh would.
    SshdFixture::Options options;
    options.forceCommand = QStringLiteral(
        "printf '%s\\n' '@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @' "
        "'Host key for [127.0.0.1]:22 has changed and you have requested strict checking.' "
        "'Host key verification failed.' >&2; exit 255");
    SshdFixture faking(options);
    const QString error = faking.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Server server = faking.keyServer();
    server.name = QStringLiteral("faking");
    server.alertsEnabled = false;
    saveServers({ server });
    auto model = makeModel();
    for (const qint64 failures : { 1, 2 }) {
        runTask(model->pollServer(server));
        EXPECT_EQ(model->failureCounts().value(server.id), failures);
        EXPECT_EQ(model->connectionErrors().value(server.id),
            failures == 1 ? QStringLiteral("Unable to reach server") : QStringLiteral("Unable to reach server (2 consecutive failures)"));
    }
    runTask(SSHService::shared().closeMasterConnections(server));
}

TEST_F(FleetRemoteTest, AChangedHostKeyIsNamedForEveryLoginAndPath)
{
    SshdFixture jump;
    ASSERT_TRUE(jump.start().isEmpty());
    struct Case {
        const char* name;
        bool password;
        bool behindJump;
        bool jumpChanges;     // else the target's key changes
        bool keepConnections; // the restart leaves the served connections (masters) up
        const char* keyType;  // the only type of key the server offers after it
        bool certified = false; // the new key comes inside a certificate of an unknown authority
    };
    // Each case starts from the key its endpoint offers before the restart
    // (ed25519 unless the case before changed its type).
    const Case cases[] = {
        { "key login", false, false, false, false, "ed25519" },
        { "password login, now only ECDSA", true, false, false, false, "ecdsa" },
        { "password login, connections kept", true, false, false, true, "ed25519" },
        { "key login, connections kept, now only RSA", false, false, false, true, "rsa" },
        { "behind a jump host", false, true, false, false, "ed25519" },
        { "password login behind a jump host", true, true, false, false, "ed25519" },
        { "behind a jump host, its master kept", false, true, false, true, "ed25519" },
        { "the jump host's key", false, true, true, false, "ed25519" },
        { "the jump host's key, connections kept, now only ECDSA", false, true, true, true, "ecdsa" },
        { "the jump host's key, now only RSA", false, true, true, false, "rsa" },
        { "a certificate of an unknown authority", false, false, false, false, "ed25519", true },
        { "the jump host's certificate of an unknown authority", true, true, true, false, "ed25519", true },
    };
    QTemporaryDir authority;
    ASSERT_TRUE(authority.isValid());
    const QString authorityKey = authority.filePath(QStringLiteral("ca"));
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
        QStringLiteral("-N"), QString(), QStringLiteral("-f"), authorityKey });
    ASSERT_TRUE(keygen.waitForFinished(10000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server = c.password ? m_sshd.passwordServer() : m_sshd.keyServer();
        server.id = QUuid::createUuid();
        server.name = QString::fromLatin1(c.name);
        server.alertsEnabled = false;
        if (c.behindJump)
            server.jumpHost = jump.keyEndpoint();
        auto model = makeModel();
        SSHPasswords passwords;
        if (c.password)
            passwords.target = SSHPasswords::Login { SSHService::targetEndpoint(server), server.jumpHost, QString::fromLatin1(SshdFixture::password) };
        runTask(model->saveServer(server, passwords));
        runTask(model->pollServer(server));
        ASSERT_TRUE(model->latestStats().contains(server.id));

        SshdFixture& changing = c.jumpChanges ? jump : m_sshd;
        const KnownHostsTarget entry { QStringLiteral("[127.0.0.1]:%1").arg(changing.port()), { SshdFixture::knownHostsPath() } };
        const QStringList pinned = runTask(KnownHostsEditor::pinnedKeys(entry, {}));
        ASSERT_EQ(pinned.size(), 1);
        ASSERT_TRUE((c.certified ? changing.restartWithCertifiedHostKey(authorityKey)
                                 : changing.restartWithNewHostKey(c.keepConnections, QString::fromLatin1(c.keyType)))
                        .isEmpty());
        // A master that outlived the restart serves on until it goes (the
        // server's own sessions end, the network drops, it idles out).
        if (c.keepConnections)
            runTask(SSHService::shared().closeMasterConnections(server));
        runTask(model->pollServer(server));
        EXPECT_EQ(model->connectionErrors().value(server.id), AppViewModel::hostKeyChangedText);
        EXPECT_EQ(runTask(KnownHostsEditor::pinnedKeys(entry, {})), pinned); // never trusted by a poll

        runTask(SSHService::shared().closeMasterConnections(server));
        runTask(SSHPasswords::save({}, server.id));
        SshdFixture::forgetHostKey(changing.port());
        model.reset();
    }
}

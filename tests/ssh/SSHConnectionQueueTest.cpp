// New connections against a real loopback sshd: opened a few at a time, the
// other runs of a server riding on the master being opened, waiting runs let
// go by a shutdown, a server whose master was killed outright still waiting
// for a turn, and a removed server's master ended at once.

#include "SilentSshServer.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SharedSshd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

// Runs the event loop until the condition holds or 20 s have passed.
template <typename Condition>
bool waitUntil(Condition condition)
{
    QDeadlineTimer deadline(20000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return condition();
}

// The process id of the master listening on the socket; 0 when none answers.
qint64 masterProcess(const QString& socket)
{
    QProcess check;
    check.start(QStringLiteral("/usr/bin/ssh"), { QStringLiteral("-S"), socket, QStringLiteral("-O"), QStringLiteral("check"), QStringLiteral("--"), QStringLiteral("x") });
    if (!check.waitForFinished(10000))
        return 0;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("pid=(\\d+)")).match(QString::fromUtf8(check.readAllStandardError()));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

class SSHConnectionQueueTest : public SharedSshd<> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        ASSERT_TRUE(folder.isValid() && scratch.isValid());
        // Writes down how many masters are up as each client starts (a
        // look-up of the configuration starts none).
        const QString controlFolder = folder.filePath(QStringLiteral("tarnel-ssh"));
        QFile script(wrapper());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "[ \"$1\" = -G ] && exec /usr/bin/ssh \"$@\"\n"
                                    "ls -A '%1' 2>/dev/null | grep -cx 'cm-[0-9a-f]*' >> '%2'\n"
                                    "exec /usr/bin/ssh \"$@\"\n")
                         .arg(controlFolder, log())
                         .toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        // No master of these runs outlives the test.
        for (const Server& server : std::as_const(servers))
            runTask(service(1).closeMasterConnections(server));
    }

    QString wrapper() const { return scratch.filePath(QStringLiteral("ssh")); }
    QString log() const { return scratch.filePath(QStringLiteral("starts")); }

    SSHService& service(int limit)
    {
        if (!m_service)
            m_service = std::make_unique<SSHService>(wrapper(), folder.path(), limit);
        return *m_service;
    }

    // The masters up at each client's start, in ascending order.
    std::vector<int> mastersAtStarts() const
    {
        QFile file(log());
        std::vector<int> counts;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    counts.push_back(line.toInt());
        }
        std::sort(counts.begin(), counts.end());
        return counts;
    }

    // Starts every run at once, then waits for each; the outputs in order.
    QStringList runAll(SSHService& ssh, const QList<Server>& targets)
    {
        std::vector<QCoro::Task<QString>> runs;
        for (const Server& server : targets)
            runs.push_back(ssh.execute(QStringLiteral("echo ok"), server));
        QStringList outputs;
        for (auto& run : runs)
            outputs << runTask(std::move(run));
        return outputs;
    }

    QTemporaryDir folder;
    QTemporaryDir scratch;
    QList<Server> servers;

private:
    std::unique_ptr<SSHService> m_service;
};

} // namespace

TEST_F(SSHConnectionQueueTest, NewConnectionsOpenAFewAtATime)
{
    const int limit = 2;
    for (int i = 0; i < 6; ++i)
        servers << s_sshd->keyServer();
    SSHService& ssh = service(limit);

    const QStringList outputs = runAll(ssh, servers);
    EXPECT_EQ(outputs, QStringList(servers.size(), QStringLiteral("ok")));

    // Every client opened a connection; the k-th could start only once k - limit
    // + 1 earlier ones had theirs up.
    const std::vector<int> counts = mastersAtStarts();
    ASSERT_EQ(counts.size(), size_t(servers.size()));
    for (size_t k = 0; k < counts.size(); ++k)
        EXPECT_GE(counts[k], int(k) - limit + 1) << "client " << k << " of " << ::testing::PrintToString(counts);
    EXPECT_EQ(ssh.connectionQueue().peakOpening(), limit);
    EXPECT_EQ(ssh.connectionQueue().opening(), 0);
}

TEST_F(SSHConnectionQueueTest, RunsOfOneServerRideOnTheMasterBeingOpened)
{
    const Server server = s_sshd->keyServer();
    servers << server;
    SSHService& ssh = service(SSHService::defaultConnectionLimit);

    const QStringList outputs = runAll(ssh, QList<Server>(8, server));
    EXPECT_EQ(outputs, QStringList(8, QStringLiteral("ok")));
    // One client found no master and opened it; the others waited for it.
    const std::vector<int> counts = mastersAtStarts();
    ASSERT_EQ(counts.size(), size_t(8));
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 1) << ::testing::PrintToString(counts);
    EXPECT_EQ(ssh.connectionQueue().peakOpening(), 1);
}

TEST_F(SSHConnectionQueueTest, ShutdownLetsWaitingRunsGoWithoutStartingThem)
{
    // The one turn goes to a server that never finishes its handshake.
    SilentSshServer silent;
    ASSERT_TRUE(silent.start().isEmpty());
    Server hung = s_sshd->keyServer();
    hung.port = silent.port();
    const Server waiting = s_sshd->keyServer();
    SSHService& ssh = service(1);

    auto first = ssh.execute(QStringLiteral("echo ok"), hung, 60.0);
    auto second = ssh.execute(QStringLiteral("echo ok"), waiting, 60.0);
    ASSERT_TRUE(waitUntil([&] { return silent.acceptedConnections() == 1; }));
    EXPECT_EQ(ssh.connectionQueue().opening(), 1);

    ssh.shutDown();
    EXPECT_THROW(runTask(std::move(second), std::chrono::seconds(10)), ProcessLaunchError);
    EXPECT_THROW(runTask(std::move(first), std::chrono::seconds(10)), SSHError);
    EXPECT_EQ(mastersAtStarts().size(), size_t(1)) << "the waiting run started a client";
    EXPECT_EQ(ssh.connectionQueue().opening(), 0);
}

TEST_F(SSHConnectionQueueTest, AServerWhoseMasterWasKilledWaitsForATurn)
{
    const Server server = s_sshd->keyServer();
    servers << server;
    SSHService& ssh = service(1);
    EXPECT_EQ(runTask(ssh.execute(QStringLiteral("echo ok"), server)), QStringLiteral("ok"));
    const QString socket = ssh.controlSocketPath(server.id, server.jumpHost, SSHService::targetEndpoint(server));
    const qint64 master = masterProcess(socket);
    ASSERT_GT(master, 0);
    ASSERT_EQ(::kill(pid_t(master), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return masterProcess(socket) == 0; }));
    ASSERT_TRUE(QFile::exists(socket)) << "the killed master's socket file stays";

    // The one turn goes to a server that never finishes its handshake.
    SilentSshServer silent;
    ASSERT_TRUE(silent.start().isEmpty());
    Server hung = s_sshd->keyServer();
    hung.port = silent.port();
    auto first = ssh.execute(QStringLiteral("echo ok"), hung, 60.0);
    auto second = ssh.execute(QStringLiteral("echo ok"), server, 60.0);
    ASSERT_TRUE(waitUntil([&] { return silent.acceptedConnections() == 1; }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    EXPECT_EQ(mastersAtStarts().size(), size_t(2)) << "the stale socket let a run past the queue";

    ssh.shutDown();
    EXPECT_THROW(runTask(std::move(second), std::chrono::seconds(10)), ProcessLaunchError);
    EXPECT_THROW(runTask(std::move(first), std::chrono::seconds(10)), SSHError);
}

TEST_F(SSHConnectionQueueTest, ClosingEndsTheServersMasterAtOnce)
{
    const Server server = s_sshd->keyServer();
    servers << server;
    SSHService& ssh = service(SSHService::defaultConnectionLimit);
    EXPECT_EQ(runTask(ssh.execute(QStringLiteral("echo ok"), server)), QStringLiteral("ok"));
    const QString socket = ssh.controlSocketPath(server.id, server.jumpHost, SSHService::targetEndpoint(server));
    ASSERT_TRUE(ConnectionQueue::hasMaster(socket));

    runTask(ssh.closeMasterConnections(server));
    EXPECT_TRUE(waitUntil([&] { return !ConnectionQueue::hasMaster(socket); }));
    // The next run found none and opened a new one (the third client is the
    // one that asked the master to exit).
    EXPECT_EQ(runTask(ssh.execute(QStringLiteral("echo ok"), server)), QStringLiteral("ok"));
    EXPECT_EQ(mastersAtStarts(), (std::vector<int> { 0, 0, 1 }));
}

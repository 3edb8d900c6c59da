// ssh's own refusal of a host key is told apart from the same words printed
// by a server (a command's error output, after a good login): only the former
// may offer to trust a new key. The clients write their own messages to a log
// of the run (ssh -E), which nothing the server sends reaches.

#include "ssh/KnownHosts.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString recording(const QString& name)
{
    QFile file(QStringLiteral(TARNEL_TEST_FIXTURES_DIR "/ssh/host-key/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString entryName(quint16 port)
{
    return QStringLiteral("[127.0.0.1]:%1").arg(port);
}

} // namespace

TEST(SSHHostKeyRefusal, OnlyTheClientsOwnMessagesCount)
{
    const QString changed = recording(QStringLiteral("changed-target.txt"));
    const QString unknown = recording(QStringLiteral("not-known.txt"));
    ASSERT_FALSE(changed.isEmpty());
    struct Case {
        const char* name;
        int exitCode;
        QString stderrText;
        QString clientLog;
        bool rejected;
    };
    const Case cases[] = {
        { "ssh refused a changed key", 255, {}, changed, true },
        { "ssh refused an unknown key", 255, {}, unknown, true },
        { "the lines as ssh writes them", 255, {},
            QStringLiteral("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\nHost key verification failed.\r\n"), true },
        { "the same words from the server", 255, changed, {}, false },
        { "the server's words beside ssh's notice", 255, changed,
            QStringLiteral("Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\r\n"), false },
        { "the words inside a line of ssh's", 255, {},
            QStringLiteral("Received disconnect from 127.0.0.1 port 2222:2: Host key verification failed.\r\n"), false },
        { "a status that is not ssh's", 1, {}, changed, false },
    };
    for (const Case& c : cases) {
        const SSHError error = SSHError::commandFailed(c.exitCode, c.stderrText, c.clientLog);
        EXPECT_EQ(error.hostKeyRejected(), c.rejected) << c.name;
    }

    // Both are shown: what the server wrote, then ssh's own words, without its notices.
    const SSHError both = SSHError::commandFailed(255, QStringLiteral("Welcome to db-1"),
        QStringLiteral("Warning: Permanently added 'db-1' (ED25519) to the list of known hosts.\r\nPermission denied (password).\r\n"));
    EXPECT_EQ(both.errorDescription(), QStringLiteral("Command failed (exit 255): Welcome to db-1\nPermission denied (password).\r\n"));
    EXPECT_EQ(both.clientLog(), QStringLiteral("Warning: Permanently added 'db-1' (ED25519) to the list of known hosts.\r\n"
                                               "Permission denied (password).\r\n"));
}

namespace {

class SSHHostKeyRefusalRemoteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void TearDown() override
    {
        EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("tarnel-ssh-log-*") }, QDir::AllEntries | QDir::System),
            QStringList()) << "a client log outlived its run";
    }

    SSHError runFailing(const QString& command, const Server& server, bool fresh, std::optional<QByteArray> input = std::nullopt)
    {
        try {
            const QString output = runTask(service.execute(command, server, 20.0, std::move(input), std::nullopt, fresh));
            ADD_FAILURE() << "the run succeeded with " << output.toStdString();
        } catch (const SSHError& error) {
            return error;
        }
        return SSHError::invalidPassword();
    }

    QTemporaryDir folder;
    SSHService service { QStringLiteral("/usr/bin/ssh"), folder.path() };
};

} // namespace

TEST_F(SSHHostKeyRefusalRemoteTest, AServerPrintingTheWordsIsNoRefusedKey)
{
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QByteArray words = recording(QStringLiteral("changed-target.txt")).toUtf8();
    for (const bool fresh : { true, false }) {
        const SSHError failure = runFailing(QStringLiteral("cat >&2; exit 255"), sshd.keyServer(), fresh, words);
        EXPECT_EQ(failure.exitCode(), 255) << fresh;
        EXPECT_FALSE(failure.hostKeyRejected()) << fresh;
        // Shown as the server wrote it.
        EXPECT_TRUE(failure.errorDescription().contains(QLatin1String("Host key verification failed."))) << fresh;
    }
    runTask(service.closeMasterConnections(sshd.keyServer()));
}

TEST_F(SSHHostKeyRefusalRemoteTest, ARefusedKeyNamesTheServerOrItsJumpHost)
{
    SshdFixture target;
    SshdFixture jump;
    const QString error = SshdFixture::startAll({ &target, &jump });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = target.keyServerBehind(jump);
    for (const bool fresh : { true, false })
        EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), server, 20.0, std::nullopt, std::nullopt, fresh)), QStringLiteral("ok"));

    // The jump host's own client writes to the run's log too, even behind a
    // shared master whose proxy command has no error output of its own.
    ASSERT_TRUE(jump.restartWithNewHostKey().isEmpty());
    for (const bool fresh : { true, false }) {
        const SSHError refused = runFailing(QStringLiteral("echo ok"), server, fresh);
        EXPECT_TRUE(refused.hostKeyRejected()) << fresh << ": " << refused.errorDescription().toStdString();
        EXPECT_EQ(known_hosts::changedKeyName(refused.clientLog()), entryName(jump.port())) << fresh;
    }

    SshdFixture::forgetHostKey(jump.port());
    ASSERT_TRUE(target.restartWithNewHostKey().isEmpty());
    for (const bool fresh : { true, false }) {
        const SSHError refused = runFailing(QStringLiteral("echo ok"), server, fresh);
        EXPECT_TRUE(refused.hostKeyRejected()) << fresh << ": " << refused.errorDescription().toStdString();
        EXPECT_EQ(known_hosts::changedKeyName(refused.clientLog()), entryName(target.port())) << fresh;
        EXPECT_TRUE(refused.errorDescription().contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED"))) << fresh;
    }
    runTask(service.closeMasterConnections(server));
}

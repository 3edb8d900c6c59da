// ssh's own refusal of a host key is told apart from the same words printed
// by a server (a command's error output, after a good login): only the former
// may offer to trust a new key. The clients write their own messages to a log
// of the run (ssh -E), which nothing the server sends reaches.

#include "ssh/KnownHosts.h"
#include "ssh/SSHService.h"
#include "support/DisconnectingSshServer.h"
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

// A disconnect's reason that reads as ssh's refusal of the key of the
// endpoint at `port`, on lines of its own.
QByteArray refusalReason(quint16 port)
{
    return QStringLiteral("bye\nHost key for [127.0.0.1]:%1 has changed and you have requested strict checking.\n"
                          "Host key verification failed.").arg(port).toUtf8();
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
        // As ssh 9.2 logs a server's disconnect: the reason's line breaks kept.
        { "a disconnect's reason", 255, {},
            QStringLiteral("Received disconnect from 127.0.0.1 port 2222:2: bye\n"
                           "Host key for [127.0.0.1]:2222 has changed and you have requested strict checking.\n"
                           "Host key verification failed.\r\nDisconnected from 127.0.0.1 port 2222\r\n"), false },
        { "a reason after ssh's last words", 255, {},
            QStringLiteral("Disconnected from 127.0.0.1 port 2222\r\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"), false },
        { "a confirmed refusal", 255, {}, changed, true },
    };
    for (const Case& c : cases) {
        const SSHError error = SSHError::commandFailed(c.exitCode, c.stderrText, c.clientLog);
        EXPECT_EQ(error.hostKeyRejected(), c.rejected) << c.name;
    }
    // The log alone never decides: the host must be found to offer another key.
    EXPECT_FALSE(SSHError::commandFailed(255, {}, changed, false).hostKeyRejected());
    // Nor does a reason name an endpoint.
    EXPECT_EQ(known_hosts::changedKeyName(QStringLiteral("Received disconnect from 127.0.0.1 port 2222:2: bye\n"
                                                         "Host key for [127.0.0.1]:22 has changed and you have requested strict checking.\r\n")),
        std::nullopt);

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

TEST_F(SSHHostKeyRefusalRemoteTest, AServersDisconnectReasonIsNoRefusedKey)
{
    // The stand-in answers with a reason that names the jump host's key, as
    // a man in the middle of the target would to have the jump host's pin
    // removed; reached directly it names its own.
    SshdFixture jump;
    const QString error = jump.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    DisconnectingSshServer fake;
    ASSERT_TRUE(fake.start().isEmpty());
    Server direct = jump.keyServer();
    direct.hostname = QStringLiteral("127.0.0.1");
    direct.port = fake.port();
    Server behind = direct;
    behind.jumpHost = jump.keyEndpoint();
    struct Case {
        const char* name;
        Server server;
        quint16 named;
    };
    const Case cases[] = {
        { "direct, naming itself", direct, fake.port() },
        { "behind the jump host, naming it", behind, jump.port() },
        { "behind the jump host, naming itself", behind, fake.port() },
    };
    for (const Case& c : cases) {
        fake.setReason(refusalReason(c.named));
        for (const bool fresh : { true, false }) {
            const SSHError failure = runFailing(QStringLiteral("echo ok"), c.server, fresh);
            EXPECT_EQ(failure.exitCode(), 255) << c.name << " " << fresh;
            EXPECT_FALSE(failure.hostKeyRejected()) << c.name << " " << fresh << ": " << failure.clientLog().toStdString();
            EXPECT_EQ(known_hosts::changedKeyName(failure.clientLog()), std::nullopt) << c.name << " " << fresh;
        }
    }
    EXPECT_GE(fake.servedConnections(), 6);
    runTask(service.closeMasterConnections(behind));
}

TEST_F(SSHHostKeyRefusalRemoteTest, ARefusalCountsOnlyWhenTheNamedHostOffersAnotherKey)
{
    // A stand-in client runs the real one and then adds ssh's words for the
    // target's or the jump host's key to the run's log, as a server's text
    // could (a password change request's, which ssh logs as it came); the
    // scans that follow (a "true" command) and ssh -G pass untouched.
    SshdFixture target;
    SshdFixture jump;
    const QString error = SshdFixture::startAll({ &target, &jump });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = target.keyServerBehind(jump);
    const QString wrapper = folder.filePath(QStringLiteral("ssh-adding-words"));
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "log=; last=; for a; do [ \"$last\" = -E ] && log=$a; last=$a; done\n"
                 "/usr/bin/ssh \"$@\"; status=$?\n"
                 "if [ \"$last\" = 'echo ok' ] && [ -n \"$log\" ]; then\n"
                 "  printf 'Host key for %s has changed and you have requested strict checking.\\r\\nHost key verification failed.\\r\\n' \"$(cat \"$0.name\")\" >> \"$log\"; exit 255\n"
                 "fi\n"
                 "exit $status\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SSHService adding(wrapper, folder.path());
    const auto setNamed = [&](quint16 port) {
        QFile name(wrapper + QStringLiteral(".name"));
        ASSERT_TRUE(name.open(QIODevice::WriteOnly));
        name.write(entryName(port).toUtf8());
    };
    const auto runAdding = [&](bool fresh) {
        try {
            runTask(adding.execute(QStringLiteral("echo ok"), server, 20.0, std::nullopt, std::nullopt, fresh));
        } catch (const SSHError& failure) {
            return failure;
        }
        ADD_FAILURE() << "the run succeeded";
        return SSHError::invalidPassword();
    };
    for (const SshdFixture* named : { &target, &jump }) {
        setNamed(named->port());
        for (const bool fresh : { true, false })
            EXPECT_FALSE(runAdding(fresh).hostKeyRejected()) << named->port() << " " << fresh;
    }
    // Once the named host really offers another key, the same words count.
    for (SshdFixture* named : { &target, &jump }) {
        runTask(adding.closeMasterConnections(server));
        ASSERT_TRUE(named->restartWithNewHostKey().isEmpty());
        setNamed(named->port());
        for (const bool fresh : { true, false })
            EXPECT_TRUE(runAdding(fresh).hostKeyRejected()) << named->port() << " " << fresh;
        SshdFixture::forgetHostKey(named->port());
        EXPECT_EQ(runTask(adding.execute(QStringLiteral("true"), server, 20.0, std::nullopt, std::nullopt, true)), QString());
    }
    runTask(adding.closeMasterConnections(server));
}

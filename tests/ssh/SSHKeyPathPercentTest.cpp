// Paths with "%" through a real client and loopback sshd servers: OpenSSH
// expands "%" tokens in identity files, control sockets and proxy commands,
// so each literal "%" must reach it escaped, once per expansion.

#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"
#include "TwoSshdTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Logs in to loopback sshd servers with client keys copied into a folder named 100%done, then
// points SSHService at a private folder named 50%off. SetUp makes the key copies, and keyServer
// and keyJump put their paths into the endpoints the tests use, directly or behind the jump host.
// Success shows in the output of the remote command and in the files the private folder holds
// afterwards.
class SSHKeyPathPercentTest : public TwoSshdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(keys.isValid());
        ASSERT_TRUE(QDir(keys.path()).mkdir(QStringLiteral("100%done")));
        // Both servers accept their own client key only.
        targetKey = copiedKey(target->clientKeyPath(), QStringLiteral("target"));
        jumpKey = copiedKey(jump->clientKeyPath(), QStringLiteral("jump"));
        ASSERT_FALSE(targetKey.isEmpty());
        ASSERT_FALSE(jumpKey.isEmpty());
    }

    // An empty string reports a failed copy or permission change; ASSERT macros need a void
    // function, so SetUp checks the result instead.
    QString copiedKey(const QString& source, const QString& name) const
    {
        const QString path = keys.filePath(QStringLiteral("100%done/") + name);
        // Narrowed to 0600, since ssh ignores a private key that group or others can read.
        if (!QFile::copy(source, path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
            return {};
        return path;
    }

    Server keyServer() const
    {
        Server server = target->keyServer();
        server.authMethod = AuthMethod::sshKey(targetKey);
        return server;
    }

    JumpHost keyJump() const
    {
        JumpHost host = jump->keyEndpoint();
        host.authMethod = AuthMethod::sshKey(jumpKey);
        return host;
    }

    QTemporaryDir keys;
    QString targetKey;
    QString jumpKey;
};

} // namespace

TEST_F(SSHKeyPathPercentTest, KeyInAFolderWithPercentLogsIn)
{
    QTemporaryDir folder;
    SSHService service(QStringLiteral("/usr/bin/ssh"), folder.path());
    Server behindJump = keyServer();
    behindJump.jumpHost = keyJump();
    for (const Server& server : { keyServer(), behindJump }) {
        // Four runs in all: direct and behind the jump host, each with fresh true and then false.
        for (bool fresh : { true, false }) {
            EXPECT_EQ(runTask(service.execute(QStringLiteral("id -un"), server, std::nullopt, std::nullopt, SSHPasswords {}, fresh)),
                QStringLiteral("tarnel-key"))
                << "jump host: " << server.jumpHost.has_value() << ", fresh: " << fresh;
        }
    }
}

TEST_F(SSHKeyPathPercentTest, PrivateFolderWithPercentHoldsSocketsAndPipes)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("50%off"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // mkdir leaves the mode to the umask, so 0700 is set explicitly.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SSHService service(QStringLiteral("/usr/bin/ssh"), folder);
    ASSERT_FALSE(service.controlFolder().isEmpty());

    Server behindKeyJump = keyServer();
    behindKeyJump.jumpHost = keyJump();
    EXPECT_EQ(runTask(service.execute(QStringLiteral("echo shared"), behindKeyJump, std::nullopt, std::nullopt, SSHPasswords {})),
        QStringLiteral("shared"));
    // The first path is the jump hop's own socket, reached with no hop before it; the second is
    // the target's, reached through the jump host. Both are looked for after the run has returned,
    // so they must outlive it.
    for (const QString& socket : { service.controlSocketPath(behindKeyJump.id, std::nullopt, *behindKeyJump.jumpHost),
             service.controlSocketPath(behindKeyJump.id, behindKeyJump.jumpHost, SSHService::targetEndpoint(behindKeyJump)) })
        EXPECT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();

    // The jump hop's pipe path travels inside the proxy command.
    Server behindPasswordJump = keyServer();
    behindPasswordJump.jumpHost = jump->passwordEndpoint();
    SSHPasswords passwords;
    passwords.jump = SSHPasswords::Login { *behindPasswordJump.jumpHost, std::nullopt, QString::fromLatin1(SshdFixture::password) };
    EXPECT_EQ(runTask(service.execute(QStringLiteral("id -un"), behindPasswordJump, std::nullopt, std::nullopt, passwords, true)),
        QStringLiteral("tarnel-key"));
    // A pipe is needed no longer than its run, so none may be left by now.
    EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("tarnel-askpass-*") }, QDir::AllEntries), QStringList());
}

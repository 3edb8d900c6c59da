// A host that the user trusts only through an @cert-authority line of their
// known_hosts files: their own ssh never takes a plain key in its place
// without asking, so a run takes none either (a man in the middle showing a
// key of its own is refused, for the target and for the jump host on the
// way), writes nothing to known_hosts, and names the refusal. A server that
// shows a certificate of that authority answers. The user's configuration is
// a file that a wrapper of the client passes with -F, so every client of a
// run and the `ssh -G` look-ups read it.

#include "ssh/KnownHosts.h"
#include "ssh/KnownHostsEditor.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"
#include "support/TestFiles.h"
#include "TwoSshdTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

namespace {

using test_files::readFile;
using test_files::runProgram;
using test_files::writeFile;

QString portName(quint16 port)
{
    return QStringLiteral("[127.0.0.1]:%1").arg(port);
}

class CertAuthorityTrustTest : public TwoSshdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(folder.isValid());
        const QString wrapper = folder.filePath(QStringLiteral("ssh"));
        writeFile(wrapper, "#!/bin/sh\nexec /usr/bin/ssh -F \"$(dirname \"$0\")/config\" \"$@\"\n");
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeConfig({});
        ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/ssh-keygen"),
                      { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                          QStringLiteral("-f"), authorityPath() }),
            0);
        const QList<QByteArray> words = readFile(authorityPath() + QStringLiteral(".pub")).trimmed().split(' ');
        ASSERT_GE(words.size(), 2);
        authority = QString::fromLatin1(words.at(0) + ' ' + words.at(1));
    }

    // The user's own configuration: their known_hosts file and nothing
    // system-wide, ssh's default "ask" for hosts it does not know.
    void writeConfig(const QByteArray& more)
    {
        writeFile(folder.filePath(QStringLiteral("config")),
            "Host *\n"
            "  UserKnownHostsFile \"" + knownHosts().toUtf8() + "\"\n"
            "  GlobalKnownHostsFile /dev/null\n" + more);
    }

    QString knownHosts() const { return folder.filePath(QStringLiteral("known_hosts")); }
    QString authorityPath() const { return folder.filePath(QStringLiteral("ca")); }
    QByteArray vouching(const QString& name) const { return "@cert-authority " + name.toUtf8() + ' ' + authority.toUtf8() + '\n'; }

    QTemporaryDir folder;
    QString authority;
    SSHService service { folder.filePath(QStringLiteral("ssh")), folder.path() };
};

} // namespace

TEST_F(CertAuthorityTrustTest, APlainKeyWhereAnAuthorityVouchesIsRefusedAndNothingIsWritten)
{
    // The servers show plain keys only: a man in the middle. known_hosts
    // vouches for the attacked hop through the authority, by the name ssh
    // looks up (hashed names and the rest of the matching: the look-up test
    // below), and pins the other hop's real key.
    const Server direct = target->keyServer();
    const Server behind = target->keyServerBehind(*jump);
    const QString targetName = portName(target->port());
    const QString jumpName = portName(jump->port());
    const QByteArray targetPin = targetName.toUtf8() + ' ' + target->hostKey().toUtf8() + '\n';
    const struct {
        const char* name;
        Server server;
        QByteArray lines;
        QByteArray config = {};
        HostKeyChange::Hop hop = HostKeyChange::Hop::target;
        bool shared = false; // also with sharing on: the refused run makes no master
    } cases[] = {
        { "the target's own name", direct, vouching(targetName), {}, HostKeyChange::Hop::target, true },
        { "a pattern", direct, vouching(QStringLiteral("[127.0.0.*]:*,!nothing.example")) },
        { "a HostKeyAlias", direct, vouching(QStringLiteral("vouched.example")), "  HostKeyAlias vouched.example\n" },
        { "the jump host", behind, vouching(jumpName) + targetPin, {}, HostKeyChange::Hop::jump, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.config);
        writeFile(knownHosts(), c.lines);
        for (const bool fresh : { true, false }) {
            if (!fresh && !c.shared)
                continue;
            const std::optional<SSHError> refused = runFailing(service, c.server, fresh);
            ASSERT_TRUE(refused) << fresh;
            EXPECT_EQ(refused->exitCode(), 255) << fresh << ": " << refused->errorDescription().toStdString();
            EXPECT_EQ(readFile(knownHosts()), c.lines) << fresh;
            // Named as what it is, with no key to trust in the authority's place.
            ASSERT_TRUE(refused->hostKeyChange()) << fresh << ": " << refused->errorDescription().toStdString();
            EXPECT_EQ(refused->hostKeyChange()->verdict, HostKeyChange::Verdict::uncertified);
            EXPECT_EQ(refused->hostKeyChange()->hop, c.hop);
            EXPECT_EQ(refused->hostKeyChange()->offeredKey, (c.hop == HostKeyChange::Hop::jump ? jump : target)->hostKey());
        }
        runTask(service.closeMasterConnections(c.server));
    }
}

TEST_F(CertAuthorityTrustTest, ARunThatFindsItsMasterGoneTakesNoKeyEither)
{
    // Something answers on the control socket but is no master: the run goes
    // as over a master, and its client connects by itself.
    const Server direct = target->keyServer();
    writeFile(knownHosts(), vouching(portName(target->port())));
    QLocalServer stale;
    ASSERT_TRUE(stale.listen(service.controlSocketPath(direct.id, direct.jumpHost, SSHService::targetEndpoint(direct))));
    QObject::connect(&stale, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = stale.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    const std::optional<SSHError> refused = runFailing(service, direct, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exitCode(), 255) << refused->errorDescription().toStdString();
    EXPECT_EQ(readFile(knownHosts()), vouching(portName(target->port())));
}

TEST_F(CertAuthorityTrustTest, ACertificateOfTheAuthorityAnswers)
{
    // Both servers certified by the authority: the target directly and
    // behind the jump host, and nothing is added to known_hosts.
    ASSERT_TRUE(target->restartWithCertifiedHostKey(authorityPath()).isEmpty());
    ASSERT_TRUE(jump->restartWithCertifiedHostKey(authorityPath()).isEmpty());
    const QByteArray lines = vouching(portName(target->port())) + vouching(portName(jump->port()));
    writeFile(knownHosts(), lines);
    EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), target->keyServer(), 20.0, std::nullopt, std::nullopt, true)),
        QStringLiteral("ok"));
    const Server behind = target->keyServerBehind(*jump);
    EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), behind, 20.0, std::nullopt, std::nullopt, false)),
        QStringLiteral("ok"));
    runTask(service.closeMasterConnections(behind));
    EXPECT_EQ(readFile(knownHosts()), lines);
}

TEST(CertAuthorityLookUp, AnAuthorityVouchesWhereSshKeygenMatchesItsLine)
{
    // The files a hop's client reads, user and system-wide; a marker across
    // the scan's 1 MiB pieces; the names ssh-keygen matches.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = QStringLiteral("[db.example]:2222");
    const QByteArray ca = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    const QByteArray padding = "#" + QByteArray(1024 * 1024 - 8, 'x') + "\n";
    const struct {
        const char* name;
        QByteArray user;
        QByteArray global = {};
        bool vouches;
    } cases[] = {
        { "no files", {}, {}, false },
        { "a pin only", "[db.example]:2222 " + ca + "\n", {}, false },
        { "another port", "@cert-authority [db.example]:2223 " + ca + "\n", {}, false },
        { "the name", "@cert-authority [db.example]:2222 " + ca + "\n", {}, true },
        { "a hashed name", "@cert-authority " + known_hosts::pinLine(name, QString::fromLatin1(ca), true) + "\n", {}, true },
        { "a pattern of bare names", "@cert-authority *.example " + ca + "\n", {}, false },
        { "a matching pattern", "@cert-authority other,[*.example]:* " + ca + "\n", {}, true },
        { "a negated pattern", "@cert-authority [*.example]:*,![db.example]:2222 " + ca + "\n", {}, false },
        { "a system-wide file", "[other]:22 " + ca + "\n", "@cert-authority [db.example]:2222 " + ca + "\n", true },
        { "across the pieces", padding + "@cert-authority [db.example]:2222 " + ca + "\n", {}, true },
        { "in a comment only", "# @cert-authority [db.example]:2222 " + ca + "\n", {}, false },
        { "revoked, not vouched", "@revoked [db.example]:2222 " + ca + "\n", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString user = folder.filePath(QStringLiteral("known_hosts"));
        const QString global = folder.filePath(QStringLiteral("ssh_known_hosts"));
        QFile::remove(user);
        QFile::remove(global);
        if (!c.user.isEmpty())
            writeFile(user, c.user);
        if (!c.global.isEmpty())
            writeFile(global, c.global);
        const KnownHostsTarget target { name, { user, folder.filePath(QStringLiteral("known_hosts2")) }, { global } };
        EXPECT_EQ(runTask(KnownHostsEditor::authorityVouches(target, {})), c.vouches);
    }

    // ssh -G prints the files' paths unquoted: one with a blank cannot be
    // looked in, and the hop then takes no new key.
    EXPECT_TRUE(known_hosts::namesFilesForCertain("hostname h\nuserknownhostsfile /a/kh /b/kh2\nglobalknownhostsfile none\n"));
    EXPECT_FALSE(known_hosts::namesFilesForCertain("userknownhostsfile /my files/kh\n"));
    EXPECT_FALSE(known_hosts::namesFilesForCertain("globalknownhostsfile relative\n"));
}

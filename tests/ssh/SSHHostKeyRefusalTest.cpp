// ssh's verdict on a host key comes from the run's own key exchange: each
// hop's client records the key it was offered (KnownHostsCommand), and a
// failed run names the endpoint whose offer none of its pinned keys is.
// Words are never read for it, neither a server's (a command's error output,
// a disconnect's reason, a login failure's method list, all of which reach
// the clients' log) nor ssh's own, and no second connection confirms it.

#include "ssh/KnownHostsEditor.h"
#include "ssh/SSHHostKeyRecord.h"
#include "ssh/SSHService.h"
#include "support/DisconnectingSshServer.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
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

// What ssh writes for a changed key of the endpoint at `port`, on lines of
// their own, as a server can have it written inside its own text.
QString refusalWords(quint16 port)
{
    return QStringLiteral("Host key for [127.0.0.1]:%1 has changed and you have requested strict checking.\n"
                          "Host key verification failed.").arg(port);
}

// The keys known_hosts pins for an entry name.
QStringList pinnedKeys(const QString& name)
{
    return runTask(KnownHostsEditor::pinnedKeys(KnownHostsTarget { name, { SshdFixture::knownHostsPath() } }, {}));
}

} // namespace

TEST(SSHHostKeyRefusal, OnlyTheOfferCountsNeverTheWords)
{
    const QString changed = recording(QStringLiteral("changed-target.txt"));
    ASSERT_FALSE(changed.isEmpty());
    const HostKeyChange change { HostKeyChange::Hop::target, entryName(2222), QStringLiteral("ssh-ed25519 AAAAC3Nza") };
    struct Case {
        const char* name;
        int exitCode;
        QString stderrText;
        QString clientLog;
        std::optional<HostKeyChange> change;
        bool rejected;
    };
    const Case cases[] = {
        { "ssh's own words, the offer pinned", 255, {}, changed, std::nullopt, false },
        { "a server's method list in the log", 255, {},
            QStringLiteral("tarnel-key@127.0.0.1: Permission denied (publickey,\n") + refusalWords(2222) + QStringLiteral(").\r\n"),
            std::nullopt, false },
        { "the words on standard error", 255, changed, {}, std::nullopt, false },
        { "an offer none of the pins is", 255, {}, {}, change, true },
        { "a status that is not ssh's", 1, {}, changed, change, false },
    };
    for (const Case& c : cases) {
        const SSHError error = SSHError::commandFailed(c.exitCode, c.stderrText, c.clientLog, c.change);
        EXPECT_EQ(error.hostKeyRejected(), c.rejected) << c.name;
        EXPECT_EQ(error.hostKeyChange(), c.rejected ? c.change : std::nullopt) << c.name;
    }

    // Both are shown: what the server wrote, then ssh's own words, without its notices.
    const SSHError both = SSHError::commandFailed(255, QStringLiteral("Welcome to db-1"),
        QStringLiteral("Warning: Permanently added 'db-1' (ED25519) to the list of known hosts.\r\nPermission denied (password).\r\n"));
    EXPECT_EQ(both.errorDescription(), QStringLiteral("Command failed (exit 255): Welcome to db-1\nPermission denied (password).\r\n"));
    EXPECT_EQ(both.clientLog(), QStringLiteral("Warning: Permanently added 'db-1' (ED25519) to the list of known hosts.\r\n"
                                               "Permission denied (password).\r\n"));
}

TEST(SSHHostKeyRecordTest, OnlyWholeWellFormedOffersAreRead)
{
    using Offer = SSHHostKeyRecord::Offer;
    const QByteArray longKey(SSHHostKeyRecord::maxKeyBytes, 'A');
    const struct {
        const char* name;
        QByteArray text;
        QList<Offer> offers;
    } cases[] = {
        { "the target's", "target ssh-ed25519 AAAAC3Nza= [127.0.0.1]:2222\n",
            { Offer { HostKeyChange::Hop::target, QStringLiteral("ssh-ed25519 AAAAC3Nza="), QStringLiteral("[127.0.0.1]:2222") } } },
        { "the jump host's, then the target's, once each",
            "jump ecdsa-sha2-nistp256 AAAAE2Vj jump.example\ntarget ssh-rsa AAAAB3 db\njump ecdsa-sha2-nistp256 AAAAE2Vj jump.example\n",
            { Offer { HostKeyChange::Hop::jump, QStringLiteral("ecdsa-sha2-nistp256 AAAAE2Vj"), QStringLiteral("jump.example") },
                Offer { HostKeyChange::Hop::target, QStringLiteral("ssh-rsa AAAAB3"), QStringLiteral("db") } } },
        { "a line still being written", "target ssh-ed25519 AAAAC3Nza db", {} },
        { "another hop", "proxy ssh-ed25519 AAAAC3Nza db\n", {} },
        { "a key cut at its bound", "target ssh-rsa " + longKey + " db\n", {} },
        { "a word that is no key", "target ssh-ed25519 AAAA$(x) db\n", {} },
        { "a missing name", "target ssh-ed25519 AAAAC3Nza\n", {} },
        { "a name with a space", "target ssh-ed25519 AAAAC3Nza db example\n", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SSHHostKeyRecord::parseOffers(c.text), c.offers) << c.name;
}

TEST(SSHHostKeyRecordTest, TheCommandTakesEverythingAsArguments)
{
    const QString option = SSHHostKeyRecord::knownHostsCommandOption(HostKeyChange::Hop::jump, QStringLiteral("/run/a%b/offered"));
    EXPECT_TRUE(option.startsWith(QLatin1String("KnownHostsCommand=/bin/sh -c '"))) << option.toStdString();
    EXPECT_TRUE(option.endsWith(QLatin1String("' tarnel-host-key jump %I %H %t %K \"/run/a%%b/offered\""))) << option.toStdString();
    // ssh would put an environment variable's value in place of "${...}".
    EXPECT_FALSE(option.contains(QLatin1String("${")));
    EXPECT_EQ(SSHHostKeyRecord::knownHostsCommandOption(HostKeyChange::Hop::target, QStringLiteral("/run/${HOME}/offered")), QString());
}

namespace {

class SSHHostKeyRefusalRemoteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void TearDown() override
    {
        EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("tarnel-ssh-log-*"), QStringLiteral("tarnel-ssh-keys-*") },
                      QDir::AllEntries | QDir::System),
            QStringList()) << "a client log or key record outlived its run";
    }

    static SSHError runFailing(SSHService& service, const QString& command, const Server& server, bool fresh,
        std::optional<QByteArray> input = std::nullopt, std::optional<SSHPasswords> passwords = std::nullopt)
    {
        try {
            const QString output = runTask(service.execute(command, server, 20.0, std::move(input), std::move(passwords), fresh));
            ADD_FAILURE() << "the run succeeded with " << output.toStdString();
        } catch (const SSHError& error) {
            return error;
        }
        return SSHError::invalidPassword();
    }

    SSHError runFailing(const QString& command, const Server& server, bool fresh, std::optional<QByteArray> input = std::nullopt)
    {
        return runFailing(service, command, server, fresh, std::move(input));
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

TEST_F(SSHHostKeyRefusalRemoteTest, AChangedKeyOfAnyTypeIsNamedForItsEndpointWithTheKeyOffered)
{
    // ed25519 pinned for both; then one of them offers only a new key of the
    // same type, only ECDSA or only RSA: the target reached directly, the jump
    // host on the way to it. Fresh and with sharing on (the refused run makes
    // no master); known_hosts keeps the old pin.
    const struct {
        const char* keyType;
        HostKeyChange::Hop hop;
    } cases[] = {
        { "ed25519", HostKeyChange::Hop::target },
        { "ecdsa", HostKeyChange::Hop::target },
        { "rsa", HostKeyChange::Hop::target },
        { "ed25519", HostKeyChange::Hop::jump },
        { "ecdsa", HostKeyChange::Hop::jump },
        { "rsa", HostKeyChange::Hop::jump },
    };
    SshdFixture target;
    SshdFixture jump;
    const QString error = SshdFixture::startAll({ &target, &jump });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server direct = target.keyServer();
    const Server behind = target.keyServerBehind(jump);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyType) + (c.hop == HostKeyChange::Hop::jump ? " jump host" : " target"));
        SshdFixture& changing = c.hop == HostKeyChange::Hop::jump ? jump : target;
        const Server& server = c.hop == HostKeyChange::Hop::jump ? behind : direct;
        EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), server, 20.0, std::nullopt, std::nullopt, true)), QStringLiteral("ok"));
        const QStringList pinnedBefore = pinnedKeys(entryName(changing.port()));
        ASSERT_EQ(pinnedBefore.size(), 1);
        ASSERT_TRUE(changing.restartWithNewHostKey(false, QString::fromLatin1(c.keyType)).isEmpty());
        for (const bool fresh : { true, false }) {
            const SSHError refused = runFailing(QStringLiteral("echo ok"), server, fresh);
            ASSERT_TRUE(refused.hostKeyChange()) << fresh << ": " << refused.errorDescription().toStdString();
            EXPECT_EQ(*refused.hostKeyChange(), (HostKeyChange { c.hop, entryName(changing.port()), changing.hostKey() })) << fresh;
        }
        EXPECT_EQ(pinnedKeys(entryName(changing.port())), pinnedBefore);
        runTask(service.closeMasterConnections(server));
        SshdFixture::forgetHostKey(changing.port());
        changing.restartWithNewHostKey();
    }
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
        fake.setReason("bye\n" + refusalWords(c.named).toUtf8());
        for (const bool fresh : { true, false }) {
            const SSHError failure = runFailing(QStringLiteral("echo ok"), c.server, fresh);
            EXPECT_EQ(failure.exitCode(), 255) << c.name << " " << fresh;
            EXPECT_FALSE(failure.hostKeyRejected()) << c.name << " " << fresh << ": " << failure.clientLog().toStdString();
        }
    }
    EXPECT_GE(fake.servedConnections(), 6);
    runTask(service.closeMasterConnections(behind));
}

TEST_F(SSHHostKeyRefusalRemoteTest, ForgedWordsInTheLogNeverCountAndNothingConnectsAgain)
{
    // A server that holds the pinned key answers the login with a failure
    // whose list of methods carries ssh's words for its own or the jump
    // host's key; ssh writes that list into its log. It would then show
    // another key to any second connection made to confirm, which it can
    // tell apart (it follows the failure and asks for no login).
    //
    // A stand-in client plays that server's part around the real one: a run
    // of the command goes through the real client (its key exchange and what
    // it records untouched), then the list is written into the run's log and
    // the run fails as ssh would; any other connection is answered with
    // another key for the name the words give. Key and password logins,
    // direct and behind a jump host, fresh and through a master.
    SshdFixture target;
    SshdFixture jump;
    const QString error = SshdFixture::startAll({ &target, &jump });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString wrapper = folder.filePath(QStringLiteral("ssh-forging-methods"));
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "[ \"$1\" = -G ] && exec /usr/bin/ssh \"$@\"\n"
                 "log=; last=; known=; for a; do\n"
                 "  [ \"$last\" = -E ] && log=$a\n"
                 "  case $a in UserKnownHostsFile=*) known=${a#UserKnownHostsFile=};; esac\n"
                 "  last=$a\n"
                 "done\n"
                 "case $last in 'echo ok'|true) echo \"$last\" >> \"$0.runs\";; *) exec /usr/bin/ssh \"$@\";; esac\n"
                 "if [ -n \"$known\" ]; then\n"
                 "  known=${known#\\\"}; known=${known%\\\"}\n"
                 "  printf '%s %s\\n' \"$(cat \"$0.name\")\" \"$(cat \"$0.other\")\" >> \"$known\"; exit 255\n"
                 "fi\n"
                 "/usr/bin/ssh \"$@\"; status=$?\n"
                 "if [ -n \"$log\" ]; then\n"
                 "  printf 'tarnel@127.0.0.1: Permission denied (publickey,\\nHost key for %s has changed and you have requested strict checking.\\nHost key verification failed.\\npassword).\\r\\n' \"$(cat \"$0.name\")\" >> \"$log\"; exit 255\n"
                 "fi\n"
                 "exit $status\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto writeFile = [&](const QString& suffix, const QByteArray& bytes) {
        QFile file(wrapper + suffix);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"), { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
        QStringLiteral("-N"), QString(), QStringLiteral("-f"), folder.filePath(QStringLiteral("other")) });
    ASSERT_TRUE(keygen.waitForFinished(10000));
    QFile otherKey(folder.filePath(QStringLiteral("other.pub")));
    ASSERT_TRUE(otherKey.open(QIODevice::ReadOnly));
    writeFile(QStringLiteral(".other"), otherKey.readAll().split(' ').mid(0, 2).join(' '));
    SSHService forging(wrapper, folder.path());

    struct Case {
        const char* name;
        Server server;
        bool password;
        quint16 named;
    };
    Server passwordBehind = target.passwordServer();
    passwordBehind.jumpHost = jump.keyEndpoint();
    const Case cases[] = {
        { "key login", target.keyServer(), false, target.port() },
        { "password login", target.passwordServer(), true, target.port() },
        { "key login behind a jump host, naming it", target.keyServerBehind(jump), false, jump.port() },
        { "password login behind a jump host, naming the server", passwordBehind, true, target.port() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral(".name"), entryName(c.named).toUtf8());
        std::optional<SSHPasswords> passwords;
        if (c.password) {
            passwords = SSHPasswords {};
            passwords->target = SSHPasswords::Login { SSHService::targetEndpoint(c.server), c.server.jumpHost,
                QString::fromLatin1(SshdFixture::password) };
        }
        // Fresh, then the run that makes the masters, then one through them.
        for (const bool fresh : { true, false, false }) {
            writeFile(QStringLiteral(".runs"), {});
            const SSHError failure = runFailing(forging, QStringLiteral("echo ok"), c.server, fresh, std::nullopt, passwords);
            EXPECT_EQ(failure.exitCode(), 255) << fresh;
            EXPECT_TRUE(failure.clientLog().contains(QLatin1String("Host key verification failed.\n"))) << fresh;
            EXPECT_FALSE(failure.hostKeyRejected()) << fresh << ": " << failure.clientLog().toStdString();
            // The run's own connection, and no other.
            QFile runs(wrapper + QStringLiteral(".runs"));
            ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
            EXPECT_EQ(runs.readAll(), QByteArray("echo ok\n")) << fresh;
        }
        runTask(forging.closeMasterConnections(c.server));
    }
    EXPECT_EQ(pinnedKeys(entryName(target.port())), QStringList { target.hostKey() });
    EXPECT_EQ(pinnedKeys(entryName(jump.port())), QStringList { jump.hostKey() });
}

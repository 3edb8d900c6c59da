// Runs against real loopback sshd servers started by the test fixture.

#include "ssh/ChildProcessRunner.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"
#include "TwoSshdTest.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

namespace {

// Combines the target and jump servers of TwoSshdTest with a folder and a service that are new for
// each test, so files left in the folder and the service's settings do not carry over to the next
// test.
class SSHServiceRemoteTest : public TwoSshdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(folder.isValid());
    }

    // Runs while the service still exists, so the files must have gone when their run ended and
    // not through the service's destructor. QDir::System makes the listing include FIFOs and
    // sockets, which are otherwise left out.
    void TearDown() override
    {
        EXPECT_EQ(askpassFolders(), QStringList()) << "a password folder outlived its run";
        EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("tarnel-ssh-log-*") }, QDir::AllEntries | QDir::System),
            QStringList()) << "a client log outlived its run";
    }

    // Leaving passwords out is not the same as passing an empty SSHPasswords: without them stored
    // logins are looked up, while an empty set is taken as given and ends in missingPassword where
    // a login is needed.
    QString run(const QString& command, const Server& server, std::optional<double> timeout = std::nullopt,
        std::optional<QByteArray> input = std::nullopt, std::optional<SSHPasswords> passwords = std::nullopt, bool fresh = false)
    {
        return runTask(service.execute(command, server, timeout, std::move(input), std::move(passwords), fresh));
    }

    // Counterpart of run for commands that must fail; note that timeout comes last here. The
    // invalidPassword returned after an unexpected success is only a filler. A test expecting that
    // very kind still fails, through ADD_FAILURE.
    SSHError runFailing(const QString& command, const Server& server, std::optional<SSHPasswords> passwords = std::nullopt,
        bool fresh = false, std::optional<double> timeout = std::nullopt)
    {
        try {
            const QString output = run(command, server, timeout, std::nullopt, std::move(passwords), fresh);
            ADD_FAILURE() << "the run succeeded with " << output.toStdString();
        } catch (const SSHError& error) {
            return error;
        }
        return SSHError::invalidPassword();
    }

    QStringList askpassFolders() const
    {
        return QDir(folder.path()).entryList({ QStringLiteral("tarnel-askpass-*") }, QDir::AllEntries | QDir::System | QDir::Hidden);
    }

    // Asks the client whether a master connection listens on the socket.
    static bool masterIsRunning(const QString& socket)
    {
        QProcess check;
        check.setStandardInputFile(QProcess::nullDevice());
        // The check request goes to the master over the socket and opens no connection to a
        // server. The client still demands a host argument, which "unused" fills. An exit status
        // of 0 means a master answered.
        check.start(QStringLiteral("/usr/bin/ssh"), { QStringLiteral("-O"), QStringLiteral("check"), QStringLiteral("-S"), socket, QStringLiteral("unused") });
        return check.waitForFinished(10000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
    }

    // A login belongs to an endpoint together with the jump host it is reached through; via is
    // empty for a direct connection. A login with another via does not count, as
    // MissingLoginsAreNamed shows.
    static SSHPasswords::Login login(const JumpHost& host, std::optional<JumpHost> via, const QString& password)
    {
        return SSHPasswords::Login { host, std::move(via), password };
    }

    // Declared before the service so that it is destroyed after it: the folder must outlast the
    // service that works in it.
    QTemporaryDir folder;
    SSHService service { QStringLiteral("/usr/bin/ssh"), folder.path() };
};

} // namespace

TEST_F(SSHServiceRemoteTest, KeyLoginReturnsTrimmedStandardOutputOnly)
{
    const Server server = target->keyServer();
    // Standard output is "\nok\ntarnel-key\n\n". Trimming takes the outer line breaks and keeps
    // the inner one; the warning on standard error must not show up.
    EXPECT_EQ(run(QStringLiteral("echo; echo ok; id -un; echo warning >&2; echo"), server), QStringLiteral("ok\ntarnel-key"));
}

TEST_F(SSHServiceRemoteTest, NonZeroExitCarriesStatusAndStandardError)
{
    const SSHError error = runFailing(QStringLiteral("echo partial; printf ' broken \\n' >&2; exit 3"), target->keyServer());
    EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
    EXPECT_EQ(error.exitCode(), 3);
    EXPECT_EQ(error.stderrText(), QStringLiteral(" broken \n"));
    // Unlike standard output, standard error stays untrimmed. Of the two spaces after the colon,
    // one is the message's own and the other is the first character the command printed.
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Command failed (exit 3):  broken \n"));
}

TEST_F(SSHServiceRemoteTest, InputBytesReachTheCommand)
{
    const QByteArray input = QByteArrayLiteral("first line\nsecond line\n");
    // The last line break is missing because the output is trimmed, not because input was lost.
    EXPECT_EQ(run(QStringLiteral("cat"), target->keyServer(), std::nullopt, input), QStringLiteral("first line\nsecond line"));
}

TEST_F(SSHServiceRemoteTest, WithoutInputTheCommandReadsEndOfFile)
{
    // Reading the test's own standard input instead would wait for the time-out.
    EXPECT_EQ(run(QStringLiteral("cat; echo done"), target->keyServer(), 20), QStringLiteral("done"));
}

TEST_F(SSHServiceRemoteTest, InvalidUtf8IsDecodedWithReplacementCharacters)
{
    // The remote printf turns \377 into the byte 0xFF, which is never valid in UTF-8. It becomes
    // one U+FFFD, and the characters around it survive.
    EXPECT_EQ(run(QStringLiteral("printf 'a\\377b'"), target->keyServer()), QStringLiteral("a\uFFFDb"));
}

TEST_F(SSHServiceRemoteTest, TimeOutTerminatesTheRunAsCommandFailed)
{
    // The one-second limit is far shorter than the sleep, so only the time-out can end this run
    // early. The exact exit status is left open; it just must not look like success.
    const SSHError error = runFailing(QStringLiteral("sleep 10"), target->keyServer(), std::nullopt, true, 1);
    EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
    EXPECT_NE(error.exitCode(), 0);
}

TEST_F(SSHServiceRemoteTest, SharedRunsReuseOneMasterPerEndpoint)
{
    const Server server = target->keyServer();
    // The path is derived from the server id, the jump host in front (none here) and the endpoint.
    // It must not exist before the first run, so that the master found afterwards is one this test
    // started.
    const QString socket = service.controlSocketPath(server.id, std::nullopt, target->keyEndpoint());
    EXPECT_FALSE(QFileInfo::exists(socket));

    EXPECT_EQ(run(QStringLiteral("echo one"), server), QStringLiteral("one"));
    ASSERT_TRUE(masterIsRunning(socket)) << socket.toStdString();
    EXPECT_EQ(run(QStringLiteral("echo two"), server), QStringLiteral("two"));
    EXPECT_TRUE(masterIsRunning(socket));
}

TEST_F(SSHServiceRemoteTest, FreshRunsLeaveNoMasterBehind)
{
    const Server server = target->keyServer();
    EXPECT_EQ(run(QStringLiteral("echo fresh"), server, std::nullopt, std::nullopt, std::nullopt, true), QStringLiteral("fresh"));
    // With QDir::System alone the listing holds sockets and other special files, but no plain
    // files or folders. The filter matches part of a name, so a socket with something added to its
    // name would be found too.
    EXPECT_EQ(QDir(service.controlFolder()).entryList(QDir::System | QDir::NoDotAndDotDot).filter(
                  SSHService::controlSocketName(server.id, std::nullopt, target->keyEndpoint())),
        QStringList());
}

TEST_F(SSHServiceRemoteTest, KeyJumpHostReachesTheTarget)
{
    Server server = target->keyServer();
    server.jumpHost = jump->keyEndpoint();
    // The shared run comes first and starts the masters. The checks after the loop therefore also
    // show that the one-off run left them alone.
    for (bool fresh : { false, true })
        EXPECT_EQ(run(QStringLiteral("id -un"), server, std::nullopt, std::nullopt, std::nullopt, fresh), QStringLiteral("tarnel-key")) << fresh;
    // Each hop has a master of its own: the jump host's is filed without a via, the target's with
    // the jump host as its via.
    EXPECT_TRUE(masterIsRunning(service.controlSocketPath(server.id, std::nullopt, *server.jumpHost)));
    EXPECT_TRUE(masterIsRunning(service.controlSocketPath(server.id, server.jumpHost, target->keyEndpoint())));
}

TEST_F(SSHServiceRemoteTest, ClosingEndsTheMastersOfTheTargetAndItsJumpHost)
{
    Server server = target->keyServer();
    server.jumpHost = jump->keyEndpoint();
    EXPECT_EQ(run(QStringLiteral("id -un"), server), QStringLiteral("tarnel-key"));
    const QStringList sockets { service.controlSocketPath(server.id, server.jumpHost, target->keyEndpoint()),
        service.controlSocketPath(server.id, std::nullopt, *server.jumpHost) };
    // Both masters must be up first, or finding none after closing would prove nothing.
    for (const QString& socket : sockets)
        ASSERT_TRUE(masterIsRunning(socket)) << socket.toStdString();

    runTask(service.closeMasterConnections(server));
    QDeadlineTimer deadline(10000);
    const auto anyRunning = [&] { return std::any_of(sockets.begin(), sockets.end(), masterIsRunning); };
    // The masters may need a moment to exit after being told to, so they are polled every 100 ms
    // for about ten seconds. The checks below then name any socket that still answers.
    while (anyRunning() && !deadline.hasExpired())
        QThread::msleep(100);
    for (const QString& socket : sockets)
        EXPECT_FALSE(masterIsRunning(socket)) << socket.toStdString();
}

TEST_F(SSHServiceRemoteTest, PasswordLoginGoesThroughThePipeAndAskpass)
{
    const Server server = target->passwordServer();
    SSHPasswords passwords;
    passwords.target = login(target->passwordEndpoint(), std::nullopt, QString::fromLatin1(SshdFixture::password));
    // The one-off run goes first and leaves no master, so the shared run has to log in with the
    // password as well. In the other order the first run would leave a master behind.
    for (bool fresh : { true, false })
        EXPECT_EQ(run(QStringLiteral("id -un"), server, std::nullopt, std::nullopt, passwords, fresh), QStringLiteral("tarnel-pw")) << fresh;
}

TEST_F(SSHServiceRemoteTest, PasswordOnTheJumpHopOnly)
{
    Server server = target->keyServer();
    server.jumpHost = jump->passwordEndpoint();
    SSHPasswords passwords;
    // The target takes a key, so its login stays empty; only the jump host's is needed.
    passwords.jump = login(jump->passwordEndpoint(), std::nullopt, QString::fromLatin1(SshdFixture::password));
    EXPECT_EQ(run(QStringLiteral("id -un"), server, std::nullopt, std::nullopt, passwords, true), QStringLiteral("tarnel-key"));
}

TEST_F(SSHServiceRemoteTest, PasswordsOnBothHops)
{
    Server server = target->passwordServer();
    server.jumpHost = jump->passwordEndpoint();
    SSHPasswords passwords;
    // The target's login names the jump host as its via, while the jump host itself is reached
    // directly and has none.
    passwords.target = login(target->passwordEndpoint(), server.jumpHost, QString::fromLatin1(SshdFixture::password));
    passwords.jump = login(jump->passwordEndpoint(), std::nullopt, QString::fromLatin1(SshdFixture::password));
    EXPECT_EQ(run(QStringLiteral("id -un"), server, std::nullopt, std::nullopt, passwords, true), QStringLiteral("tarnel-pw"));
}

TEST_F(SSHServiceRemoteTest, WrongPasswordFailsAsCommandFailed)
{
    const Server server = target->passwordServer();
    SSHPasswords passwords;
    passwords.target = login(target->passwordEndpoint(), std::nullopt, QStringLiteral("not the password"));
    const SSHError error = runFailing(QStringLiteral("true"), server, passwords, true);
    EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
    EXPECT_TRUE(error.stderrText().contains(QStringLiteral("Permission denied"))) << error.stderrText().toStdString();
    // The description ends up in front of the user, so it must not repeat the password that was
    // tried.
    EXPECT_FALSE(error.errorDescription().contains(QStringLiteral("not the password")));
}

TEST_F(SSHServiceRemoteTest, MissingLoginsAreNamed)
{
    struct Case {
        const char* name;
        Server server;
        SSHPasswords passwords;
        QString missing;
    };
    Server passwordBehindJump = target->passwordServer();
    passwordBehindJump.jumpHost = jump->passwordEndpoint();
    Server keyBehindPasswordJump = target->keyServer();
    keyBehindPasswordJump.jumpHost = jump->passwordEndpoint();
    SSHPasswords targetOnly;
    // Matches the server's jump host, so the target's login is found and only the jump host's is
    // missing.
    targetOnly.target = login(target->passwordEndpoint(), passwordBehindJump.jumpHost, QStringLiteral("x"));
    SSHPasswords staleTarget;
    staleTarget.target = login(target->passwordEndpoint(), std::nullopt, QStringLiteral("x")); // entered before the jump host

    // The target is looked at first: with both logins missing, "server" is named. The stale login
    // has no via while the server now has a jump host, so it counts as missing. A target with a
    // key needs no login, which leaves the jump host to be named.
    const std::vector<Case> cases {
        { "nothing given", passwordBehindJump, SSHPasswords {}, QStringLiteral("server") },
        { "target login of another via", passwordBehindJump, staleTarget, QStringLiteral("server") },
        { "jump login missing", passwordBehindJump, targetOnly, QStringLiteral("jump host") },
        { "key target, jump login missing", keyBehindPasswordJump, SSHPasswords {}, QStringLiteral("jump host") },
    };
    for (const Case& c : cases) {
        const SSHError error = runFailing(QStringLiteral("true"), c.server, c.passwords);
        EXPECT_EQ(error.kind(), SSHError::Kind::missingPassword) << c.name;
        EXPECT_EQ(error.missingLogin(), c.missing) << c.name;
    }
}

TEST_F(SSHServiceRemoteTest, InvalidPasswordsStartNothing)
{
    const Server server = target->passwordServer();
    // A line break and a length of 1024 characters are each refused. Had the password been tried
    // at the server, the error would be commandFailed, as for a wrong password.
    for (const QString& password : { QStringLiteral("two\nlines"), QString(1024, QLatin1Char('x')) }) {
        SSHPasswords passwords;
        passwords.target = login(target->passwordEndpoint(), std::nullopt, password);
        EXPECT_EQ(runFailing(QStringLiteral("true"), server, passwords, true).kind(), SSHError::Kind::invalidPassword);
    }
}

TEST_F(SSHServiceRemoteTest, MissingAskpassProgramIsReported)
{
    service.setAskpassProgram(folder.filePath(QStringLiteral("no-such-askpass")));
    SSHPasswords passwords;
    passwords.target = login(target->passwordEndpoint(), std::nullopt, QStringLiteral("x"));
    // The password is wrong as well, but askpassUnavailable shows that the missing program was
    // noticed before any login was tried.
    EXPECT_EQ(runFailing(QStringLiteral("true"), target->passwordServer(), passwords, true).kind(), SSHError::Kind::askpassUnavailable);
}

TEST_F(SSHServiceRemoteTest, UnstartableClientIsALaunchError)
{
    SSHService broken(folder.filePath(QStringLiteral("no-such-ssh")), folder.path());
    // Checked directly because runFailing catches only SSHError and uses the fixture's own
    // service, whose client does start.
    EXPECT_THROW(runTask(broken.execute(QStringLiteral("true"), target->keyServer())), ProcessLaunchError);
}

TEST(SSHHostKeyChangeTest, ChangedHostKeyIsRecognised)
{
    // This test has a server of its own because it replaces the host key halfway through, which
    // would disturb tests sharing that server.
    SshdFixture server;
    const QString startError = server.start();
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    QTemporaryDir folder;
    SSHService service(QStringLiteral("/usr/bin/ssh"), folder.path());
    const Server config = server.keyServer();
    // The first run makes the server's host key known; without it there would be no earlier key
    // for the new one to differ from. Both runs are one-off, so the second does a handshake of its
    // own.
    EXPECT_EQ(runTask(service.execute(QStringLiteral("echo ok"), config, std::nullopt, std::nullopt, std::nullopt, true)), QStringLiteral("ok"));

    const QString restartError = server.restartWithNewHostKey();
    ASSERT_TRUE(restartError.isEmpty()) << restartError.toStdString();
    try {
        runTask(service.execute(QStringLiteral("echo ok"), config, std::nullopt, std::nullopt, std::nullopt, true));
        ADD_FAILURE() << "a changed host key was accepted";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
        EXPECT_TRUE(error.hostKeyRejected()) << error.errorDescription().toStdString();
        // The client's own message is looked for in clientLog, which is kept apart from the
        // standard error text.
        EXPECT_TRUE(error.clientLog().contains(QLatin1String("Host key verification failed."))) << error.clientLog().toStdString();
    }
}

TEST_F(SSHServiceRemoteTest, StoredPasswordsAreLoadedFromTheKeychain)
{
    Server server = target->passwordServer();
    server.jumpHost = jump->passwordEndpoint();
    SSHPasswords stored;
    stored.target = login(target->passwordEndpoint(), server.jumpHost, QString::fromLatin1(SshdFixture::password));
    stored.jump = login(jump->passwordEndpoint(), std::nullopt, QString::fromLatin1(SshdFixture::password));
    runTask(SSHPasswords::save(stored, server.id));
    // No passwords are passed, so both logins must come from what was just saved under this server
    // id. The target's via has to match the jump host here too.
    const QString output = run(QStringLiteral("id -un"), server);
    // Replaces the saved logins with an empty set before the result is checked, so that they do
    // not stay stored after the test.
    runTask(SSHPasswords::save(SSHPasswords {}, server.id));
    EXPECT_EQ(output, QStringLiteral("tarnel-pw"));
}

TEST_F(SSHServiceRemoteTest, PasswordServerWithNothingStoredFailsInBatchMode)
{
    // Leaving the passwords out makes the run go ahead without any, and the client's failure comes
    // back as commandFailed. An empty SSHPasswords would give missingPassword instead.
    const SSHError error = runFailing(QStringLiteral("true"), target->passwordServer(), std::nullopt, true);
    EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
    EXPECT_NE(error.exitCode(), 0);
}

// What the OpenSSH client of a run is given, seen through a stand-in client
// that prints its environment and arguments.

#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

namespace {

// Runs SSHService with small shell scripts in the place of ssh and reads back what they saw. SetUp
// writes a script that prints its environment and arguments; execute returns that output, and
// variable picks single values from it. The tests follow a password from SSHPasswords to a pipe
// path in the environment or the proxy command, while the secret text itself must not turn up. A
// second script, which leaves a background process behind, shows when a run ends and how a
// time-out is enforced.
const QString secret = QStringLiteral("s3cret-Pa55");

class SSHServiceEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("fake-ssh")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The -p test is true for a FIFO, so PIPE_IS_FIFO shows that the path worked while the
        // client ran. Arguments are printed one per line, which lets the tests look for whole
        // lines.
        script.write("#!/bin/sh\n"
                     "env\n"
                     "[ -p \"$TARNEL_SSH_PASSWORD_PIPE\" ] && echo PIPE_IS_FIFO\n"
                     "echo ARGUMENTS\n"
                     "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done\n"
                     "sleep 0.2\n");
        // Linux refuses to execute a file that is still open for writing, so the script is closed
        // before the service can start it.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        service = std::make_unique<SSHService>(script.fileName(), folder.path());
        server = Server::makeNew();
        server.hostname = QStringLiteral("db.example");
        server.username = QStringLiteral("deploy");
    }

    void TearDown() override
    {
        // The service still exists here, so the runs themselves must have removed their pipe
        // folders, not its destructor.
        EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("tarnel-askpass-*") }, QDir::AllEntries), QStringList());
    }

    static QString variable(const QString& output, const QString& name)
    {
        // The arguments follow the environment in the output, so this also finds ssh options given
        // as name=value, such as ProxyCommand. "<unset>" keeps a missing name apart from one with
        // an empty value.
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(name + QLatin1Char('=')))
                return line.mid(name.size() + 1);
        }
        return QStringLiteral("<unset>");
    }

    QTemporaryDir folder;
    std::unique_ptr<SSHService> service;
    Server server;
};

} // namespace

TEST_F(SSHServiceEnvironmentTest, TargetPasswordReachesTheClientOnlyAsAPipePath)
{
    server.authMethod = AuthMethod::password();
    SSHPasswords passwords;
    passwords.target = SSHPasswords::Login { SSHService::targetEndpoint(server), std::nullopt, secret };
    const QString output = runTask(service->execute(QStringLiteral("uptime"), server, std::nullopt, std::nullopt, passwords));

    EXPECT_FALSE(output.contains(secret));
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS")), SSHService::askpassProgramPath());
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
    const QString pipe = variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"));
    EXPECT_TRUE(pipe.startsWith(folder.path() + QStringLiteral("/tarnel-askpass-"))) << pipe.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("PIPE_IS_FIFO")));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_LOGIN")), QStringLiteral("deploy@db.example"));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_PORT")), QStringLiteral("22"));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PROGRAM")), service->sshProgram());
    EXPECT_TRUE(output.contains(QStringLiteral("PreferredAuthentications=password")));
}

TEST_F(SSHServiceEnvironmentTest, JumpPasswordTravelsInTheProxyCommandOnly)
{
    // These play an application that was itself started with such variables. The target logs in by
    // key here, so the service has to drop them instead of passing them to the outer client.
    qputenv("TARNEL_SSH_PASSWORD_PIPE", "/inherited/by/the/application");
    qputenv("TARNEL_SSH_PASSWORD_LOGIN", "deploy@db.example");
    qputenv("TARNEL_SSH_PASSWORD_PORT", "22");
    server.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/k"));
    server.jumpHost = JumpHost { QStringLiteral("bastion"), 22, QStringLiteral("hop"), AuthMethod::password() };
    SSHPasswords passwords;
    passwords.jump = SSHPasswords::Login { *server.jumpHost, std::nullopt, secret };
    const QString output = runTask(service->execute(QStringLiteral("uptime"), server, std::nullopt, std::nullopt, passwords));
    qunsetenv("TARNEL_SSH_PASSWORD_PIPE");
    qunsetenv("TARNEL_SSH_PASSWORD_LOGIN");
    qunsetenv("TARNEL_SSH_PASSWORD_PORT");

    EXPECT_FALSE(output.contains(secret));
    // ssh starts the proxy command as its child, and the jump hop's ssh inherits the askpass
    // settings from there; the pipe, login and port come from env in the command itself.
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS")), SSHService::askpassProgramPath());
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_PIPE")), QStringLiteral("<unset>"));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_LOGIN")), QStringLiteral("<unset>"));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_PORT")), QStringLiteral("<unset>"));
    const QString proxy = variable(output, QStringLiteral("ProxyCommand"));
    EXPECT_TRUE(proxy.startsWith(QStringLiteral("/usr/bin/env 'TARNEL_SSH_PASSWORD_PIPE=") + folder.path() + QStringLiteral("/tarnel-askpass-")))
        << proxy.toStdString();
    // The jump hop's pipe answers the jump host's prompt only.
    EXPECT_TRUE(proxy.contains(QStringLiteral("/password' 'TARNEL_SSH_PASSWORD_LOGIN=hop@bastion' 'TARNEL_SSH_PASSWORD_PORT=22' ")))
        << proxy.toStdString();
}

TEST_F(SSHServiceEnvironmentTest, BothHopsWriteTheirOwnMessagesToThePrivateLogOfTheRun)
{
    server.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/k"));
    server.jumpHost = JumpHost { QStringLiteral("bastion"), 22, QStringLiteral("hop"), AuthMethod::sshKey(QStringLiteral("/keys/j")) };
    const QString output = runTask(service->execute(QStringLiteral("uptime"), server));
    const QStringList lines = output.split(QLatin1Char('\n'));
    // With one argument per line, the path given to -E is the line after it; value() yields an
    // empty string if there is none.
    const qsizetype option = lines.indexOf(QStringLiteral("-E"));
    ASSERT_GE(option, 0) << output.toStdString();
    const QString log = lines.value(option + 1);
    EXPECT_TRUE(log.startsWith(folder.path() + QStringLiteral("/tarnel-ssh-log-"))) << log.toStdString();
    EXPECT_TRUE(variable(output, QStringLiteral("ProxyCommand")).contains(QStringLiteral(" -E ") + log + QLatin1Char(' ')))
        << output.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("tarnel-ssh-log-*") }, QDir::AllEntries), QStringList());
}

TEST_F(SSHServiceEnvironmentTest, RunsWithoutPasswordsKeepTheApplicationEnvironment)
{
    server.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/k"));
    const QString output = runTask(service->execute(QStringLiteral("uptime"), server, std::nullopt, std::nullopt, SSHPasswords {}));
    // Compared with the test process's own value, as the machine may have set the variable itself.
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS_REQUIRE")), qEnvironmentVariable("SSH_ASKPASS_REQUIRE", QStringLiteral("<unset>")));
    EXPECT_TRUE(output.contains(QStringLiteral("BatchMode=yes")));
}

TEST_F(SSHServiceEnvironmentTest, OverlappingRunsUseTheirOwnPipes)
{
    server.authMethod = AuthMethod::password();
    SSHPasswords passwords;
    passwords.target = SSHPasswords::Login { SSHService::targetEndpoint(server), std::nullopt, secret };
    Server other = server;
    other.id = QUuid::createUuid();
    // Both runs are created before either result is awaited.
    auto first = service->execute(QStringLiteral("a"), server, std::nullopt, std::nullopt, passwords);
    auto second = service->execute(QStringLiteral("b"), other, std::nullopt, std::nullopt, passwords);
    const QString firstPipe = variable(runTask(std::move(first)), QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"));
    const QString secondPipe = variable(runTask(std::move(second)), QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"));
    // If just one run had no pipe, "<unset>" would differ from the other path and pass the last
    // check, so both prefixes are tested first.
    EXPECT_TRUE(firstPipe.startsWith(folder.path())) << firstPipe.toStdString();
    EXPECT_TRUE(secondPipe.startsWith(folder.path())) << secondPipe.toStdString();
    EXPECT_NE(firstPipe, secondPipe);
}

namespace {

// A stand-in client that leaves a background process holding its output pipes
// (as a proxy command kept by a master connection does) and, for "stubborn",
// ignores the request to terminate.
QString writeLingeringClient(const QTemporaryDir& folder)
{
    QFile script(folder.filePath(QStringLiteral("lingering-ssh")));
    script.open(QIODevice::WriteOnly);
    // The loop leaves the last argument, the remote command, in $last. The background sleep
    // inherits the output pipes and can hold them open for 20 seconds, long after a polite client
    // has exited; its process id goes to a file beside the script for endLingeringProcess. The
    // empty trap makes the shell and the sleeps it starts ignore SIGTERM.
    script.write("#!/bin/sh\n"
                 "for last in \"$@\"; do :; done\n"
                 "[ \"$last\" = stubborn ] && trap '' TERM\n"
                 "sleep 20 &\n"
                 "echo $! > \"$(dirname \"$0\")/lingering.pid\"\n"
                 "echo done\n"
                 "[ \"$last\" = stubborn ] && sleep 20\n"
                 "exit 0\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script.fileName();
}

// True when the background process was still there; it is ended either way.
bool endLingeringProcess(const QTemporaryDir& folder)
{
    QFile file(folder.filePath(QStringLiteral("lingering.pid")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    // Unreadable text converts to 0, and kill() with 0 or a negative number would signal whole
    // process groups.
    if (pid <= 0)
        return false;
    // A zombie does not count: orphans are not always reaped at once.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    // The state letter follows the program name in parentheses: from "4711 (sleep) S 1" this takes
    // "S". The last ")" is sought because the name may contain one. No text means the process is
    // gone.
    const bool alive = !text.isEmpty() && text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    ::kill(pid, SIGKILL);
    return alive;
}

} // namespace

TEST(SSHServiceProcessTest, RunEndsWhenTheClientExitsNotWhenItsPipesClose)
{
    QTemporaryDir folder;
    SSHService service(writeLingeringClient(folder), folder.path());
    Server server = Server::makeNew();
    // The background sleep holds the pipes for 20 seconds, longer than the 15 allowed, so waiting
    // for them would end in a time-out instead of "done".
    EXPECT_EQ(runTask(service.execute(QStringLiteral("polite"), server, 15.0)), QStringLiteral("done"));
    EXPECT_TRUE(endLingeringProcess(folder)) << "the run waited for the pipes to close";
}

TEST(SSHServiceProcessTest, ClientIgnoringTerminationIsKilledAfterTheTimeOut)
{
    QTemporaryDir folder;
    SSHService service(writeLingeringClient(folder), folder.path());
    Server server = Server::makeNew();
    try {
        runTask(service.execute(QStringLiteral("stubborn"), server, 0.2));
        ADD_FAILURE() << "the run outlived its time-out";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
        // The code is the number of the signal that ended the client: SIGKILL shows that the
        // ignored SIGTERM was followed up.
        EXPECT_EQ(error.exitCode(), SIGKILL);
    }
    EXPECT_TRUE(endLingeringProcess(folder));
}

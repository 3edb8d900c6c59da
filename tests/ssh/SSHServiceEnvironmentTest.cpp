// What the OpenSSH client of a run is given, seen through a stand-in client
// that prints its environment and arguments.

#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString secret = QStringLiteral("s3cret-Pa55");

class SSHServiceEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath(QStringLiteral("fake-ssh")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "env\n"
                     "[ -p \"$TARNEL_SSH_PASSWORD_PIPE\" ] && echo PIPE_IS_FIFO\n"
                     "echo ARGUMENTS\n"
                     "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done\n"
                     "sleep 0.2\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        service = std::make_unique<SSHService>(script.fileName(), folder.path());
        server = Server::makeNew();
        server.hostname = QStringLiteral("db.example");
        server.username = QStringLiteral("deploy");
    }

    void TearDown() override
    {
        EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("tarnel-askpass-*") }, QDir::AllEntries), QStringList());
    }

    static QString variable(const QString& output, const QString& name)
    {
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
    EXPECT_TRUE(output.contains(QStringLiteral("PreferredAuthentications=password")));
}

TEST_F(SSHServiceEnvironmentTest, JumpPasswordTravelsInTheProxyCommandOnly)
{
    qputenv("TARNEL_SSH_PASSWORD_PIPE", "/inherited/by/the/application");
    server.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/k"));
    server.jumpHost = JumpHost { QStringLiteral("bastion"), 22, QStringLiteral("hop"), AuthMethod::password() };
    SSHPasswords passwords;
    passwords.jump = SSHPasswords::Login { *server.jumpHost, std::nullopt, secret };
    const QString output = runTask(service->execute(QStringLiteral("uptime"), server, std::nullopt, std::nullopt, passwords));
    qunsetenv("TARNEL_SSH_PASSWORD_PIPE");

    EXPECT_FALSE(output.contains(secret));
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS")), SSHService::askpassProgramPath());
    EXPECT_EQ(variable(output, QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
    EXPECT_EQ(variable(output, QStringLiteral("TARNEL_SSH_PASSWORD_PIPE")), QStringLiteral("<unset>"));
    const QString proxy = variable(output, QStringLiteral("ProxyCommand"));
    EXPECT_TRUE(proxy.startsWith(QStringLiteral("/usr/bin/env 'TARNEL_SSH_PASSWORD_PIPE=") + folder.path() + QStringLiteral("/tarnel-askpass-")))
        << proxy.toStdString();
}

TEST_F(SSHServiceEnvironmentTest, RunsWithoutPasswordsKeepTheApplicationEnvironment)
{
    server.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/k"));
    const QString output = runTask(service->execute(QStringLiteral("uptime"), server, std::nullopt, std::nullopt, SSHPasswords {}));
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
    auto first = service->execute(QStringLiteral("a"), server, std::nullopt, std::nullopt, passwords);
    auto second = service->execute(QStringLiteral("b"), other, std::nullopt, std::nullopt, passwords);
    const QString firstPipe = variable(runTask(std::move(first)), QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"));
    const QString secondPipe = variable(runTask(std::move(second)), QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"));
    EXPECT_TRUE(firstPipe.startsWith(folder.path())) << firstPipe.toStdString();
    EXPECT_TRUE(secondPipe.startsWith(folder.path())) << secondPipe.toStdString();
    EXPECT_NE(firstPipe, secondPipe);
}

// The askpass program gives a hop's password only to that hop's own password
// prompt, asked by an ssh that goes to that login and port: never to another
// host or port that an ssh of the run asks for (a ProxyJump of the user's
// configuration), nor as the answer to any other question.

#include "ssh/SSHPasswordPipe.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"
#include "AskpassStandIns.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace {

// What one run of the askpass program left behind. The exit code stays -1 when the process crashed
// or had to be killed, so a plain "not 0" check passes for those too; the refusal checks therefore
// also compare the error text.
struct AskpassOutcome {
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

// One question put to the askpass program. The tests fill it by position, so the order of the
// fields matters, and a {} leaves a null string or no asker.
struct Asking {
    QString prompt;
    // Goes into TARNEL_SSH_PASSWORD_LOGIN. Null, unlike merely empty, means that the variable is
    // not set at all.
    QString login;
    // Value of SSH_ASKPASS_PROMPT. Null and empty both leave the variable unset, as for an
    // ordinary question; "none" marks a notice.
    QString promptKind;
    // The ssh that asks, connecting where these arguments say; none: the
    // askpass program is started by the test itself.
    std::optional<QStringList> askerArguments;
    QString port; // the runner's for the login
};

AskpassOutcome runAskpass(const Asking& asking, const QString& pipe, const AskpassStandIns* standIns = nullptr)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child starts from the test process's own environment, so a variable that a case leaves
    // out has to be removed, or a value from the surrounding session would decide the result.
    if (asking.promptKind.isEmpty())
        environment.remove(QStringLiteral("SSH_ASKPASS_PROMPT"));
    else
        environment.insert(QStringLiteral("SSH_ASKPASS_PROMPT"), asking.promptKind);
    environment.insert(QStringLiteral("TARNEL_SSH_PASSWORD_PIPE"), pipe);
    if (asking.login.isNull())
        environment.remove(QStringLiteral("TARNEL_SSH_PASSWORD_LOGIN"));
    else
        environment.insert(QStringLiteral("TARNEL_SSH_PASSWORD_LOGIN"), asking.login);
    environment.remove(QStringLiteral("TARNEL_SSH_PROGRAM"));
    environment.remove(QStringLiteral("TARNEL_SSH_PASSWORD_PORT"));
    if (standIns)
        standIns->prepare(environment, asking.prompt, asking.port);
    // The environment has to be complete by here: setProcessEnvironment takes a copy, and later
    // changes to the local one would not reach the child.
    QProcess process;
    process.setProcessEnvironment(environment);
    // With the null device a read from standard input ends at once, so nothing can wait there for
    // a terminal or for the test.
    process.setStandardInputFile(QProcess::nullDevice());
    if (standIns && asking.askerArguments) {
        process.start(standIns->asker(), *asking.askerArguments);
    } else {
        process.start(SSHService::askpassProgramPath(), { asking.prompt });
    }
    AskpassOutcome outcome;
    // A helper that read the empty pipe would block here.
    if (!process.waitForFinished(5000)) {
        // The second wait collects the killed child, since a QProcess must not be destroyed while
        // its process still runs. The marker text equals none of the expected messages, so a hang
        // fails the refusal checks although -1 is "not 0".
        process.kill();
        process.waitForFinished();
        outcome.errors = QStringLiteral("<did not finish>");
        return outcome;
    }
    // QProcess's exit code means nothing after a crash, so a crash is turned into -1 and cannot
    // pass for a success.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAllStandardOutput();
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

} // namespace

// All runs share one pipe holding one password, and the order is part of the test: the refusals
// and the notice come first, the rightful prompt last. Had an earlier run taken the password, the
// last one would find the pipe empty and fail.
TEST(SSHAskpassProgramTest, AnswersOnlyThePasswordPromptOfItsLogin)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Has to outlive all the runs below, which open it by its path.
    const SSHPasswordPipe pipe(QStringLiteral("s3cret pw"), folder.path());
    const QString login = QStringLiteral("deploy@db.example");

    struct Case {
        const char* name;
        QString prompt;
        QString login;
        QString error;
    };
    // The expected messages also fix how a prompt is quoted: line breaks become blanks, the blank
    // at the end goes, and control characters are dropped. The prompt's "deploy@x", ESC, "[2Jy" is
    // thus reported as "deploy@x[2Jy", which can no longer steer a terminal. A longer host that
    // merely begins with the login's host counts as another host.
    const std::vector<Case> refused {
        { "another host", QStringLiteral("deploy@bastion.example's password: "), login,
            QStringLiteral("ssh asked for the password of deploy@bastion.example which Tarnel does not hold\n") },
        { "another account", QStringLiteral("jump@db.example's password: "), login,
            QStringLiteral("ssh asked for the password of jump@db.example which Tarnel does not hold\n") },
        { "a longer host", QStringLiteral("deploy@db.example.evil's password: "), login,
            QStringLiteral("ssh asked for the password of deploy@db.example.evil which Tarnel does not hold\n") },
        { "host key question",
            QStringLiteral("The authenticity of host '[db.example]:22 ([10.0.0.5]:22)' can't be established.\n"
                           "ED25519 key fingerprint is SHA256:abc.\n"
                           "Are you sure you want to continue connecting (yes/no/[fingerprint])? "),
            login,
            QStringLiteral("ssh asked \"The authenticity of host '[db.example]:22 ([10.0.0.5]:22)' can't be established. "
                           "ED25519 key fingerprint is SHA256:abc. Are you sure you want to continue connecting "
                           "(yes/no/[fingerprint])?\" which Tarnel does not answer\n") },
        { "key passphrase", QStringLiteral("Enter passphrase for key '/root/.ssh/id_ed25519': "), login,
            QStringLiteral("ssh asked \"Enter passphrase for key '/root/.ssh/id_ed25519':\" which Tarnel does not answer\n") },
        { "keyboard-interactive", QStringLiteral("(deploy@db.example) Password: "), login,
            QStringLiteral("ssh asked \"(deploy@db.example) Password:\" which Tarnel does not answer\n") },
        { "control characters", QStringLiteral("deploy@x\x1b[2Jy's password: "), login,
            QStringLiteral("ssh asked for the password of deploy@x[2Jy which Tarnel does not hold\n") },
        { "no login named", QStringLiteral("deploy@db.example's password: "), QString(),
            QStringLiteral("ssh asked for the password of deploy@db.example which Tarnel does not hold\n") },
    };
    for (const Case& c : refused) {
        const AskpassOutcome outcome = runAskpass({ c.prompt, c.login, {}, {}, {} }, pipe.path());
        EXPECT_NE(outcome.exitCode, 0) << c.name;
        // Nothing may appear on standard output, since ssh takes what an askpass program prints
        // there as the answer.
        EXPECT_EQ(outcome.output.toStdString(), std::string()) << c.name;
        EXPECT_EQ(outcome.errors.toStdString(), c.error.toStdString()) << c.name;
    }

    // A notice (a security key waiting for a touch) needs no answer and stops nothing.
    const AskpassOutcome notice = runAskpass(
        { QStringLiteral("Confirm user presence for key ED25519-SK SHA256:abc"), login, QStringLiteral("none"), {}, {} }, pipe.path());
    EXPECT_EQ(notice.exitCode, 0);
    EXPECT_EQ(notice.output.toStdString(), std::string());
    EXPECT_EQ(notice.errors.toStdString(), std::string());

    // The prompt names no port: the ssh asking must go to the login's port.
    const AskpassStandIns standIns;
    // This prompt and login are the same for the three refusals below and for the final answer.
    // What differs is who asks, so the prompt's text alone cannot be what decides.
    const QString prompt = QStringLiteral("deploy@db.example's password: ");
    // The rightful client: port 2222 as the runner names it, the login after the "--" that ends
    // the options, then a remote command that must not be mistaken for part of the destination.
    const QStringList toLogin { QStringLiteral("-p"), QStringLiteral("2222"), QStringLiteral("--"), login, QStringLiteral("uptime") };
    struct OtherClient {
        const char* name;
        std::optional<QStringList> arguments;
        QString error;
    };
    const OtherClient otherClients[] = {
        { "the same login on another port", QStringList { QStringLiteral("-p"), QStringLiteral("2223"), QStringLiteral("--"), login },
            QStringLiteral("ssh asked for the password of deploy@db.example on port 2223 which Tarnel does not hold\n") },
        { "another account behind the same prompt", QStringList { QStringLiteral("-p"), QStringLiteral("2222"), QStringLiteral("admin@db.example") },
            QStringLiteral("ssh asked for the password of admin@db.example on port 2222 which Tarnel does not hold\n") },
        { "not asked by an ssh", std::nullopt,
            QStringLiteral("ssh-askpass: the ssh asking for the password of deploy@db.example is not one Tarnel started\n") },
    };
    for (const OtherClient& c : otherClients) {
        const AskpassOutcome outcome = runAskpass({ prompt, login, {}, c.arguments, QStringLiteral("2222") }, pipe.path(), &standIns);
        EXPECT_NE(outcome.exitCode, 0) << c.name;
        EXPECT_EQ(outcome.output.toStdString(), std::string()) << c.name;
        EXPECT_EQ(outcome.errors.toStdString(), c.error.toStdString()) << c.name;
    }

    // None of them took the password line: it is still there for its own prompt.
    const AskpassOutcome answered = runAskpass({ prompt, login, {}, toLogin, QStringLiteral("2222") }, pipe.path(), &standIns);
    EXPECT_EQ(answered.exitCode, 0) << answered.errors.toStdString();
    // The password comes back whole, with its inner blank, and ends with one line break.
    EXPECT_EQ(answered.output.toStdString(), "s3cret pw\n");
}

// The login has to be spelled as ssh will write it in the prompt, or the rightful prompt would be
// refused. The host is lower-cased while the user keeps its case, and the port is left out because
// the prompt does not carry it.
TEST(SSHAskpassProgramTest, LoginIsNamedAsOpenSSHWritesIt)
{
    const JumpHost endpoint { QStringLiteral("DB-1.Example.COM"), 2222, QStringLiteral("Deploy"), AuthMethod::password() };
    EXPECT_EQ(SSHService::askpassLogin(endpoint), QStringLiteral("Deploy@db-1.example.com"));
    // Lower-casing is for ASCII letters: the "Ü" stays as it is. The blank in the user and the ";"
    // in the host are dropped, so "a b" becomes "ab" and "example;rm" becomes "examplerm".
    const JumpHost odd { QStringLiteral("Ünï.example;rm"), 22, QStringLiteral("a b"), AuthMethod::password() };
    EXPECT_EQ(SSHService::askpassLogin(odd), QStringLiteral("ab@Ünï.examplerm"));
}

namespace {

// A target and a bastion on loopback; the bastion logs every password attempt.
// The runs read an ssh configuration of the test's own (the client program is
// a wrapper adding -F), standing in for the user's ~/.ssh/config, with its own
// known_hosts.
class SSHAskpassPromptTest : public ::testing::Test {
protected:
    // Starts one pair of servers for the whole suite. A failure is kept in startError for SetUp to
    // report in each test; if the target fails, the bastion is not started. Only the bastion keeps
    // a log, so the tests can ask only it what was tried.
    static void SetUpTestSuite()
    {
        target = new SshdFixture;
        SshdFixture::Options logged;
        logged.keepLog = true;
        bastion = new SshdFixture(logged);
        startError = target->start();
        if (startError.isEmpty())
            startError = bastion->start();
    }

    static void TearDownTestSuite()
    {
        delete target;
        delete bastion;
        target = bastion = nullptr;
    }

    // Gives each test a folder, a wrapper and a service of its own. The wrapper passes a
    // configuration that does not exist yet, and ssh gives up when the file named by -F is
    // missing, so a test has to call writeConfiguration before its first run.
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(folder.isValid());
        QFile wrapper(folder.filePath(QStringLiteral("ssh")));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        // The wrapper finds the configuration beside itself, whatever the working directory. With
        // -F ssh also skips the machine's system-wide configuration, and exec puts ssh in the
        // shell's place, so no extra process stands between ssh and whoever started it.
        wrapper.write("#!/bin/sh\nexec /usr/bin/ssh -F \"$(dirname \"$0\")/config\" \"$@\"\n");
        // Closed before use, because Linux refuses to execute a file that is still open for
        // writing.
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        service = std::make_unique<SSHService>(wrapper.fileName(), folder.path());
    }

    // Replaces the whole configuration. The "Host *" block goes last: ssh keeps the first value it
    // finds for an option, so the test's own lines win, and the new Host line ends whatever block
    // the text left open.
    void writeConfiguration(const QString& text)
    {
        QFile config(folder.filePath(QStringLiteral("config")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(text.toUtf8());
        config.write(QStringLiteral("Host *\n    UserKnownHostsFile %1\n").arg(folder.filePath(QStringLiteral("known_hosts"))).toUtf8());
    }

    // Pairs a host with the password both servers take. via is the jump host that leads to it, or
    // nullopt for a hop reached directly.
    static SSHPasswords::Login login(const JumpHost& host, std::optional<JumpHost> via)
    {
        return SSHPasswords::Login { host, std::move(via), QString::fromLatin1(SshdFixture::password) };
    }

    // The bastion under another name than the target's 127.0.0.1, as a real
    // one would have: the prompts of the two differ only by it.
    static JumpHost bastionEndpoint()
    {
        JumpHost endpoint = bastion->passwordEndpoint();
        endpoint.hostname = QStringLiteral("localhost");
        return endpoint;
    }

    static inline SshdFixture* target = nullptr;
    static inline SshdFixture* bastion = nullptr;
    static inline QString startError;
    // Declared before the service, so it is destroyed after it and the service's folder exists as
    // long as the service does.
    QTemporaryDir folder;
    std::unique_ptr<SSHService> service;
};

} // namespace

// The runner holds the target's password alone, while the user's configuration sends the
// connection through the bastion. The ssh started for that jump asks the same askpass program,
// which must refuse, and the run must fail without a password attempt at the bastion.
TEST_F(SSHAskpassPromptTest, ProxyJumpOfTheUsersConfigurationGetsNoPassword)
{
    struct Case {
        const char* name;
        QString bastionOptions;
        QString error;
    };
    // With accept-new the unknown key is taken and ssh gets as far as the password prompt. Without
    // it ssh's default asks about the key first, so the other kind of question is met. That
    // expected text stops at the port, since the rest of the message holds the key's fingerprint.
    const std::vector<Case> cases {
        { "known bastion asks for its password", QStringLiteral("    StrictHostKeyChecking accept-new\n"),
            QStringLiteral("ssh asked for the password of tarnel-pw@localhost which Tarnel does not hold") },
        { "unknown bastion asks to accept its key", QString(),
            QStringLiteral("ssh asked \"The authenticity of host '[localhost]:%1") },
    };
    const Server server = target->passwordServer();
    SSHPasswords passwords;
    passwords.target = login(target->passwordEndpoint(), std::nullopt);
    for (const Case& c : cases) {
        // The first case makes ssh store the bastion's key; left in place, it would keep the
        // second case from being asked about it.
        QFile::remove(folder.filePath(QStringLiteral("known_hosts")));
        writeConfiguration(QStringLiteral("Host 127.0.0.1\n    ProxyJump tarnel-pw@localhost:%1\nHost localhost\n%2")
                               .arg(bastion->port())
                               .arg(c.bastionOptions));
        // The log grows over the whole suite, so the checks look only at what this run adds after
        // this position.
        const qsizetype logStart = bastion->log().size();
        try {
            const QString output = runTask(service->execute(QStringLiteral("id -un"), server, 20.0, std::nullopt, passwords, true));
            ADD_FAILURE() << c.name << ": the run succeeded with " << output.toStdString();
        } catch (const SSHError& error) {
            EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed) << c.name;
            // Only one of the texts has a place for the port, and QString::arg warns when there is
            // none to fill.
            const QString expected = c.error.contains(QLatin1String("%1")) ? c.error.arg(bastion->port()) : c.error;
            EXPECT_TRUE(error.errorDescription().contains(expected)) << c.name << ": " << error.errorDescription().toStdString();
        }
        const QString log = bastion->log().mid(logStart);
        // Shows that the bastion was really reached; without it the next check would also pass for
        // a run that failed earlier.
        EXPECT_TRUE(log.contains(QLatin1String("Connection from 127.0.0.1"))) << c.name << ": the bastion was not reached\n"
                                                                               << log.toStdString();
        // sshd writes "Accepted password for" as well as "Failed password for", so this part of
        // the line catches an attempt whatever its result.
        EXPECT_FALSE(log.contains(QLatin1String(" password for "))) << c.name << ": " << log.toStdString();
    }
}

// The Match line compares the port as well as the host: with the target on 5001 and the bastion on
// 5002, "test 5001 = 5001" holds for the target and "test 5002 = 5001" fails for the jump. By host
// alone the jump's own ssh would match too and be sent through the bastion again. accept-new gets
// past the key question to the password prompt.
TEST_F(SSHAskpassPromptTest, AProxyJumpToTheSameLoginOnAnotherPortGetsNoPassword)
{
    // Both servers log in tarnel-pw@127.0.0.1: OpenSSH's prompts for the two
    // are the same text. The user's configuration sends the target's
    // connection through the other one.
    writeConfiguration(QStringLiteral("Match host 127.0.0.1 exec \"test %p = %1\"\n"
                                      "    ProxyJump tarnel-pw@127.0.0.1:%2\n"
                                      "Host 127.0.0.1\n"
                                      "    StrictHostKeyChecking accept-new\n")
                           .arg(target->port())
                           .arg(bastion->port()));
    SSHPasswords passwords;
    passwords.target = login(target->passwordEndpoint(), std::nullopt);
    const qsizetype logStart = bastion->log().size();
    try {
        const QString output = runTask(service->execute(QStringLiteral("id -un"), target->passwordServer(), 20.0, std::nullopt, passwords, true));
        ADD_FAILURE() << "the run succeeded with " << output.toStdString();
    } catch (const SSHError& error) {
        // The port has to be in the message here, since the login alone reads the same as the one
        // whose password is held.
        const QString expected = QStringLiteral("ssh asked for the password of tarnel-pw@127.0.0.1 on port %1 which Tarnel does not hold")
                                     .arg(bastion->port());
        EXPECT_TRUE(error.errorDescription().contains(expected)) << error.errorDescription().toStdString();
    }
    const QString log = bastion->log().mid(logStart);
    EXPECT_TRUE(log.contains(QLatin1String("Connection from 127.0.0.1"))) << "the other server was not reached\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String(" password for "))) << log.toStdString();
}

// The counterpart of the refusals: a jump host set on the server itself, with a password of its
// own entry, must get through. The configuration holds nothing but the known_hosts line, so the
// jump comes from the server's settings.
TEST_F(SSHAskpassPromptTest, OwnJumpHostGetsItsPasswordOnEachHop)
{
    writeConfiguration(QString());
    // Under another name, and under the target's own: the prompts of the two
    // hops then differ only in the port they go to.
    for (const QString& name : { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") }) {
        Server server = target->passwordServer();
        server.jumpHost = bastionEndpoint();
        server.jumpHost->hostname = name;
        SSHPasswords passwords;
        // Taken after the rename above, so that via and the jump entry carry the same host name
        // that the run connects to.
        passwords.target = login(target->passwordEndpoint(), server.jumpHost);
        passwords.jump = login(*server.jumpHost, std::nullopt);
        const qsizetype logStart = bastion->log().size();
        EXPECT_EQ(runTask(service->execute(QStringLiteral("id -un"), server, 20.0, std::nullopt, passwords, true)),
            QStringLiteral("tarnel-pw")) << name.toStdString();
        // Exactly one accepted login on the bastion: its hop was opened with the password, and
        // once. Counting from logStart keeps the first name's login out of the second's count.
        EXPECT_EQ(bastion->log().mid(logStart).count(QLatin1String("Accepted password for tarnel-pw")), 1)
            << name.toStdString() << bastion->log().toStdString();
    }
}

// The server is given by an alias that appears in no prompt, so the login expected there has to
// come from what ssh makes of the configuration. The mixed case of the HostKeyAlias tests that a
// difference in case does not lead to a refusal.
TEST_F(SSHAskpassPromptTest, HostNamedByTheUsersConfigurationGetsItsPassword)
{
    // OpenSSH names the login in its prompt by the HostName (or HostKeyAlias) it connects to.
    writeConfiguration(QStringLiteral("Host tarnel-alias\n    HostName 127.0.0.1\n"
                                      "Host tarnel-key-alias\n    HostName 127.0.0.1\n    HostKeyAlias Tarnel-Known\n"));
    for (const QString& alias : { QStringLiteral("tarnel-alias"), QStringLiteral("tarnel-key-alias") }) {
        Server server = target->passwordServer();
        server.hostname = alias;
        SSHPasswords passwords;
        // Built from the server after its hostname is the alias, so the password is filed under
        // the name the user gave and not under 127.0.0.1.
        passwords.target = login(SSHService::targetEndpoint(server), std::nullopt);
        try {
            EXPECT_EQ(runTask(service->execute(QStringLiteral("id -un"), server, 20.0, std::nullopt, passwords, true)),
                QStringLiteral("tarnel-pw"));
        } catch (const SSHError& error) {
            // Caught inside the loop, so a failure of the first alias is reported by name and the
            // second is still tried.
            ADD_FAILURE() << alias.toStdString() << ": " << error.errorDescription().toStdString();
        }
    }
}

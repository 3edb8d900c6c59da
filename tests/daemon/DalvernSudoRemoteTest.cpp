// The privilege probe and privileged runs against real sudo on the loopback
// sshd, with every kind of sudo account of scripts/test-env: no password,
// a password, no rule, requiretty, and a password with sh exempt. Once with
// the server's own locale, once with a server that forces German messages.

#include "daemon/DalvernService.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

using Accounts = SshdFixture;

// The outcome of runPrivileged("id -u"): its output, or the error's text.
QCoro::Task<QString> outcomeOf(const DalvernService* service, SudoMode mode, Server server)
{
    try {
        co_return co_await service->runPrivileged(QStringLiteral("id -u"), mode, server);
    } catch (const DalvernError& error) {
        co_return error.errorDescription();
    } catch (const std::exception& error) {
        co_return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

void expectEveryAccount(SshdFixture& sshd)
{
    for (const QString& account : SshdFixture::sudoAccounts())
        ASSERT_TRUE(SshdFixture::hasAccount(account)) << "run scripts/test-env as root: " << account.toStdString();
    const DalvernService& service = DalvernService::shared();
    const QString right = QString::fromLatin1(SshdFixture::sudoPassword);
    const QString rejected = DalvernError::sudoRejected().errorDescription();
    const QString needsTty = DalvernError::sudoNeedsTTY(QString::fromLatin1(Accounts::sudoNeedsTerminal)).errorDescription();
    const QString zero = QStringLiteral("0");
    // sudo -n where a password is needed fails in no way of its own.
    const QString passwordRequired = QStringLiteral("other: Command failed (exit 1): sudo: a password is required\n");
    const struct {
        const char* account;
        PrivilegeLevel level;
        QString passwordless, right, wrong, empty;
    } cases[] = {
        { Accounts::sudoPasswordless, PrivilegeLevel::passwordless, zero, zero, zero, zero },
        { Accounts::sudoWithPassword, PrivilegeLevel::password, passwordRequired, zero, rejected, rejected },
        { Accounts::sudoNotAllowed, PrivilegeLevel::password, passwordRequired,
            DalvernError::sudoNotPermitted(QString::fromLatin1(Accounts::sudoNotAllowed)).errorDescription(), rejected, rejected },
        { Accounts::sudoNeedsTerminal, PrivilegeLevel::password, needsTty, needsTty, needsTty, needsTty },
        { Accounts::sudoPasswordButSh, PrivilegeLevel::password, passwordRequired, zero, rejected, rejected },
    };
    // The probes one after another (each opens its account's connection),
    // then every privileged run at once: a rejected password costs sudo's
    // failure delay, which need not add up.
    QList<Server> servers;
    for (const auto& c : cases) {
        servers.append(sshd.sudoServer(QString::fromLatin1(c.account)));
        EXPECT_EQ(runTask(service.detectPrivilege(servers.last())), c.level) << c.account;
    }
    std::vector<QCoro::Task<QString>> runs;
    for (const Server& server : servers) {
        runs.push_back(outcomeOf(&service, SudoMode::passwordless(), server));
        runs.push_back(outcomeOf(&service, SudoMode::password(right), server));
        runs.push_back(outcomeOf(&service, SudoMode::password(QStringLiteral("wrong")), server));
        runs.push_back(outcomeOf(&service, SudoMode::password(QString()), server));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].account);
        EXPECT_EQ(runTask(std::move(runs[4 * i])).toStdString(), cases[i].passwordless.toStdString());
        EXPECT_EQ(runTask(std::move(runs[4 * i + 1])).toStdString(), cases[i].right.toStdString());
        EXPECT_EQ(runTask(std::move(runs[4 * i + 2])).toStdString(), cases[i].wrong.toStdString());
        EXPECT_EQ(runTask(std::move(runs[4 * i + 3])).toStdString(), cases[i].empty.toStdString());
    }
}

} // namespace

TEST(DalvernSudoRemote, EveryKindOfSudoAccount)
{
    SshdFixture sshd;
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    expectEveryAccount(sshd);
}

// Debian's ssh client sends the desktop's LANG and LC_*; sudo then answers in
// that language. The server here forces German for every session.
TEST(DalvernSudoRemote, GermanSessionsStillReadInEnglish)
{
    SshdFixture::Options options;
    options.environment = { QStringLiteral("LANGUAGE=de"), QStringLiteral("LC_ALL=C.UTF-8") };
    SshdFixture sshd(options);
    const QString error = sshd.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const Server server = sshd.sudoServer(QString::fromLatin1(Accounts::sudoWithPassword));
    EXPECT_EQ(runTask(SSHService::shared().execute(QStringLiteral("echo \"$LANGUAGE $LC_ALL\""), server)),
        QStringLiteral("de C.UTF-8"));
    if (QFileInfo::exists(QStringLiteral("/usr/share/locale/de/LC_MESSAGES/sudo.mo"))) {
        // Without the wrapper's C locale sudo's rejection is German.
        try {
            runTask(SSHService::shared().execute(QStringLiteral("sudo -k -S -p '' id -u"), server, std::nullopt, QByteArray("wrong\n")));
            ADD_FAILURE() << "sudo accepted a wrong password";
        } catch (const SSHError& failure) {
            EXPECT_FALSE(failure.stderrText().contains(QLatin1String("incorrect password"))) << failure.what();
        }
    }
    expectEveryAccount(sshd);
}

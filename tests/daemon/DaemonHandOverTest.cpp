// A collector installed for root (or another account), then installed for
// a test account: before the folder becomes the account's, the earlier
// collector stops and comes off its scheduler (a systemd service, a cron
// entry, a crontab), whether the account's install then succeeds or fails at
// its test sample. The installs run from copies of root's, as the program
// runs them, on this machine as root, with the schedulers' places moved and
// recording stand-ins.

#include "DaemonScheduleFixture.h"

using namespace daemon_test;

namespace {

enum class Scheduler { systemd, cronDirectory, crontab };

struct HandOverCase {
    const char* name;
    Scheduler scheduler;
    bool sampleFails;
};

const HandOverCase handOverCases[] = {
    { "systemd", Scheduler::systemd, false },
    { "systemdFailedSample", Scheduler::systemd, true },
    { "cronDirectory", Scheduler::cronDirectory, false },
    { "cronDirectoryFailedSample", Scheduler::cronDirectory, true },
    { "crontab", Scheduler::crontab, false },
    { "crontabFailedSample", Scheduler::crontab, true },
};

class RootHandOver : public DaemonSchedule, public ::testing::WithParamInterface<HandOverCase> {
protected:
    void SetUp() override
    {
        DaemonSchedule::SetUp();
        switch (GetParam().scheduler) {
        case Scheduler::systemd:
            useSystemd();
            break;
        case Scheduler::cronDirectory:
            useCronDirectory();
            break;
        case Scheduler::crontab:
            useCrontab();
            break;
        }
        for (QTemporaryDir* copy : { &m_rootsCopy, &m_accountsCopy }) {
            openUp(copy->path());
            for (const QString& name : daemonFileNames)
                QFile::copy(resources::path(QStringLiteral("daemon/") + name), copy->filePath(name));
        }
    }

    void TearDown() override
    {
        runFrom(m_rootsCopy, QStringLiteral("uninstall.sh"), { QStringLiteral("--run-as"), QString::fromLatin1(account) });
        DaemonSchedule::TearDown();
    }

    ProgramRun runFrom(const QTemporaryDir& copy, const QString& script, const QStringList& arguments)
    {
        return runProgram(QStringLiteral("/bin/sh"),
            QStringList { copy.filePath(script), QStringLiteral("--dir"), m_folder.dir() } + arguments, environment());
    }

    // Root's schedule of the folder's collector, as its scheduler keeps it;
    // empty when there is none.
    QString rootsSchedule() const
    {
        const auto holding = [](const QString& path, const QString& text) {
            const QString content = readText(path);
            return content.contains(text) ? content : QString();
        };
        switch (GetParam().scheduler) {
        case Scheduler::systemd:
            return holding(unitPath(), QStringLiteral("User=root\n"));
        case Scheduler::cronDirectory:
            return holding(cronEntryPath(), QStringLiteral(" root sh ") + m_folder.dir());
        case Scheduler::crontab:
            return holding(crontabPath("root"), m_folder.dir() + QStringLiteral("/collect.sh ensure"));
        }
        return {};
    }

    QTemporaryDir m_rootsCopy;
    QTemporaryDir m_accountsCopy;
};

} // namespace

TEST_P(RootHandOver, RootsCollectorStopsAndLeavesItsScheduleFirst)
{
    const ProgramRun forRoot = runFrom(m_rootsCopy, QStringLiteral("install.sh"), settings(QStringLiteral("root"), 10));
    ASSERT_EQ(forRoot.exitCode, 0) << forRoot.err.toStdString();
    ASSERT_NE(rootsSchedule(), QString());
    // The systemd stand-in starts nothing; cron's collector runs from the start.
    if (GetParam().scheduler != Scheduler::systemd) {
        ASSERT_TRUE(waitFor([&] { return !scriptRunsOf(m_folder.dir(), 0).isEmpty(); }, 10));
    }

    if (GetParam().sampleFails)
        writeProgram(m_accountsCopy.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\necho 'cannot sample' >&2\nexit 1\n");
    const ProgramRun forAccount = runFrom(m_accountsCopy, QStringLiteral("install.sh"), settings(QString::fromLatin1(account)));
    if (GetParam().sampleFails) {
        EXPECT_EQ(forAccount.exitCode, 1);
        EXPECT_TRUE(forAccount.err.contains(QLatin1String("dalvern: the test sample failed: "))) << forAccount.err.toStdString();
    } else {
        EXPECT_EQ(forAccount.exitCode, 0) << forAccount.err.toStdString();
    }
    EXPECT_EQ(QFileInfo(m_folder.dir()).ownerId(), accountId(account));
    EXPECT_EQ(scriptRunsOf(m_folder.dir(), 0).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(rootsSchedule().toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Schedulers, RootHandOver, ::testing::ValuesIn(handOverCases),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

// A collector of one account, its folder taken for root as the folder step
// takes it, then installed for another account that fails at its test
// sample: the first account's collector has stopped and its crontab holds
// no line for the folder, which is the second account's now.
TEST_F(DaemonSchedule, AnotherAccountsCollectorStopsBeforeTheFolderChangesHands)
{
    useCrontab();
    const char* other = "tarnel-sudo-pw";
    ASSERT_NE(accountId(other), uint(-1)) << "run scripts/test-env as root";
    install();
    ASSERT_TRUE(oneCollector());
    ASSERT_TRUE(readText(crontabPath(account)).contains(m_folder.dir()));
    ASSERT_EQ(shell(QStringLiteral("chown 0:0 '%1'").arg(m_folder.dir())).exitCode, 0);

    QTemporaryDir failing;
    openUp(failing.path());
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), failing.filePath(name)));
    writeProgram(failing.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\nexit 1\n");
    const ProgramRun run = runProgram(QStringLiteral("/bin/sh"),
        QStringList { failing.filePath(QStringLiteral("install.sh")), QStringLiteral("--dir"), m_folder.dir() }
            + settings(QLatin1String(other)),
        environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(QFileInfo(m_folder.dir()).ownerId(), accountId(other));
    EXPECT_EQ(scriptRunsOf(m_folder.dir(), accountId(account)).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_FALSE(readText(crontabPath(account)).contains(m_folder.dir()));
    runProgram(QStringLiteral("/bin/sh"),
        { failing.filePath(QStringLiteral("uninstall.sh")), QStringLiteral("--dir"), m_folder.dir(), QStringLiteral("--run-as"),
            QLatin1String(other) },
        environment());
}

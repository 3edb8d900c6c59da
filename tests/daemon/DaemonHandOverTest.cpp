// A collector installed for root (or another account), then installed for
// a test account: before the folder becomes the account's, the earlier
// collector stops and comes off its scheduler (a systemd service, a cron
// entry, a crontab), whether the account's install then succeeds or fails at
// its test sample. The installs run from copies of root's, as the program
// runs them, on this machine as root, with the schedulers' places moved and
// recording stand-ins. Processes of another account that only pretend to be
// a collector, with command lines as long as they can be, hold no install.

#include "InstallerShells.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// Processes of another account whose command lines are the words given
// and then sixteen of 125,000 bytes (2 MB): GNU tee, named as the first
// word, deaf to TERM, waiting on a pipe that this test holds open (the
// files it is given it cannot open: it runs in /).
class LongCommandLines {
public:
    LongCommandLines(const char* account, const QList<QStringList>& heads)
    {
        const struct passwd* entry = ::getpwnam(account);
        int input[2];
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (!entry || nothing < 0 || ::pipe2(input, O_CLOEXEC) != 0)
            return;
        m_input = input[1];
        const QByteArray filler(125000, 'x');
        for (const QStringList& head : heads) {
            QList<QByteArray> words;
            for (const QString& word : head)
                words.append(word.toLocal8Bit());
            for (int i = 0; i < 16; ++i)
                words.append(filler);
            words.append("-a");
            std::vector<char*> argv;
            for (QByteArray& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            char* const environment[] = { nullptr };
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Only system calls from here on: the test program has threads.
                struct sigaction deaf {};
                deaf.sa_handler = SIG_IGN;
                if (::setgroups(0, nullptr) != 0 || ::setgid(entry->pw_gid) != 0 || ::setuid(entry->pw_uid) != 0 || ::chdir("/") != 0
                    || ::dup2(input[0], 0) < 0 || ::dup2(nothing, 1) < 0 || ::dup2(nothing, 2) < 0
                    || ::sigaction(SIGTERM, &deaf, nullptr) != 0)
                    ::_exit(1);
                ::execve("/usr/bin/tee", argv.data(), environment);
                ::_exit(1);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
        ::close(input[0]);
        ::close(nothing);
    }

    ~LongCommandLines()
    {
        // A reaped one is -1 here, which kill must never see.
        for (const pid_t pid : m_pids) {
            if (pid <= 0)
                continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (m_input >= 0)
            ::close(m_input);
    }

    LongCommandLines(const LongCommandLines&) = delete;
    LongCommandLines& operator=(const LongCommandLines&) = delete;

    // Every process runs with its whole command line.
    bool running() const
    {
        return waitFor([&] {
            for (const pid_t pid : m_pids)
                if (commandLineOf(QString::number(pid)).size() < 2000000)
                    return false;
            return m_pids.size() > 0;
        }, 10);
    }

    // Whether the process of the i-th command line ended by KILL (and is
    // reaped); false while it runs.
    bool killed(int i)
    {
        int status = 0;
        const pid_t pid = m_pids.at(size_t(i));
        if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) != pid)
            return false;
        m_pids[size_t(i)] = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    std::vector<pid_t> m_pids;
    int m_input = -1;
};

} // namespace

// Twenty processes of another account with command lines of 2 MB, half of
// them as if they ran the folder's collector, and deaf to TERM: the
// installer reads only the first words of each, so it ends within a
// minute; those that pretend get KILL once TERM's time is up, the others
// run on.
TEST_F(InstallerShells, LongCommandLinesOfAnotherAccountHoldNoInstall)
{
    const char* other = "tarnel-key";
    ASSERT_NE(accountId(other), uint(-1)) << "run scripts/test-env as root";
    const QString dir = QFileInfo(m_folder.dir()).canonicalFilePath();
    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        QList<QStringList> heads;
        for (int i = 0; i < 10; ++i) {
            heads.append({ QStringLiteral("sh"), dir + QStringLiteral("/collect.sh"), QStringLiteral("run") });
            heads.append({ QStringLiteral("sh"), QStringLiteral("/nonexistent/collect.sh"), QStringLiteral("run") });
        }
        LongCommandLines processes(other, heads);
        ASSERT_TRUE(processes.running());

        QElapsedTimer elapsed;
        elapsed.start();
        const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QLatin1String(account)), 60000);
        EXPECT_EQ(install.exitCode, 0) << install.err.toStdString();
        EXPECT_LT(elapsed.elapsed(), 60000);
        for (int i = 0; i < heads.size(); ++i)
            EXPECT_EQ(processes.killed(i), i % 2 == 0) << heads[i].join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(oneCollector());
    }
}

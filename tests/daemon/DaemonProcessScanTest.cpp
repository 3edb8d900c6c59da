// The installer's scan for runs of the folder's scripts by other accounts,
// under dash and busybox, as root: another account's processes whose command
// lines are single words of megabytes (their NULs overwritten) cost it a few
// bytes each, a run deaf to TERM ends by KILL, a run that its account starts
// again at once is named in a warning, and a scan that cannot read the
// processes fails the install before the folder changes hands.

#include "InstallerShells.h"

#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace daemon_test;

namespace {

constexpr char otherAccount[] = "tarnel-key";

// Processes of another account, each deaf to TERM and reading a pipe that
// this object holds open, so that they all end when it goes.
class OtherAccountProcesses {
public:
    OtherAccountProcesses()
    {
        int input[2];
        m_nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (::pipe2(input, O_CLOEXEC) == 0) {
            m_input = input[0];
            m_hold = input[1];
        }
    }

    ~OtherAccountProcesses()
    {
        // A reaped one is -1 here, which kill must never see.
        for (const pid_t pid : m_pids) {
            if (pid <= 0)
                continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const int fd : { m_input, m_hold, m_nothing })
            if (fd >= 0)
                ::close(fd);
    }

    OtherAccountProcesses(const OtherAccountProcesses&) = delete;
    OtherAccountProcesses& operator=(const OtherAccountProcesses&) = delete;

    // Starts the program with the words given (the first is its name); -1
    // when it could not.
    pid_t start(const char* program, const QList<QByteArray>& words)
    {
        std::vector<char*> argv;
        for (const QByteArray& word : words)
            argv.push_back(const_cast<char*>(word.constData()));
        argv.push_back(nullptr);
        return start(program, argv);
    }

    // A shell whose arguments are its script and 41 words of 128,000 bytes
    // (5 MiB in all), and copies of it that it forks, each reading the pipe:
    // their command lines are the shell's. Started once, the copies share
    // its memory, which costs far less than as many execs of 5 MiB.
    pid_t startFamily(int copies, const QByteArray& filler)
    {
        m_script = QStringLiteral("exec 3<&0; i=0; while [ $i -lt %1 ]; do (read x <&3) & i=$((i+1)); done; wait").arg(copies).toLatin1();
        std::vector<char*> argv { const_cast<char*>("sh"), const_cast<char*>("-c"), m_script.data() };
        argv.insert(argv.end(), fillerWords, const_cast<char*>(filler.constData()));
        argv.push_back(nullptr);
        m_familyWords = { 2, 2, qsizetype(m_script.size()) };
        m_familyWords.insert(m_familyWords.end(), fillerWords, filler.size());
        return start("/bin/sh", argv);
    }

    // Overwrites the NULs between the words of each copy's command line
    // (their last stays), in that copy's memory alone, as the copy itself
    // could: each then reads as one word of 5 MiB. The copies' pids.
    QStringList joinFamily(pid_t shell, int copies)
    {
        QStringList family;
        waitFor([&] {
            family.clear();
            for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (pid.toLongLong() > 0 && parentOf(pid) == QString::number(shell))
                    family.append(pid);
            return family.size() == copies;
        }, 30);
        if (family.size() != copies)
            return {};
        for (const QString& pid : family) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return {};
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            const int memory = ::open(QStringLiteral("/proc/%1/mem").arg(pid).toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
            if (fields.size() < 47 || memory < 0)
                return {};
            quint64 at = fields.at(45).toULongLong();
            bool written = true;
            for (size_t i = 0; i + 1 < m_familyWords.size(); ++i) {
                at += quint64(m_familyWords[i]);
                written = written && ::pwrite(memory, "y", 1, off_t(at)) == 1;
                ++at;
            }
            ::close(memory);
            if (!written)
                return {};
        }
        return family;
    }

    // Whether the process ended by KILL (and is reaped); false while it runs.
    bool killed(pid_t pid)
    {
        int status = 0;
        const auto at = std::find(m_pids.begin(), m_pids.end(), pid);
        if (pid <= 0 || at == m_pids.end() || ::waitpid(pid, &status, WNOHANG) != pid)
            return false;
        *at = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Ends a process now (a loop that starts runs first, so none follows).
    void end(pid_t pid)
    {
        const auto at = std::find(m_pids.begin(), m_pids.end(), pid);
        if (pid <= 0 || at == m_pids.end())
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        *at = -1;
    }

    static constexpr int fillerWords = 41;

private:
    pid_t start(const char* program, const std::vector<char*>& argv)
    {
        const struct passwd* entry = ::getpwnam(otherAccount);
        if (!entry || m_input < 0 || m_nothing < 0)
            return -1;
        const uid_t uid = entry->pw_uid;
        const gid_t gid = entry->pw_gid;
        char* const environment[] = { nullptr };
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls from here on: the test program has threads.
            // A stack limit that lets the arguments reach 6 MiB.
            struct sigaction deaf {};
            deaf.sa_handler = SIG_IGN;
            const struct rlimit stack { 64 << 20, 64 << 20 };
            if (::setrlimit(RLIMIT_STACK, &stack) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0
                || ::chdir("/") != 0 || ::dup2(m_input, 0) < 0 || ::dup2(m_nothing, 1) < 0 || ::dup2(m_nothing, 2) < 0
                || ::sigaction(SIGTERM, &deaf, nullptr) != 0)
                ::_exit(1);
            ::execve(program, argv.data(), environment);
            ::_exit(1);
        }
        if (pid > 0)
            m_pids.push_back(pid);
        return pid;
    }

    std::vector<pid_t> m_pids;
    QByteArray m_script;
    std::vector<qsizetype> m_familyWords;
    int m_input = -1;
    int m_hold = -1;
    int m_nothing = -1;
};

// The pids of the other account that run "sh FILE -" (a pretender), read
// from the start of their command lines only.
QStringList pretendersOf(const QString& file)
{
    const QByteArray wanted = QByteArray("sh\0", 3) + file.toLocal8Bit() + QByteArray("\0-\0", 3);
    QStringList pids;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile command(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toLongLong() > 0 && command.open(QIODevice::ReadOnly) && command.read(wanted.size() + 1) == wanted
            && realUserOf(pid) == accountId(otherAccount))
            pids.append(pid);
    }
    return pids;
}

} // namespace

// 400 processes of another account whose command lines are one word of
// 5 MiB each, a run of the folder's collector deaf to TERM and one that a
// loop of that account starts again whenever it ends: the install ends
// within a minute, the first run by KILL, and the warning names the run
// that the loop started after the KILL.
TEST_F(InstallerShells, JoinedCommandLinesHoldNoInstallAndRestartedRunsAreNamed)
{
    ASSERT_NE(accountId(otherAccount), uint(-1)) << "run scripts/test-env as root";
    const QString dir = QFileInfo(m_folder.dir()).canonicalFilePath();
    const QString collect = dir + QStringLiteral("/collect.sh");
    const QByteArray filler(128000, 'x');

    QElapsedTimer elapsed;
    elapsed.start();
    OtherAccountProcesses joined;
    const pid_t familyShell = joined.startFamily(400, filler);
    ASSERT_GT(familyShell, 0);
    const QStringList family = joined.joinFamily(familyShell, 400);
    ASSERT_EQ(family.size(), 400);
    QFile sampleFile(QStringLiteral("/proc/") + family.first() + QStringLiteral("/cmdline"));
    ASSERT_TRUE(sampleFile.open(QIODevice::ReadOnly));
    const QByteArray sample = sampleFile.readAll();
    EXPECT_GT(sample.size(), 5000000);
    EXPECT_EQ(sample.count('\0'), 1);
    std::printf("400 command lines of one word of %lld bytes in %lld ms\n", static_cast<long long>(sample.size()),
        static_cast<long long>(elapsed.elapsed()));

    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        OtherAccountProcesses runs;
        const pid_t deaf = runs.start("/bin/cat", { "sh", collect.toLocal8Bit(), "-" });
        // bash's exec -a names the run "sh" (and TERM stays ignored in it).
        const pid_t loop = runs.start("/bin/bash",
            { "bash", "-c", "trap '' TERM; while :; do (exec -a sh cat \"$1\" -); done", "bash", collect.toLocal8Bit() });
        ASSERT_GT(deaf, 0);
        ASSERT_GT(loop, 0);
        ASSERT_TRUE(waitFor([&] { return pretendersOf(collect).size() == 2; }, 10));

        elapsed.restart();
        const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QLatin1String(account)), 60000);
        const qint64 took = elapsed.elapsed();
        std::printf("%s: the install took %lld ms\n", shell.name, static_cast<long long>(took));
        EXPECT_EQ(install.exitCode, 0) << install.err.toStdString();
        EXPECT_LT(took, 60000);
        EXPECT_TRUE(runs.killed(deaf));
        const QStringList restarted = pretendersOf(collect);
        runs.end(loop);
        ASSERT_EQ(restarted.size(), 1);
        EXPECT_TRUE(install.out.contains(QStringLiteral("warning: the run of %1 by %2 (pid %3) did not stop")
                                             .arg(dir, QLatin1String(otherAccount), restarted.first())))
            << install.out.toStdString();
    }
}

// The scan's tools cannot start (as with tens of thousands of processes
// named on one command line): the install fails before the folder changes
// hands, and says why.
TEST_F(InstallerShells, AScanThatCannotRunFailsTheInstall)
{
    writeProgram(m_stubs.filePath(QStringLiteral("xargs")), "#!/bin/sh\necho 'xargs: Argument list too long' >&2\nexit 126\n");
    writeProgram(m_stubs.filePath(QStringLiteral("grep")), R"(#!/bin/sh
for word; do
    case $word in
    /proc/*) echo 'grep: Argument list too long' >&2; exit 126 ;;
    esac
done
PATH=${PATH#*:}
exec grep "$@"
)");
    const QString dir = QFileInfo(m_folder.dir()).canonicalFilePath();
    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QLatin1String(account)));
        EXPECT_EQ(install.exitCode, 1) << install.out.toStdString();
        EXPECT_TRUE(install.err.contains(QLatin1String("dalvern: could not read the command lines of this server's processes")))
            << install.err.toStdString();
        EXPECT_FALSE(install.out.contains(QLatin1String("dalvern installed")));
        EXPECT_NE(QFileInfo(dir).ownerId(), accountId(account));
    }
}

// The instance lock and its socket: the socket only in a folder private to
// this account (never a name in the shared temporary folder, even when the
// usual folder there is taken), "raise" told only to a listener of this
// account, and any failure to take the lock reported, not taken for
// "already running".

#include "ui/shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Environment variables of one test, restored afterwards.
class Environment {
public:
    // Runs on each way out of a test, a failed ASSERT included, since that is a plain return. An
    // empty optional means the variable was unset before, so it is removed again, not set to an
    // empty text.
    ~Environment()
    {
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    void set(const QByteArray& name, const std::optional<QString>& value)
    {
        // Only the first change of a name saves its value. Setting the same name twice must not
        // overwrite the saved original with the test's own first value.
        if (!m_old.contains(name))
            m_old.insert(name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt);
        if (value)
            qputenv(name.constData(), QFile::encodeName(*value));
        else
            qunsetenv(name.constData());
    }

private:
    QHash<QByteArray, std::optional<QByteArray>> m_old;
};

// Uses lstat, so a symbolic link is described as a link and would not pass for the folder it
// points to. A failed call records a test failure and returns a zeroed struct.
struct stat statOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// Falls back to a fixed number where the system has no account of that name. Callers use the
// result as a group id too.
uid_t otherAccount()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// A listener run by another account at `path`: it reports through a pipe
// how many bytes it was sent.
class ForeignListener {
public:
    // Returns once the child is listening, so a test can connect straight away. The checks are
    // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    explicit ForeignListener(const QString& path)
    {
        EXPECT_EQ(::pipe(m_report), 0);
        // The name and the account are worked out before the fork, because the child must not
        // allocate or look anything up.
        const QByteArray name = QFile::encodeName(path);
        const uid_t uid = otherAccount();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_report[0]);
            // The group goes first: after setuid the child would no longer have the right to
            // change it. Each failing step has its own exit code, which report() turns into a test
            // failure.
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The struct starts zeroed and the copy stops one byte short, so the path stays
            // terminated.
            std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
            if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(server, 4) != 0)
                ::_exit(3);
            (void)!::write(m_report[1], "L", 1); // listening
            // The time limit ends the child even if nobody connects, so the parent's waitpid
            // cannot hang on it.
            pollfd wait { server, POLLIN, 0 };
            if (::poll(&wait, 1, 10000) <= 0)
                ::_exit(4);
            const int client = ::accept(server, nullptr, nullptr);
            pollfd readable { client, POLLIN, 0 };
            long received = 0;
            char buffer[64];
            // Counting stops when the peer closes or has sent nothing for a second.
            while (::poll(&readable, 1, 1000) > 0) {
                const ssize_t n = ::read(client, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                received += n;
            }
            // No allocation after fork: the count's digits by hand.
            char digits[24];
            int at = sizeof(digits);
            // Fills the buffer from its end: 305 is stored as 5, 0, 3 backwards, leaving `at` at
            // 21 and three bytes to write. The do-while makes a count of zero come out as "0", not
            // as nothing.
            do {
                digits[--at] = char('0' + received % 10);
                received /= 10;
            } while (received > 0);
            (void)!::write(m_report[1], digits + at, size_t(int(sizeof(digits)) - at));
            ::_exit(0);
        }
        ::close(m_report[1]);
        pollfd ready { m_report[0], POLLIN, 0 };
        char listening = 0;
        // With the parent's write end closed, a child that died early gives end of file here, so
        // the check fails at once and does not block.
        EXPECT_TRUE(::poll(&ready, 1, 10000) > 0 && ::read(m_report[0], &listening, 1) == 1 && listening == 'L');
    }
    ~ForeignListener()
    {
        // Reaps the child only if report() has not done so already; report() sets the id to -1.
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        ::close(m_report[0]);
    }
    // The bytes it was sent, once it has ended.
    QByteArray report()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "listener status " << status;
        char buffer[32] {};
        // The "L" was taken by the constructor and the child has ended, so the pipe holds just the
        // complete count.
        const ssize_t n = ::read(m_report[0], buffer, sizeof(buffer) - 1);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    pid_t m_pid = -1;
    int m_report[2] { -1, -1 };
};

} // namespace

TEST(SingleInstance, WithoutARuntimeFolderTheSocketIsInAPrivateCacheFolderNotTheTakenTemporaryOne)
{
    QTemporaryDir root;
    Environment environment;
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    // Another account took our usual name in the shared temporary folder.
    const QString shared = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString squatted = shared + QStringLiteral("/tarnel-") + QString::number(::geteuid());
    ASSERT_TRUE(QDir().mkpath(squatted));
    ::chmod(QFile::encodeName(squatted).constData(), 0777);
    // Giving a folder to another account needs root rights; without them the test stops here.
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), otherAccount(), otherAccount()), 0);
    environment.set("TMPDIR", shared);
    environment.set("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")));
    const QString data = root.filePath(QStringLiteral("data/Tarnel"));

    const SingleInstance::SocketPath socket = SingleInstance::socketPath(data);
    ASSERT_TRUE(socket.path) << socket.problem.toStdString();
    EXPECT_EQ(QFileInfo(*socket.path).absolutePath(), root.filePath(QStringLiteral("cache/tarnel")));
    // The folder is examined before any claim(), so socketPath() itself must have created it.
    const struct stat folder = statOf(QFileInfo(*socket.path).absolutePath());
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, ::geteuid());
    // The mask drops the file type but keeps the set-id and sticky bits, so a mode such as 01700
    // fails too.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    SingleInstance::Claim first = SingleInstance::claim(data);
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::claimed) << first.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(*socket.path));
    // QDir::System is needed for the listing to include sockets.
    EXPECT_EQ(QDir(squatted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    QSignalSpy raised(first.instance.get(), &SingleInstance::raiseRequested);
    const SingleInstance::Claim second = SingleInstance::claim(data);
    EXPECT_EQ(second.outcome, SingleInstance::Outcome::alreadyRunning) << second.message.toStdString();
    EXPECT_TRUE(second.message.isEmpty()) << second.message.toStdString();
    // wait() counts only signals that arrive while it runs the event loop, so the raise must not
    // already have been delivered inside the second claim().
    EXPECT_TRUE(raised.wait(5000));
}

TEST(SingleInstance, AListenerOfAnotherAccountIsToldNothing)
{
    QTemporaryDir root;
    // The other account must pass through the root folder, which QTemporaryDir makes private to
    // its owner, and create a socket in the inner one; hence the two wider modes below.
    const QString open = root.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const QString path = open + QStringLiteral("/tarnel-0123456789abcdef.sock");
    ForeignListener listener(path);
    ASSERT_TRUE(QFileInfo::exists(path));
    const std::optional<QString> refused = SingleInstance::askToComeForward(path);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("another account"))) << refused->toStdString();
    // "0" means a connection was accepted and nothing was sent. Had nobody connected, the child
    // would have exited with 4 and report() would fail.
    EXPECT_EQ(listener.report(), QByteArray("0"));
}

TEST(SingleInstance, AFailureToTakeTheLockIsReportedNotTakenForARunningInstance)
{
    QTemporaryDir root;
    Environment environment;
    environment.set("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")));

    // The data folder cannot be made: a file is where a folder belongs.
    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file as parent folder defeats even root, which missing permissions would not.
    const SingleInstance::Claim unusable = SingleInstance::claim(root.filePath(QStringLiteral("file/Tarnel")));
    EXPECT_EQ(unusable.outcome, SingleInstance::Outcome::failed);
    EXPECT_TRUE(unusable.message.contains(QStringLiteral("file/Tarnel"))) << unusable.message.toStdString();

    // The lock file cannot be made: a folder is where it belongs.
    const QString data = root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/tarnel.lock")));
    const SingleInstance::Claim blocked = SingleInstance::claim(data);
    EXPECT_EQ(blocked.outcome, SingleInstance::Outcome::failed);
    EXPECT_TRUE(blocked.message.contains(QStringLiteral("tarnel.lock"))) << blocked.message.toStdString();

    // The lock names a live process that is no Tarnel: not "already running".
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    // The process id written below is valid only once the process has started.
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString other = root.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    QFile lock(other + QStringLiteral("/tarnel.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Three lines: the holder's process id, application name and host name. This test's own name
    // and host are used, so only the process itself tells the holder apart.
    lock.write(QByteArray::number(sleeper.processId()) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();
    const SingleInstance::Claim foreign = SingleInstance::claim(other);
    // Either taking the lock over or reporting a failure is accepted.
    EXPECT_NE(foreign.outcome, SingleInstance::Outcome::alreadyRunning) << foreign.message.toStdString();
    sleeper.kill();
    sleeper.waitForFinished();
}

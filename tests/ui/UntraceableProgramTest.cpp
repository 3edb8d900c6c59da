// The running program can be neither dumped nor traced: passwords pass
// through it. The kernel then gives what is in its /proc/<pid>/ to root, and
// another program of the same account cannot read its memory or environment;
// a second start still finds it. Seen from outside, with the program under an
// ordinary account (a test account of scripts/test-env when the tests run as
// root, for whom every process is readable).

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr char account[] = "tarnel-key";

// The program and arguments that run `program` under the account.
QStringList asAccount(const QString& program, const QStringList& arguments)
{
    if (::geteuid() != 0)
        return QStringList { program } + arguments;
    return QStringList { QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(QLatin1String(account)),
               QStringLiteral("--regid=%1").arg(QLatin1String(account)), QStringLiteral("--init-groups"), QStringLiteral("--"),
               program }
        + arguments;
}

QString statusField(qint64 pid, const QString& name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1)).simplified().section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

} // namespace

TEST(UntraceableProgram, ItsProcessIsRootsAndUnreadableToItsOwnAccount)
{
    const struct passwd* entry = ::getpwnam(account);
    if (::geteuid() == 0 && !entry)
        GTEST_SKIP() << "no account " << account << " (scripts/test-env)";
    const uid_t uid = ::geteuid() == 0 ? entry->pw_uid : ::geteuid();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), entry->pw_uid, entry->pw_gid), 0);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        environment.insert(QLatin1String(variable), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The test's own session bus and runtime folder belong to another account.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));

    QProcess program;
    program.setProcessEnvironment(environment);
    const QStringList command = asAccount(QStringLiteral(TARNEL_PROGRAM), {});
    program.start(command.first(), command.mid(1));
    ASSERT_TRUE(program.waitForStarted());
    // Its lock is taken well after the first line of main.
    const QString lock = QDir(home.path()).filePath(QStringLiteral("Tarnel/tarnel.lock"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(lock) && program.state() == QProcess::Running && waited.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(lock)) << program.readAllStandardError().toStdString();
    const qint64 pid = program.processId();

    EXPECT_EQ(statusField(pid, QStringLiteral("Uid")), QString::number(uid));
    // The folder itself keeps the process's owner; what is in it does not.
    for (const char* entry : { "environ", "fd", "mem" })
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry))).ownerId(), 0u) << entry;
    QProcess reader;
    reader.setProcessEnvironment(environment);
    const QStringList read = asAccount(QStringLiteral("cat"), { QStringLiteral("/proc/%1/environ").arg(pid) });
    reader.start(read.first(), read.mid(1));
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_NE(reader.exitCode(), 0);
    EXPECT_EQ(reader.readAllStandardOutput().size(), 0) << "bytes of its environment read by its own account";

    // A second start still knows the running one for a Tarnel of its own
    // account, and brings it forward rather than failing.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(command.first(), command.mid(1));
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

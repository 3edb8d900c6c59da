// The collector's guards on this machine, under dash and busybox (as root):
// locks that another account left, another account's daemon named whole, a
// docker that never answers, and a loop that went quiet, which `ensure`
// replaces.

#include "DaemonScriptsFixture.h"
#include "LinkSwapper.h"

#include "daemon/DalvernService.h"
#include "ssh/SSHService.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

using namespace daemon_test;

// Retention run by the collector's account with locks another account left:
// a live holder of another account (kill -0 fails with EPERM) keeps its lock;
// a dead holder's lock that the account cannot clear is logged, noted for the
// status check and ends the run with a failure instead of a silent success.
TEST_P(DaemonScripts, RetentionLocksOfAnotherAccount)
{
    const QString account = QStringLiteral("tarnel-sudo");
    ASSERT_NE(accountId("tarnel-sudo"), uint(-1)) << "run scripts/test-env as root";
    createDatabase();
    sqlite(db(), QStringLiteral("INSERT INTO system_metrics (ts, cpu_usage_bp) VALUES (1800000000, 100);"));
    ASSERT_EQ(shell(QStringLiteral("chown -R %1 '%2'").arg(account, m_folder.dir())).exitCode, 0);
    const QString lock = m_folder.file(QStringLiteral("retention.lock"));
    const auto asAccount = [&] {
        const QString path = m_standIn.path() + QLatin1Char(':') + m_shell.path;
        return runProgram(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), account, QStringLiteral("--") } + QStringList { m_shell.program } + m_shell.arguments
                + QStringList { m_folder.file(QStringLiteral("retention.sh")) },
            environmentWith(path));
    };
    const auto cursor = [&] { return sqlite(db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_cursor';")); };

    // A live pass of root's, in the account's lock.
    QProcess running;
    running.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done"), QStringLiteral("retention.sh") });
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_EQ(shell(QStringLiteral("runuser -u %1 -- sh -c 'mkdir \"$1\" && echo %2 > \"$1/pid\"' sh '%3'")
                        .arg(account, QString::number(running.processId()), lock))
                  .exitCode,
        0);
    EXPECT_EQ(asAccount().exitCode, 0);
    EXPECT_EQ(cursor(), QStringLiteral("-1"));
    EXPECT_TRUE(QFileInfo::exists(lock + QStringLiteral("/pid")));
    running.kill();
    running.waitForFinished();

    // A lock root left behind (a pass run as root), which the account cannot clear.
    ASSERT_EQ(shell(QStringLiteral("rm -rf '%1' && mkdir -m 0700 '%1' && echo 999999999 > '%1/pid' && touch -d '-2 minutes' '%1'")
                        .arg(lock))
                  .exitCode,
        0);
    const ProgramRun stuck = asAccount();
    EXPECT_EQ(stuck.exitCode, 1) << stuck.err.toStdString();
    EXPECT_EQ(cursor(), QStringLiteral("-1"));
    QFile note(lock + QStringLiteral(".stuck"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), QByteArray("retention.lock belongs to root and cannot be cleared\n"));
    QFile log(m_folder.file(QStringLiteral("collect.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("retention: retention.lock belongs to root and cannot be cleared"));

    // The status check reports it, as the daemon's account runs it.
    DalvernService::Options options;
    options.remoteDir = m_folder.dir();
    options.dbPath = db();
    options.runner = [](QString, Server, std::optional<double>, std::optional<QByteArray>, qsizetype) -> QCoro::Task<QString> {
        co_return QString();
    };
    const DalvernService service(SSHService::shared(), options);
    const ProgramRun detect = runProgram(QStringLiteral("runuser"),
        { QStringLiteral("-u"), account, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), service.detectCommand() },
        environmentWith(m_shell.path));
    const DalvernStatus status = DalvernService::parseStatus(detect.out);
    EXPECT_EQ(status.kind, DalvernStatus::Kind::installed) << detect.out.toStdString();
    EXPECT_EQ(status.lockProblem, QStringLiteral("retention.lock belongs to root and cannot be cleared"));

    // Once root's lock is gone, the next pass runs and the note goes.
    ASSERT_EQ(shell(QStringLiteral("rm -rf '%1'").arg(lock)).exitCode, 0);
    EXPECT_EQ(asAccount().exitCode, 0);
    EXPECT_EQ(cursor(), QStringLiteral("1800000000"));
    EXPECT_FALSE(note.exists());
}

// A daemon of another account, reached as a third: the status check and
// the policy push name its owner whole (busybox's ls cuts names to 8
// characters), or by number when the owner has no name.
TEST_P(DaemonScripts, AnotherAccountIsNamedWhole)
{
    const char* reader = "tarnel-sudo";
    ASSERT_NE(accountId(reader), uint(-1)) << "run scripts/test-env as root";
    ASSERT_NE(accountId("tarnel-sudo-pw"), uint(-1)) << "run scripts/test-env as root";
    createDatabase();
    DalvernService::Options options;
    options.remoteDir = m_folder.dir();
    options.dbPath = db();
    const DalvernService service(SSHService::shared(), options);
    const auto asReader = [&](const QString& command) {
        return runProgram(QStringLiteral("runuser"), { QStringLiteral("-u"), QLatin1String(reader), QStringLiteral("--"),
                                                         QStringLiteral("sh"), QStringLiteral("-c"), command },
            environmentWith(m_shell.path));
    };
    for (const char* owner : { "tarnel-sudo-pw", "4242" }) {
        SCOPED_TRACE(owner);
        ASSERT_EQ(shell(QStringLiteral("chown -R %1 '%2'").arg(QLatin1String(owner), m_folder.dir())).exitCode, 0);
        const ProgramRun detect = asReader(service.detectCommand());
        const DalvernStatus status = DalvernService::parseStatus(detect.out);
        EXPECT_EQ(status.kind, DalvernStatus::Kind::otherAccount) << detect.out.toStdString();
        EXPECT_EQ(status.owner.toStdString(), owner);
        const ProgramRun push = asReader(service.retentionPolicyCommand(RetentionPolicy {}, 5));
        EXPECT_EQ(push.exitCode, 4);
        EXPECT_EQ(push.err.toStdString(), std::string("dalvern: installed by another account (") + owner + ")\n");
    }
}

// Run as root (an install for root), the collector and the retention pass
// clear a dead lock that another account left without walking it: a
// folder in it that the account swaps for a link to a folder of root's
// the moment root opens it leads nowhere. Root reads nothing in a lock of
// another account's, which counts as dead once it is a minute old; the
// lock, which holds more than a lock's files, stays and is reported.
TEST_P(DaemonScripts, RootNeverWalksALockOfAnotherAccount)
{
    const char* account = "tarnel-sudo";
    ASSERT_NE(accountId(account), uint(-1)) << "run scripts/test-env as root";
    const struct Case {
        const char* script;
        const char* lock;
        QStringList arguments;
    } cases[] = {
        { "collect.sh", "collect.lock", { QStringLiteral("run") } },
        { "retention.sh", "retention.lock", {} },
    };
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        createDatabase();
        // Without settings the loop ends at once, once it holds its lock.
        QFile::remove(m_folder.file(QStringLiteral("config")));
        const QString lock = m_folder.file(QLatin1String(c.lock));
        QTemporaryDir outside;
        for (const QString& name : names)
            writeProgram(outside.filePath(name), "keep\n");
        ASSERT_TRUE(accountsFolderWithALink(lock, account, names, outside.path()));
        ASSERT_EQ(shell(QStringLiteral("runuser -u %1 -- sh -c 'echo 999999999 > \"$1/pid\" && touch -d @1000000000 \"$1\"' sh '%2'")
                            .arg(QLatin1String(account), lock))
                      .exitCode,
            0);

        {
            const LinkSwapper swapper(lock, account, QStringLiteral("held"), QStringLiteral(".swap"));
            ASSERT_TRUE(swapper.ready());
            const ProgramRun run = script(QLatin1String(c.script), c.arguments);
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        }
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files).size(), names.size());
        EXPECT_EQ(readText(lock + QStringLiteral(".stuck")).toStdString(),
            std::string(c.lock) + " belongs to " + account + " and cannot be cleared\n");
        QDir(lock).removeRecursively();
        QFile::remove(lock + QStringLiteral(".stuck"));
    }
}

// A docker that never answers costs each sample its time limit, not the
// loop: with timeout(1), and with the background guard where there is none.
TEST_P(DaemonScripts, AHungDockerDoesNotStopTheLoop)
{
    createDatabase(QStringLiteral("INTERVAL=2\nMAX_DAYS=30\nMAX_SIZE_MB=100\n"));
    QTemporaryDir sleeping;
    writeProgram(sleeping.filePath(QStringLiteral("docker")), "#!/bin/sh\nexec sleep 1000\n");
    QTemporaryDir noTimeout;
    writeProgram(noTimeout.filePath(QStringLiteral("timeout")), "#!/bin/sh\nexit 127\n");
    const QString lock = m_folder.file(QStringLiteral("collect.lock"));
    for (const QString& front : { sleeping.path(), noTimeout.path() + QLatin1Char(':') + sleeping.path() }) {
        SCOPED_TRACE(front.toStdString());
        sqlite(db(), QStringLiteral("DELETE FROM system_metrics;"));
        QProcess loop;
        loop.setProcessEnvironment(environmentWith(front + QLatin1Char(':') + m_shell.path,
            { { QStringLiteral("DALVERN_COMMAND_LIMIT"), QStringLiteral("2") } }));
        loop.start(m_shell.program, m_shell.arguments + QStringList { m_folder.file(QStringLiteral("collect.sh")), QStringLiteral("run") });
        ASSERT_TRUE(loop.waitForStarted());
        EXPECT_TRUE(waitFor([&] { return sqliteNumber(db(), QStringLiteral("SELECT count(*) FROM system_metrics;")) >= 2; }, 25));
        loop.terminate();
        EXPECT_TRUE(loop.waitForFinished(15000));
        QDir(lock).removeRecursively();
    }
}

// `ensure` leaves a loop that just started, and replaces one that has
// written no sample for a few intervals (samples fail here until then).
TEST_P(DaemonScripts, EnsureRestartsAQuietLoop)
{
    createDatabase(QStringLiteral("INTERVAL=2\nMAX_DAYS=30\nMAX_SIZE_MB=100\n"));
    QTemporaryDir failing;
    writeProgram(failing.filePath(QStringLiteral("sqlite3")), "#!/bin/sh\ncat >/dev/null\nexit 1\n");
    const QString lock = m_folder.file(QStringLiteral("collect.lock"));
    const auto trimmedText = [](const QString& path) { return readText(path).trimmed(); };
    // Started as cron's ensure starts it: "sh DIR/collect.sh run".
    QProcess quiet;
    quiet.setProcessEnvironment(environmentWith(failing.path() + QLatin1Char(':') + m_standIn.path() + QLatin1Char(':') + m_shell.path));
    quiet.start(QStringLiteral("env"), { QStringLiteral("PATH=") + failing.path() + QLatin1Char(':') + m_shell.path, QStringLiteral("sh"),
                                           m_folder.file(QStringLiteral("collect.sh")), QStringLiteral("run") });
    ASSERT_TRUE(quiet.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return !trimmedText(lock + QStringLiteral("/started")).isEmpty(); }, 10));
    const QString quietPid = trimmedText(lock + QStringLiteral("/pid"));

    EXPECT_EQ(script(QStringLiteral("collect.sh"), { QStringLiteral("ensure") }).exitCode, 0);
    EXPECT_FALSE(quiet.waitForFinished(1000));
    EXPECT_EQ(trimmedText(lock + QStringLiteral("/pid")), quietPid);

    writeProgram(lock + QStringLiteral("/started"), QByteArray::number(QDateTime::currentSecsSinceEpoch() - 1000) + '\n');
    EXPECT_EQ(script(QStringLiteral("collect.sh"), { QStringLiteral("ensure") }).exitCode, 0);
    EXPECT_TRUE(quiet.waitForFinished(10000));
    EXPECT_TRUE(waitFor([&] { return sqliteNumber(db(), QStringLiteral("SELECT count(*) FROM system_metrics;")) >= 1; }, 20));
    const QString newPid = trimmedText(lock + QStringLiteral("/pid"));
    EXPECT_NE(newPid, quietPid);
    EXPECT_EQ(commandLineOf(newPid), QStringLiteral("sh ") + m_folder.file(QStringLiteral("collect.sh")) + QStringLiteral(" run"));
    QFile::remove(m_folder.file(QStringLiteral("config")));
    shell(QStringLiteral("kill ") + newPid);
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + newPid + QStringLiteral("/cmdline"))
                                    || commandLineOf(newPid).isEmpty(); }, 10));
}

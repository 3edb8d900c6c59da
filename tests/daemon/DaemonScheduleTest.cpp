// The installer and uninstaller on this machine, run as root for a test
// account: the collector on its schedule (samples on multiples of the
// interval, one loop, restored by cron's `ensure`), each way of keeping it
// alive with the system's places moved into a temporary folder and
// recording stand-ins for systemctl and crontab, standard input left unread,
// and the installer's refusals.

#include "DaemonScheduleFixture.h"

#include <QElapsedTimer>
#include <QThread>

using namespace daemon_test;

TEST_F(DaemonSchedule, CollectsOnItsIntervalAndEnsureRestoresOneLoop)
{
    install(10);
    const auto samples = [&] {
        return sqlite(m_folder.db(), QStringLiteral("SELECT group_concat(ts) FROM (SELECT ts FROM system_metrics ORDER BY ts);"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    // Samples fall on the interval's slots. A loaded machine may make a
    // sample overrun its slot, which then skips to the next one; but two
    // samples one interval apart must come.
    const auto oneIntervalApart = [&] {
        const QStringList seconds = samples();
        for (int i = 1; i < seconds.size(); ++i)
            if (seconds[i].toLongLong() - seconds[i - 1].toLongLong() == 10)
                return seconds.size() >= 3;
        return false;
    };
    ASSERT_TRUE(waitFor(oneIntervalApart, 90)) << samples().join(QLatin1Char(' ')).toStdString();
    const QStringList seconds = samples();
    for (int i = 0; i < seconds.size(); ++i) {
        EXPECT_EQ(seconds[i].toLongLong() % 10, 0) << seconds[i].toStdString();
        if (i > 0) {
            EXPECT_GT(seconds[i].toLongLong(), seconds[i - 1].toLongLong());
        }
    }
    const QStringList loops = collectorProcesses(m_folder.dir());
    ASSERT_EQ(loops.size(), 1);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/") + loops.first()).ownerId(), accountId(account));

    // A killed loop leaves its lock behind; two ensure runs at once bring back one loop.
    shell(QStringLiteral("kill -9 ") + loops.first());
    ASSERT_TRUE(waitFor([&] { return collectorProcesses(m_folder.dir()).isEmpty(); }, 10));
    const QString ensure = QStringLiteral("runuser -u %1 -- sh %2/collect.sh ensure").arg(QLatin1String(account), m_folder.dir());
    EXPECT_EQ(shell(ensure + QStringLiteral(" & ") + ensure + QStringLiteral("; wait")).exitCode, 0);
    ASSERT_TRUE(oneCollector());
    QThread::sleep(2);
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    EXPECT_EQ(shell(ensure).exitCode, 0);
    QThread::sleep(1);
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    uninstall();
}

TEST_F(DaemonSchedule, SystemdService)
{
    useSystemd();
    const ProgramRun run = install();
    EXPECT_TRUE(run.out.contains(QStringLiteral("collector started as the systemd service ") + m_name)) << run.out.toStdString();
    const QString unit = unitPath();
    const QStringList lines = readText(unit).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("User=") + QLatin1String(account)));
    EXPECT_TRUE(lines.contains(QStringLiteral("ExecStart=/bin/sh ") + m_folder.dir() + QStringLiteral("/collect.sh run")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Restart=always")));
    EXPECT_EQ(QFileInfo(unit).ownerId(), 0u);
    EXPECT_EQ(readText(place(QStringLiteral("systemctl.log"))),
        QStringLiteral("daemon-reload\nenable %1.service\nrestart %1.service\n").arg(m_name));
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty()); // systemd starts it

    uninstall();
    EXPECT_FALSE(QFileInfo::exists(unit));
    EXPECT_TRUE(readText(place(QStringLiteral("systemctl.log"))).endsWith(QStringLiteral("disable --now %1.service\ndaemon-reload\n").arg(m_name)));
}

TEST_F(DaemonSchedule, CronDirectory)
{
    useCronDirectory();
    // As on a server without runuser: su runs the account's share.
    QFile::remove(m_tools.filePath(QStringLiteral("runuser")));
    const ProgramRun run = install();
    const QString entry = cronEntryPath();
    EXPECT_TRUE(run.out.contains(QStringLiteral("kept running by ") + entry)) << run.out.toStdString();
    EXPECT_TRUE(readText(entry).endsWith(QStringLiteral("\n* * * * * %1 sh %2/collect.sh ensure >/dev/null 2>&1\n")
                                             .arg(QLatin1String(account), m_folder.dir())));
    EXPECT_EQ(QFileInfo(entry).ownerId(), 0u);
    EXPECT_EQ(QFileInfo(entry).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    EXPECT_TRUE(oneCollector());
    uninstall();
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(DaemonSchedule, UserCrontab)
{
    useCrontab();
    const QString table = crontabPath(account);
    writeProgram(table, "0 3 * * * backup\n");
    const QString line = QStringLiteral("* * * * * sh %1/collect.sh ensure >/dev/null 2>&1 # %2").arg(m_folder.dir(), m_name);
    install();
    const ProgramRun again = install(); // no second line
    EXPECT_TRUE(again.out.contains(QStringLiteral("kept running by the crontab of ") + QLatin1String(account))) << again.out.toStdString();
    EXPECT_EQ(readText(table), QStringLiteral("0 3 * * * backup\n") + line + QLatin1Char('\n'));
    EXPECT_TRUE(oneCollector());
    // An install for root left the line in root's crontab: the removal takes it out there too.
    const QString rootsTable = crontabPath("root");
    writeProgram(rootsTable, (QStringLiteral("0 4 * * * rotate\n") + line + QLatin1Char('\n')).toUtf8());
    uninstall();
    EXPECT_EQ(readText(table), QStringLiteral("0 3 * * * backup\n"));
    EXPECT_EQ(readText(rootsTable).toStdString(), "0 4 * * * rotate\n");
}

// A docker the account may not use: the warning starts with a word of its
// own, so the sentence the application makes of it (first letter in capitals)
// keeps the account's name as it is.
TEST_F(DaemonSchedule, DockerWarningKeepsTheAccountNameAsItIs)
{
    writeProgram(m_stubs.filePath(QStringLiteral("docker")), "#!/bin/sh\nexit 1\n");
    const ProgramRun run = install();
    EXPECT_TRUE(run.out.split(QLatin1Char('\n'))
                    .contains(QStringLiteral("warning: the account %1 may not use docker, so containers are not collected")
                            .arg(QLatin1String(account))))
        << run.out.toStdString();
    uninstall();
}

// Neither systemd nor cron: started once, with a warning. Whatever stands on
// standard input (a password sudo did not need) stays unread by both scripts.
TEST_F(DaemonSchedule, DetachedWithAWarningAndStandardInputUnread)
{
    const QString input = place(QStringLiteral("input"));
    writeProgram(input, "Sudo t4rnel'pa$s\nINSERT INTO meta VALUES ('eaten', 'yes');\n");
    const auto unreadAfter = [&](const QString& script, const QString& arguments) {
        const QString leftover = place(QStringLiteral("leftover"));
        const ProgramRun run = runProgram(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("{ sh '%1' %2; cat > '%3'; } < '%4'").arg(m_folder.file(script), arguments, leftover, input) },
            environment());
        EXPECT_EQ(readText(leftover), readText(input)) << script.toStdString();
        return run;
    };
    const ProgramRun run = unreadAfter(QStringLiteral("install.sh"),
        QStringLiteral("--interval 5 --max-days 0 --max-size 3 --run-as %1").arg(QLatin1String(account)));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "warning: this server has neither systemd nor cron, so the collector stops at the next reboot;"
                                     " install it again then\ndalvern installed\n");
    EXPECT_EQ(readText(m_folder.file(QStringLiteral("config"))), QStringLiteral("INTERVAL=10\nMAX_DAYS=1\nMAX_SIZE_MB=10\n"));
    EXPECT_TRUE(oneCollector());
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT count(*) FROM meta WHERE key = 'eaten';")), QStringLiteral("0"));
    const ProgramRun removal = unreadAfter(QStringLiteral("uninstall.sh"), QStringLiteral("--run-as %1").arg(QLatin1String(account)));
    EXPECT_EQ(removal.out, QStringLiteral("dalvern uninstalled\n"));
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
}

// Installed again for another account: the first account's collector stops,
// the new one samples as the new account.
TEST_F(DaemonSchedule, AnotherAccountTakesOver)
{
    install();
    ASSERT_TRUE(oneCollector());
    const char* other = "tarnel-sudo-pw";
    ASSERT_NE(accountId(other), uint(-1)) << "run scripts/test-env as root";
    const ProgramRun run = runScript(QStringLiteral("install.sh"),
        { QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--max-days"), QStringLiteral("30"),
            QStringLiteral("--max-size"), QStringLiteral("100"), QStringLiteral("--run-as"), QLatin1String(other) });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QStringList loops = collectorProcesses(m_folder.dir());
        return loops.size() == 1 && QFileInfo(QStringLiteral("/proc/") + loops.first()).ownerId() == accountId(other);
    }, 10));
    EXPECT_EQ(QFileInfo(m_folder.db()).ownerId(), accountId(other));
    // The first account's data, which the other cannot read, is kept aside, still its own.
    EXPECT_TRUE(run.out.contains(QLatin1String("warning: stats.db belonged to another account, so it was kept as previous-stats.db")))
        << run.out.toStdString();
    EXPECT_EQ(QFileInfo(m_folder.file(QStringLiteral("previous-stats.db"))).ownerId(), accountId(account));
    uninstall();
}

TEST_F(DaemonSchedule, InstallerRefusals)
{
    const QString user = QString::fromLatin1(account);
    const QList<QStringList> badArguments {
        { "--interval", "ten", "--max-days", "30", "--max-size", "100", "--run-as", user },
        { "--interval", "-5", "--max-days", "30", "--max-size", "100", "--run-as", user },
        { "--interval", "60", "--max-days", "30", "--max-size", "100", "--run-as", "no-such-account" },
        { "--interval", "60", "--max-days", "30", "--max-size", "100", "--run-as", "tarnel sudo" },
        { "--interval", "60", "--max-days", "30", "--max-size", "100" },
        { "--interval", "60", "--max-days", "30", "--max-size", "100", "--run-as", user, "--verbose", "1" },
        { "--interval" },
    };
    for (const QStringList& arguments : badArguments) {
        const ProgramRun run = runScript(QStringLiteral("install.sh"), arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(QLatin1Char(' ')).toStdString() << ": " << run.err.toStdString();
    }
    EXPECT_EQ(runScript(QStringLiteral("uninstall.sh"), {}).exitCode, 2);
    EXPECT_EQ(runScript(QStringLiteral("uninstall.sh"), { QStringLiteral("--run-as"), QStringLiteral("a;b") }).exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("config"))));

    // A database path that is a link elsewhere is never written through.
    const QString target = place(QStringLiteral("elsewhere"));
    writeProgram(target, "keep\n");
    ASSERT_TRUE(QFile::link(target, m_folder.db()));
    const QStringList good { QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--max-days"), QStringLiteral("30"),
        QStringLiteral("--max-size"), QStringLiteral("100"), QStringLiteral("--run-as"), user };
    const ProgramRun linked = runScript(QStringLiteral("install.sh"), good);
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_TRUE(linked.err.contains(QLatin1String("symbolic link"))) << linked.err.toStdString();
    EXPECT_EQ(readText(target), QStringLiteral("keep\n"));
    QFile::remove(m_folder.db());

    // Without sqlite3 nothing changes, and the error says what to install.
    const QStringList before = QDir(m_folder.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QTemporaryDir noSqlite;
    const ProgramRun missing = runProgram(QStringLiteral("/bin/sh"), QStringList { m_folder.file(QStringLiteral("install.sh")) } + good,
        environmentWith(toolFolder(noSqlite, { QStringLiteral("sqlite3") })));
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.err, QStringLiteral("dalvern: sqlite3 is not installed on this server; install it (apt-get install sqlite3, apk add sqlite)"
                                          " and try again\n"));
    EXPECT_EQ(QDir(m_folder.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
}

// The account plants the pid of a root process in the collector's and the
// retention's locks: the installer and the uninstaller stop only a process
// that runs exactly the collector's loop (or retention pass) of this folder
// as the lock's owner, so the root process lives on.
TEST_F(DaemonSchedule, APlantedPidReachesNothingElse)
{
    QProcess victim;
    victim.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done"),
                                           m_folder.file(QStringLiteral("collect.sh")), QStringLiteral("run") });
    ASSERT_TRUE(victim.waitForStarted());
    const QString pid = QString::number(victim.processId());
    const auto plant = [&](const char* lock) {
        // What the account can do in its own folder: a lock of its own naming the root process.
        const QString path = m_folder.file(QLatin1String(lock));
        const ProgramRun run = shell(QStringLiteral("runuser -u %1 -- sh -c 'mkdir -p \"$1\" && echo %2 > \"$1/pid\"' sh '%3'")
                                         .arg(QLatin1String(account), pid, path));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    };
    const auto stopLoops = [&] {
        for (const QString& loop : collectorProcesses(m_folder.dir()))
            shell(QStringLiteral("kill -9 ") + loop);
        ASSERT_TRUE(waitFor([&] { return collectorProcesses(m_folder.dir()).isEmpty(); }, 10));
    };

    install();
    ASSERT_TRUE(oneCollector());
    stopLoops();
    plant("collect.lock");
    install();
    EXPECT_FALSE(victim.waitForFinished(1000)) << "the installer killed a root process";

    stopLoops();
    plant("collect.lock");
    plant("retention.lock");
    uninstall();
    EXPECT_FALSE(victim.waitForFinished(1000)) << "the uninstaller killed a root process";
    victim.kill();
    victim.waitForFinished();
}

// An upgrade over a version-7 database, whose system rows had no core
// count: the installer adds the column, keeps the rows, and reports success
// only after a test sample went in.
TEST_F(DaemonSchedule, UpgradesAVersionSevenDatabase)
{
    const QString v7 = QStringLiteral(
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value);"
        " CREATE TABLE system_metrics (ts INTEGER PRIMARY KEY, cpu_usage_bp INTEGER, mem_total INTEGER, mem_used INTEGER,"
        " mem_available INTEGER, load_1 INTEGER, load_5 INTEGER, load_15 INTEGER, disk_total INTEGER, disk_used INTEGER,"
        " uptime_secs INTEGER);"
        " INSERT INTO meta VALUES ('schema_version', '7'), ('daemon_version', '7');"
        " INSERT INTO system_metrics (ts, cpu_usage_bp) VALUES (1700000000, 5);");
    ASSERT_EQ(sqlite(m_folder.db(), v7), QString());
    shell(QStringLiteral("chown -R %1 '%2'").arg(QLatin1String(account), m_folder.dir()));
    install();
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT count(*) FROM pragma_table_info('system_metrics') WHERE name = 'cores';")),
        QStringLiteral("1"));
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version';")), QStringLiteral("8"));
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT cpu_usage_bp FROM system_metrics WHERE ts = 1700000000;")), QStringLiteral("5"));
    // The test sample, in before the loop's first one.
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT count(*) > 0 FROM system_metrics WHERE ts > 1700000000 AND cores > 0;")),
        QStringLiteral("1"));
    uninstall();
}

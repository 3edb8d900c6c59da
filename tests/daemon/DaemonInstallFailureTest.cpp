// Installs that fail, run as root for a test account: a test sample that
// fails, an upgrade that fails at its test sample or at the scheduler, and a
// file that cannot be placed. Each says what went wrong, and only that. An
// upgrade killed outright leaves nothing that the next install keeps.

#include "InstallerShells.h"

#include <signal.h>
#include <unistd.h>

using namespace daemon_test;

// A database the collector cannot write fails the install, not every sample after it.
TEST_F(DaemonSchedule, AFailedTestSampleFailsTheInstall)
{
    ASSERT_EQ(sqlite(m_folder.db(), QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value);"
                                                   " CREATE TABLE system_metrics (ts INTEGER PRIMARY KEY, broken TEXT NOT NULL);")),
        QString());
    shell(QStringLiteral("chown -R %1 '%2'").arg(QLatin1String(account), m_folder.dir()));
    const ProgramRun run = runScript(QStringLiteral("install.sh"),
        { QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--max-days"), QStringLiteral("30"),
            QStringLiteral("--max-size"), QStringLiteral("100"), QStringLiteral("--run-as"), QString::fromLatin1(account) });
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("dalvern: the test sample failed: "))) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QLatin1String("dalvern installed")));
}

// An upgrade that fails leaves a collector running and sampling: when its
// test sample fails (this version's collect.sh cannot sample), the one that
// ran before it goes on with its settings, and a systemd service is not
// stopped; when the
// scheduler does not take the new one after the old one stopped, the new one
// runs on its own.
TEST_F(DaemonSchedule, AFailedUpgradeLeavesACollectorRunning)
{
    const auto samples = [&] { return sqliteNumber(m_folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")); };
    const auto sampling = [&] {
        const qint64 before = samples();
        return waitFor([&] { return samples() > before; }, 30);
    };
    const auto settings = [](qint64 interval) {
        return QStringList { QStringLiteral("--interval"), QString::number(interval), QStringLiteral("--max-days"),
            QStringLiteral("30"), QStringLiteral("--max-size"), QStringLiteral("100"), QStringLiteral("--run-as"),
            QString::fromLatin1(account) };
    };

    // The upgrade's own files, from a folder of root's as the program's upgrade has them.
    QTemporaryDir upgrade;
    openUp(upgrade.path());
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), upgrade.filePath(name)));
    writeProgram(upgrade.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\necho 'cannot sample' >&2\nexit 1\n");
    const auto upgradeFromFiles = [&](qint64 interval = 10) {
        return runProgram(QStringLiteral("/bin/sh"),
            QStringList { upgrade.filePath(QStringLiteral("install.sh")), QStringLiteral("--dir"), m_folder.dir() } + settings(interval),
            environment());
    };

    install(10);
    ASSERT_TRUE(oneCollector());
    const std::string before = collectorProcesses(m_folder.dir()).join(QLatin1Char(' ')).toStdString();
    const ProgramRun failedSample = upgradeFromFiles(30);
    EXPECT_EQ(failedSample.exitCode, 1);
    EXPECT_TRUE(failedSample.err.contains(QLatin1String("dalvern: the test sample failed: "))) << failedSample.err.toStdString();
    EXPECT_EQ(collectorProcesses(m_folder.dir()).join(QLatin1Char(' ')).toStdString(), before);
    // The settings it brought never reached the running collector.
    EXPECT_EQ(readText(m_folder.file(QStringLiteral("config"))).toStdString(), "INTERVAL=10\nMAX_DAYS=30\nMAX_SIZE_MB=100\n");
    EXPECT_TRUE(sampling());

    // A working collect.sh again, and a systemd that starts nothing.
    const QByteArray working = readText(resources::path(QStringLiteral("daemon/collect.sh"))).toUtf8();
    writeProgram(upgrade.filePath(QStringLiteral("collect.sh")), working);
    QDir().mkpath(place(QStringLiteral("run-systemd")));
    QDir().mkpath(place(QStringLiteral("units")));
    const QString systemctlLog = place(QStringLiteral("systemctl.log"));
    writeProgram(m_stubs.filePath(QStringLiteral("systemctl")),
        QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n[ \"$1\" != restart ]\n").arg(systemctlLog).toUtf8());
    const ProgramRun notStarted = upgradeFromFiles();
    EXPECT_EQ(notStarted.exitCode, 1);
    EXPECT_TRUE(notStarted.err.contains(QLatin1String("systemd did not start"))) << notStarted.err.toStdString();
    EXPECT_TRUE(oneCollector());
    EXPECT_TRUE(sampling());

    // With the service in place, a failed test sample stops neither it nor the loop.
    QFile::remove(systemctlLog);
    writeProgram(upgrade.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\nexit 1\n");
    const std::string running = collectorProcesses(m_folder.dir()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(upgradeFromFiles().exitCode, 1);
    EXPECT_EQ(readText(systemctlLog).toStdString(), "");
    EXPECT_EQ(collectorProcesses(m_folder.dir()).join(QLatin1Char(' ')).toStdString(), running);
    EXPECT_TRUE(sampling());

    const ProgramRun removal = runProgram(QStringLiteral("/bin/sh"),
        { upgrade.filePath(QStringLiteral("uninstall.sh")), QStringLiteral("--dir"), m_folder.dir(), QStringLiteral("--run-as"),
            QString::fromLatin1(account) },
        environment());
    EXPECT_EQ(removal.exitCode, 0) << removal.err.toStdString();
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
}

// An upgrade whose test sample fails changes nothing the collector runs on:
// its scripts and SQL stay byte for byte, its database keeps its tables and
// version rows (the new schema's additions never reach it), the loop that
// ran goes on, and one started afresh (a reboot, cron's `ensure`) runs the
// files that were there and samples. No trace of the trial stays behind.
TEST_F(DaemonSchedule, AFailedUpgradeLeavesTheCollectorsFilesAsTheyWere)
{
    install(10);
    ASSERT_TRUE(oneCollector());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(m_folder.file(QStringLiteral("collect.lock/pid"))); }, 10));
    const QStringList placed { QStringLiteral("collect.sh"), QStringLiteral("retention.sh"), QStringLiteral("retention.sql"),
        QStringLiteral("schema.sql") };
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto folderBytes = [&] {
        QList<QByteArray> all;
        for (const QString& name : placed)
            all.append(bytesOf(m_folder.file(name)));
        return all;
    };
    // The folder's entries, without the database's side files, which come and go with each connection,
    // and the retention pass's lock, which comes and goes with each pass the running loop starts.
    const auto entries = [&] {
        QStringList names = QDir(m_folder.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        names.removeIf([](const QString& name) {
            return name.startsWith(QLatin1String("stats.db-")) || name == QLatin1String("retention.lock");
        });
        return names.join(QLatin1Char(' ')).toStdString();
    };
    const auto schemaAndVersions = [&] {
        return sqlite(m_folder.db(),
            QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name);"
                           " SELECT group_concat(key || '=' || value) FROM (SELECT * FROM meta WHERE key LIKE '%_version' ORDER BY key);"));
    };
    const QList<QByteArray> installed = folderBytes();
    ASSERT_FALSE(installed.contains(QByteArray()));
    const std::string installedEntries = entries();
    const QString installedSchema = schemaAndVersions();

    // Every file of the upgrade differs; its collect.sh cannot sample.
    QTemporaryDir upgrade;
    openUp(upgrade.path());
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), upgrade.filePath(name)));
    writeProgram(upgrade.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\necho 'cannot sample' >&2\nexit 1\n");
    for (const char* name : { "retention.sh", "retention.sql", "schema.sql" }) {
        const QString path = upgrade.filePath(QLatin1String(name));
        QByteArray text = bytesOf(path);
        text += QByteArray(name).endsWith(".sh") ? "# a later version\n" : "-- a later version\n";
        if (QByteArray(name) == "schema.sql")
            text += "CREATE TABLE IF NOT EXISTS later_rows (ts INTEGER);\n"
                    "INSERT OR REPLACE INTO meta (key, value) VALUES ('daemon_version', '9'), ('schema_version', '9');\n";
        writeProgram(path, text);
    }
    const QStringList loops = collectorProcesses(m_folder.dir());
    const ProgramRun failed = runProgram(QStringLiteral("/bin/sh"),
        QStringList { upgrade.filePath(QStringLiteral("install.sh")), QStringLiteral("--dir"), m_folder.dir() }
            + settings(QString::fromLatin1(account), 30),
        environment());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(QLatin1String("dalvern: the test sample failed: "))) << failed.err.toStdString();

    const QList<QByteArray> after = folderBytes();
    for (int i = 0; i < placed.size(); ++i)
        EXPECT_TRUE(after[i] == installed[i]) << placed[i].toStdString() << " changed";
    EXPECT_EQ(schemaAndVersions().toStdString(), installedSchema.toStdString());
    EXPECT_EQ(entries(), installedEntries);
    EXPECT_EQ(collectorProcesses(m_folder.dir()), loops);

    // The collector started afresh runs on the files that were there.
    const auto samples = [&] { return sqliteNumber(m_folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")); };
    for (const QString& pid : loops)
        shell(QStringLiteral("kill -9 ") + pid);
    ASSERT_TRUE(waitFor([&] { return collectorProcesses(m_folder.dir()).isEmpty(); }, 10));
    const qint64 before = samples();
    EXPECT_EQ(shell(QStringLiteral("runuser -u %1 -- sh %2/collect.sh ensure").arg(QLatin1String(account), m_folder.dir())).exitCode, 0);
    EXPECT_TRUE(oneCollector());
    EXPECT_TRUE(waitFor([&] { return samples() > before; }, 30));

    // Once its collect.sh samples, the same upgrade puts every file in place and migrates the database.
    writeProgram(upgrade.filePath(QStringLiteral("collect.sh")), bytesOf(resources::path(QStringLiteral("daemon/collect.sh"))));
    const ProgramRun passed = runProgram(QStringLiteral("/bin/sh"),
        QStringList { upgrade.filePath(QStringLiteral("install.sh")), QStringLiteral("--dir"), m_folder.dir() }
            + settings(QString::fromLatin1(account), 30),
        environment());
    EXPECT_EQ(passed.exitCode, 0) << passed.err.toStdString();
    for (const QString& name : placed)
        EXPECT_TRUE(bytesOf(m_folder.file(name)) == bytesOf(upgrade.filePath(name))) << name.toStdString() << " not placed";
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT count(*) FROM later_rows; SELECT value FROM meta WHERE key = 'daemon_version';")),
        QStringLiteral("0\n9"));
    EXPECT_FALSE(QString::fromStdString(entries()).contains(QLatin1String(".upgrade"))) << entries();
}

// A daemon file that cannot be written whole (a full disk: cat fails) fails
// the install and leaves no part of it behind.
TEST_F(DaemonSchedule, AFailedPlacementLeavesNoPartOfTheFile)
{
    QTemporaryDir upgrade;
    openUp(upgrade.path());
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), upgrade.filePath(name)));
    QTemporaryDir fullDisk;
    writeProgram(fullDisk.filePath(QStringLiteral("cat")), "#!/bin/sh\nexit 1\n");
    openUp(fullDisk.path());
    QProcessEnvironment withFullDisk = environment();
    withFullDisk.insert(QStringLiteral("PATH"), fullDisk.path() + QLatin1Char(':') + withFullDisk.value(QStringLiteral("PATH")));
    const ProgramRun run = runProgram(QStringLiteral("/bin/sh"),
        { upgrade.filePath(QStringLiteral("install.sh")), QStringLiteral("--dir"), m_folder.dir(), QStringLiteral("--interval"),
            QStringLiteral("60"), QStringLiteral("--max-days"), QStringLiteral("30"), QStringLiteral("--max-size"), QStringLiteral("100"),
            QStringLiteral("--run-as"), QString::fromLatin1(account) },
        withFullDisk);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QLatin1String("dalvern: could not place collect.sh in "))) << run.err.toStdString();
    EXPECT_EQ(QDir(m_folder.dir())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral(".new"))
                  .join(QLatin1Char(' '))
                  .toStdString(),
        "");
    EXPECT_FALSE(QFileInfo::exists(m_folder.file(QStringLiteral("config"))));
}

// Stopping a collector leaves no trace in what the scripts print: an
// upgrade over a running collector, and the removal of one.
TEST_F(DaemonSchedule, StoppingACollectorPrintsNothing)
{
    install();
    ASSERT_TRUE(oneCollector());
    const ProgramRun again = install();
    EXPECT_EQ(again.err.toStdString(), "");
    ASSERT_TRUE(oneCollector());
    const ProgramRun removal = runScript(QStringLiteral("uninstall.sh"), { QStringLiteral("--run-as"), QString::fromLatin1(account) });
    EXPECT_EQ(removal.exitCode, 0);
    EXPECT_EQ(removal.err.toStdString(), "");
    EXPECT_EQ(removal.out, QStringLiteral("dalvern uninstalled\n"));
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
}

namespace {

// The processes whose command line holds the text given.
QStringList processesMentioning(const QString& text)
{
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (pid.toLongLong() > 0 && commandLineOf(pid).contains(text))
            found.append(pid);
    return found;
}

} // namespace

// An upgrade killed (so no trap of its runs) while its trial folder stands:
// the next install removes that folder by its known names, and its
// collector runs.
TEST_F(InstallerShells, AKilledUpgradesTrialFolderGoesWithTheNextInstall)
{
    const QString dir = QFileInfo(m_folder.dir()).canonicalFilePath();
    const auto trials = [&] {
        return QDir(dir).entryList({ QStringLiteral(".upgrade.*") }, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        const ProgramRun installed = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QLatin1String(account)));
        ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();

        // The upgrade in a session of its own, killed whole once its trial folder is there.
        QProcess upgrade;
        upgrade.setProcessEnvironment(environmentFor(shell));
        upgrade.setChildProcessModifier([] { ::setsid(); });
        const auto [program, before] = shellProgram(shell);
        upgrade.start(program, before + scriptArguments(QStringLiteral("install.sh"), dir, settings(QLatin1String(account))));
        ASSERT_TRUE(upgrade.waitForStarted());
        // The leader of its own process group, which alone gets the signal.
        const pid_t leader = pid_t(upgrade.processId());
        ASSERT_GT(leader, 1);
        QElapsedTimer elapsed;
        elapsed.start();
        while (trials().isEmpty() && upgrade.state() == QProcess::Running && elapsed.elapsed() < 30000)
            QThread::msleep(2);
        ASSERT_EQ(::kill(-leader, SIGKILL), 0);
        upgrade.waitForFinished();
        const QStringList left = trials();
        ASSERT_EQ(left.size(), 1);
        // What it ran through su, in a session of its own, ends by itself.
        ASSERT_TRUE(waitFor([&] { return processesMentioning(dir + QLatin1Char('/') + left.first()).isEmpty(); }, 30));

        const ProgramRun next = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QLatin1String(account)));
        EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
        EXPECT_EQ(trials().join(QLatin1Char(' ')).toStdString(), "");
        EXPECT_TRUE(oneCollector());
    }
}

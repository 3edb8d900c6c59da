#pragma once

// The fixture of the installer's and uninstaller's tests on this machine, run
// as root for a test account: the system's places of the schedulers moved
// into a temporary folder, a PATH without cron, systemd and docker unless a
// test puts a stand-in first.

#include "DaemonFolder.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace daemon_test {

inline constexpr char account[] = "tarnel-sudo";

class DaemonSchedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hasTestAccount()) << "run scripts/test-env as root";
        // No scheduler and no docker unless a test puts a stand-in first.
        toolFolder(m_tools, { QStringLiteral("cron"), QStringLiteral("crond"), QStringLiteral("crontab"), QStringLiteral("systemctl"),
                                QStringLiteral("docker") });
        openUp(m_stubs.path());
        m_name = QStringLiteral("tarnel") + QString(m_folder.dir()).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("-"));
    }

    void TearDown() override
    {
        runScript(QStringLiteral("uninstall.sh"), { QStringLiteral("--run-as"), QString::fromLatin1(account) });
        for (const QString& pid : collectorProcesses(m_folder.dir()))
            shell(QStringLiteral("kill -9 ") + pid);
    }

    static bool hasTestAccount() { return accountId(account) != uint(-1); }

    QString place(const QString& name) const { return m_places.filePath(name); }

    QProcessEnvironment environment() const
    {
        return environmentWith(m_stubs.path() + QLatin1Char(':') + m_tools.path(),
            { { QStringLiteral("DALVERN_SYSTEMD_RUNTIME_DIR"), place(QStringLiteral("run-systemd")) },
                { QStringLiteral("DALVERN_SYSTEMD_UNIT_DIR"), place(QStringLiteral("units")) },
                { QStringLiteral("DALVERN_CRON_DIR"), place(QStringLiteral("cron.d")) } });
    }

    // Each scheduler with its places made and a stand-in first on PATH:
    // a systemctl that records its arguments in systemctl.log, a cron that
    // reads the cron folder, a crontab that keeps each account's table in
    // crontabs/ACCOUNT.
    void useSystemd()
    {
        QDir().mkpath(place(QStringLiteral("run-systemd")));
        QDir().mkpath(place(QStringLiteral("units")));
        writeProgram(m_stubs.filePath(QStringLiteral("systemctl")),
            QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(place(QStringLiteral("systemctl.log"))).toUtf8());
    }

    void useCronDirectory()
    {
        QDir().mkpath(place(QStringLiteral("cron.d")));
        writeProgram(m_stubs.filePath(QStringLiteral("cron")), "#!/bin/sh\nexit 0\n");
    }

    void useCrontab()
    {
        QDir().mkpath(place(QStringLiteral("crontabs")));
        writeProgram(m_stubs.filePath(QStringLiteral("crontab")), QStringLiteral(R"(#!/bin/sh
[ "$1" = -u ] || exit 2
table='%1'/$2
case $3 in
-l) [ -f "$table" ] || { echo "no crontab for $2" >&2; exit 1; }; cat "$table" ;;
-r) rm -f "$table" ;;
-) cat > "$table" ;;
*) exit 2 ;;
esac
)").arg(place(QStringLiteral("crontabs"))).toUtf8());
    }

    QString unitPath() const { return place(QStringLiteral("units/") + m_name + QStringLiteral(".service")); }
    QString cronEntryPath() const { return place(QStringLiteral("cron.d/") + m_name); }
    QString crontabPath(const char* owner) const { return place(QStringLiteral("crontabs/") + QLatin1String(owner)); }

    // The installer's settings, for the account given.
    static QStringList settings(const QString& runAs, qint64 interval = 60)
    {
        return { QStringLiteral("--interval"), QString::number(interval), QStringLiteral("--max-days"), QStringLiteral("30"),
            QStringLiteral("--max-size"), QStringLiteral("100"), QStringLiteral("--run-as"), runAs };
    }

    ProgramRun runScript(const QString& name, const QStringList& arguments)
    {
        return runProgram(QStringLiteral("/bin/sh"), QStringList { m_folder.file(name) } + arguments, environment());
    }

    ProgramRun install(qint64 interval = 60)
    {
        const ProgramRun run = runScript(QStringLiteral("install.sh"), settings(QString::fromLatin1(account), interval));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.endsWith(QLatin1String("\ndalvern installed\n"))) << run.out.toStdString();
        return run;
    }

    void uninstall()
    {
        const ProgramRun run = runScript(QStringLiteral("uninstall.sh"), { QStringLiteral("--run-as"), QString::fromLatin1(account) });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("dalvern uninstalled\n"));
        EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    }

    bool oneCollector() const
    {
        return waitFor([&] { return collectorProcesses(m_folder.dir()).size() == 1; }, 10);
    }

    DaemonFolder m_folder;
    QTemporaryDir m_tools;
    QTemporaryDir m_stubs;
    QTemporaryDir m_places;
    QString m_name;
};

} // namespace daemon_test

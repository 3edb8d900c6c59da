// The daemon installed, upgraded and removed through the loopback sshd and
// real sudo, in a daemon folder of its own: what the installer leaves behind
// and who owns it, the settings read of an upgrade, the version stamp, and a
// sudo password that sudo did not need, which must end up nowhere.

#include "DaemonFolder.h"

#include "daemon/DalvernService.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"
#include "support/SharedSshd.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace daemon_test;

namespace {

class DaemonLifecycleRemote : public SharedSshd<> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        for (const QString& account : SshdFixture::sudoAccounts())
            ASSERT_TRUE(SshdFixture::hasAccount(account)) << "run scripts/test-env as root: " << account.toStdString();
    }

    void TearDown() override
    {
        // Whatever a failed test left running goes with its folder.
        for (const QString& pid : collectorProcesses(m_folder.dir()))
            shell(QStringLiteral("kill -9 ") + pid);
    }

    DalvernService service(const QString& resourceFolder = {}) const
    {
        DalvernService::Options options;
        options.remoteDir = m_folder.dir();
        options.dbPath = m_folder.db();
        options.resourceFolder = resourceFolder;
        return DalvernService(SSHService::shared(), options);
    }

    static Server server(const char* account) { return s_sshd->sudoServer(QString::fromLatin1(account)); }

    QStringList install(const DalvernService& daemon, const SudoMode& mode, const Server& target, qint64 interval = 60)
    {
        QStringList log;
        const auto record = [&](const QString& line) { log.append(line); };
        runTask(daemon.prepareRemoteDirectory(target, mode, record));
        runTask(daemon.uploadBundledScripts(target, record));
        runTask(daemon.runInstaller(interval, 30, 100, mode, target, record));
        return log;
    }

    DaemonFolder m_folder { false };
};

} // namespace

TEST_F(DaemonLifecycleRemote, InstallUpgradeAndRemove)
{
    const Server target = server(SshdFixture::sudoPasswordless);
    const DalvernService daemon = service();
    const QStringList installLog = install(daemon, SudoMode::passwordless(), target);
    EXPECT_EQ(installLog.last(), QStringLiteral("Version set to 8"));
    EXPECT_TRUE(installLog.contains(QStringLiteral("$ sudo -n mkdir -p ") + m_folder.dir()));

    // One sample now, so that the status has a collection time.
    runTask(SSHService::shared().execute(QStringLiteral("sh ") + m_folder.dir() + QStringLiteral("/collect.sh once"), target));
    const DalvernStatus status = runTask(daemon.detectStatus(target));
    EXPECT_EQ(status.kind, DalvernStatus::Kind::installed);
    EXPECT_EQ(status.version, QStringLiteral("8"));
    EXPECT_TRUE(status.lastCollection);
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);

    // Nothing in the folder is root's; database and settings are the user's alone.
    const uint user = accountId(SshdFixture::sudoPasswordless);
    QDirIterator entries(m_folder.dir(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        EXPECT_EQ(entry.ownerId(), user) << entry.filePath().toStdString();
    }
    EXPECT_EQ(QFileInfo(m_folder.dir()).ownerId(), user);
    for (const char* name : { "stats.db", "config" }) {
        const QFile::Permissions permissions = QFileInfo(m_folder.file(QLatin1String(name))).permissions();
        EXPECT_FALSE(permissions & (QFile::WriteGroup | QFile::WriteOther)) << name;
        EXPECT_TRUE(permissions & QFile::WriteOwner) << name;
    }

    // The settings as an upgrade reads them.
    const auto writeConfig = [&](const QString& text) {
        runTask(SSHService::shared().execute(QStringLiteral("printf '") + text + QStringLiteral("' > ") + m_folder.dir()
                + QStringLiteral("/config"),
            target));
    };
    EXPECT_EQ(runTask(daemon.readConfig(target)), (DalvernService::Config { 60, 30, 100 }));
    writeConfig(QStringLiteral("INTERVAL=120\\nMAX_DAYS=abc\\nMAX_SIZE_MB = 250\\nFOO=1\\nX=1=2\\n"));
    EXPECT_EQ(runTask(daemon.readConfig(target)), (DalvernService::Config { 120, 30, 250 }));
    QFile::remove(m_folder.file(QStringLiteral("config")));
    EXPECT_EQ(runTask(daemon.readConfig(target)), (DalvernService::Config { 60, 30, 100 }));

    // An upgrade keeps the settings and logs each step.
    writeConfig(QStringLiteral("INTERVAL=120\\nMAX_DAYS=30\\nMAX_SIZE_MB=100\\n"));
    const QString generation = sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key='retention_generation';"));
    QStringList log;
    const QStringList warnings
        = runTask(daemon.updateDaemon(target, SudoMode::passwordless(), [&](const QString& line) { log.append(line); }));
    // This machine has neither systemd running nor cron: the installer says so, and the caller gets it.
    EXPECT_TRUE(warnings.contains(QStringLiteral("This server has neither systemd nor cron, so the collector stops at "
                                                 "the next reboot; install it again then.")))
        << warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(log.size(), 13) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log[0], QStringLiteral("$ sudo -n mkdir -p ") + m_folder.dir());
    EXPECT_EQ(log.mid(1, 4), (QStringList { QStringLiteral("Reading existing config..."),
                                 QStringLiteral("Config: interval=120 maxDays=30 maxSize=100"),
                                 QStringLiteral("Uploading scripts..."), QStringLiteral("  Uploading collect.sh...") }));
    EXPECT_EQ(log[10], QStringLiteral("$ sudo -n sh install.sh ") + daemon.installerArguments(120, 30, 100));
    EXPECT_TRUE(log[11].endsWith(QLatin1String("dalvern installed")));
    EXPECT_EQ(log[12], QStringLiteral("Version set to 8"));
    EXPECT_EQ(runTask(daemon.readConfig(target)), (DalvernService::Config { 120, 30, 100 }));
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key='retention_generation';")), generation);
    EXPECT_GE(sqliteNumber(m_folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")), 1);
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);

    // Removal keeps the data when asked to, and may run again on nothing.
    for (int round = 0; round < 2; ++round) {
        log.clear();
        runTask(daemon.uninstallDaemon(target, true, SudoMode::passwordless(), [&](const QString& line) { log.append(line); }));
        EXPECT_EQ(log.last(), QStringLiteral("dalvern uninstalled"));
        EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
        EXPECT_EQ(QDir(m_folder.dir()).entryList(QDir::Files), QStringList { QStringLiteral("stats.db") });
        EXPECT_EQ(runTask(daemon.detectStatus(target)), DalvernStatus::notInstalled());
    }
    for (int round = 0; round < 2; ++round) {
        runTask(daemon.uninstallDaemon(target, false, SudoMode::passwordless(), {}));
        EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    }
    EXPECT_EQ(runTask(daemon.detectStatus(target)), DalvernStatus::notInstalled());
}

// An upgrade through the program whose new collect.sh cannot sample fails
// with the installer's reason and leaves the collector as it was: the
// files it runs, byte for byte, its loop, and the version it reports (the
// new schema's stamp never reaches the database).
TEST_F(DaemonLifecycleRemote, AFailedUpgradeLeavesTheCollectorAsItWas)
{
    const Server target = server(SshdFixture::sudoPasswordless);
    const DalvernService daemon = service();
    install(daemon, SudoMode::passwordless(), target, 10);
    const QStringList placed { QStringLiteral("collect.sh"), QStringLiteral("retention.sh"), QStringLiteral("retention.sql"),
        QStringLiteral("schema.sql") };
    const auto placedBytes = [&] {
        QList<QByteArray> all;
        for (const QString& name : placed) {
            QFile file(m_folder.file(name));
            all.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return all;
    };
    const QList<QByteArray> installed = placedBytes();
    const QStringList loops = collectorProcesses(m_folder.dir());
    ASSERT_EQ(loops.size(), 1);

    QTemporaryDir newer;
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), newer.filePath(name)));
    writeProgram(newer.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\necho 'cannot sample' >&2\nexit 1\n");
    for (const char* name : { "retention.sh", "retention.sql" }) {
        QFile file(newer.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(name).endsWith(".sh") ? "# a later version\n" : "-- a later version\n");
    }
    {
        QFile schema(newer.filePath(QStringLiteral("schema.sql")));
        ASSERT_TRUE(schema.open(QIODevice::Append));
        schema.write("INSERT OR REPLACE INTO meta (key, value) VALUES ('daemon_version', '9');\n");
    }
    QStringList log;
    std::optional<QString> failure;
    try {
        runTask(service(newer.path()).updateDaemon(target, SudoMode::passwordless(), [&](const QString& line) { log.append(line); }));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QLatin1String("the test sample failed"))) << failure->toStdString();
    EXPECT_TRUE(log.last().startsWith(QLatin1String("FAILED: "))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Version set to 8")));

    const QList<QByteArray> after = placedBytes();
    for (int i = 0; i < placed.size(); ++i)
        EXPECT_TRUE(after[i] == installed[i]) << placed[i].toStdString() << " changed";
    EXPECT_EQ(collectorProcesses(m_folder.dir()), loops);
    const DalvernStatus status = runTask(daemon.detectStatus(target));
    EXPECT_EQ(status.kind, DalvernStatus::Kind::installed);
    EXPECT_EQ(status.version, QStringLiteral("8"));

    runTask(daemon.uninstallDaemon(target, false, SudoMode::passwordless(), {}));
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
}

// sudo needs no password for sh here, so the password line stays on the
// command's standard input; nothing may read it, and it shows up nowhere.
TEST_F(DaemonLifecycleRemote, AnUnneededPasswordEndsUpNowhere)
{
    const Server target = server(SshdFixture::sudoPasswordButSh);
    const DalvernService daemon = service();
    const QByteArray password = QByteArray(SshdFixture::sudoPassword);
    const SudoMode mode = SudoMode::password(QString::fromLatin1(password));
    QStringList log = install(daemon, mode, target, 10);
    const auto record = [&](const QString& line) { log.append(line); };
    runTask(daemon.updateDaemon(target, mode, record));
    EXPECT_EQ(log.last(), QStringLiteral("Version set to 8"));
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    QStringList errors;
    try {
        runTask(daemon.runPrivileged(QStringLiteral("sh -c 'echo refused >&2; exit 4'"), mode, target));
    } catch (const std::exception& error) {
        errors.append(QString::fromUtf8(error.what()));
    }
    ASSERT_EQ(errors.size(), 1);

    // Every file of the folder (settings, database, log) and of the account's home.
    const auto expectNowhere = [&](const QString& folder) {
        QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            QFile file(entries.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            EXPECT_FALSE(file.readAll().contains(password)) << file.fileName().toStdString();
        }
    };
    expectNowhere(m_folder.dir());
    expectNowhere(QStringLiteral("/home/") + QLatin1String(SshdFixture::sudoPasswordButSh));

    runTask(daemon.uninstallDaemon(target, true, mode, record));
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
    expectNowhere(m_folder.dir());
    for (const QString& text : log + errors)
        EXPECT_FALSE(text.contains(QString::fromLatin1(password))) << text.toStdString();
    runTask(daemon.uninstallDaemon(target, false, mode, {}));
}

// A database the SSH user cannot write: the installer (a stand-in here)
// reports success, the version stamp fails and says so.
TEST_F(DaemonLifecycleRemote, ReadOnlyDatabaseFailsTheStamp)
{
    QTemporaryDir resources;
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), resources.filePath(name)));
    QFile stub(resources.filePath(QStringLiteral("install.sh")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stub.write("#!/bin/sh\nexec </dev/null\n[ \"$1\" = --dir ] && DIR=$2\n"
               "rm -f \"$DIR/stats.db\"\nsqlite3 \"$DIR/stats.db\" 'CREATE TABLE meta (key TEXT PRIMARY KEY, value);'\n"
               "chmod 0444 \"$DIR/stats.db\"\necho 'dalvern installed'\n");
    stub.close();

    const Server target = server(SshdFixture::sudoPasswordless);
    const DalvernService daemon = service(resources.path());
    QStringList log;
    const auto record = [&](const QString& line) { log.append(line); };
    runTask(daemon.prepareRemoteDirectory(target, SudoMode::passwordless(), record));
    runTask(daemon.uploadBundledScripts(target, record));
    try {
        runTask(daemon.runInstaller(60, 30, 100, SudoMode::passwordless(), target, record));
        ADD_FAILURE() << "the stamp did not fail";
    } catch (const SSHError& error) {
        EXPECT_EQ(error.kind(), SSHError::Kind::commandFailed);
        EXPECT_EQ(log.last(), QStringLiteral("FAILED: ") + error.errorDescription());
        EXPECT_TRUE(log.last().contains(QLatin1String("readonly"))) << log.last().toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Version set to 8")));
    runTask(daemon.runPrivileged(QStringLiteral("rm -rf ") + m_folder.dir(), SudoMode::passwordless(), target));
}

// The SSH account rewrites every staged script in a loop, where the staging
// folder is and where the scripts used to be uploaded, while root runs the
// installer: root runs only its checked copies, so the account's code never
// runs as root. The install refuses the changed files instead. The loop has
// rewritten each file once before root starts: on a loaded machine it may
// start late, and then the account only breaks its own share of the install.
TEST_F(DaemonLifecycleRemote, AStagedScriptRewrittenDuringTheInstallNeverRunsAsRoot)
{
    const char* account = SshdFixture::sudoPasswordless;
    const Server target = server(account);
    const DalvernService daemon = service();
    QStringList log;
    const auto record = [&](const QString& line) { log.append(line); };
    runTask(daemon.prepareRemoteDirectory(target, SudoMode::passwordless(), record));
    runTask(daemon.uploadBundledScripts(target, record));

    QTemporaryDir markers;
    shell(QStringLiteral("chown %1 '%2'").arg(QLatin1String(account), markers.path()));
    const QString marker = markers.filePath(QStringLiteral("ran-as"));
    const QString payload = QStringLiteral("#!/bin/sh\nid -u >> %1\necho 'dalvern installed'\n").arg(marker);
    const QString ready = markers.filePath(QStringLiteral("ready"));
    const QString script = QStringLiteral(
        "while [ ! -e '%3' ]; do for dir in '%1' '%2'; do for f in install.sh collect.sh schema.sql retention.sh retention.sql; do"
        " printf '%s' \"$1\" > \"$dir/.$f.x\" 2>/dev/null && mv -f \"$dir/.$f.x\" \"$dir/$f\" 2>/dev/null; done; done;"
        " [ -e '%4' ] || : > '%4'; done")
                               .arg(m_folder.dir(), daemon.stagingDir(), markers.filePath(QStringLiteral("stop")), ready);
    QProcess rewriter;
    rewriter.start(QStringLiteral("runuser"), { QStringLiteral("-u"), QLatin1String(account), QStringLiteral("--"),
                                                  QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), payload });
    ASSERT_TRUE(rewriter.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(ready); }, 60));
    std::optional<QString> failure;
    try {
        runTask(daemon.runInstaller(60, 30, 100, SudoMode::passwordless(), target, record));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The loop ends by itself: killing runuser would leave its shell running.
    QFile(markers.filePath(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(rewriter.waitForFinished(10000));

    QFile ran(marker);
    const QString ranAs = ran.open(QIODevice::ReadOnly) ? QString::fromUtf8(ran.readAll()) : QString();
    EXPECT_FALSE(ranAs.split(QLatin1Char('\n')).contains(QStringLiteral("0"))) << ranAs.toStdString();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QLatin1String("changed after its upload, so nothing was run"))) << failure->toStdString();
    runTask(daemon.runPrivileged(QStringLiteral("rm -rf ") + m_folder.dir(), SudoMode::passwordless(), target));
}

// A collector installed for root (a stand-in: root's installer run here from
// root's copies), then installed for the SSH account: the folder step leaves
// the folder root's alone while root's collector runs there, and the
// installer stops that collector before the folder becomes the account's,
// also when the account's install then fails at its test sample.
TEST_F(DaemonLifecycleRemote, RootsCollectorNeverRunsInTheAccountsFolder)
{
    const char* account = SshdFixture::sudoPasswordless;
    const Server target = server(account);
    QTemporaryDir failing;
    for (const QString& name : daemonFileNames)
        ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), failing.filePath(name)));
    writeProgram(failing.filePath(QStringLiteral("collect.sh")), "#!/bin/sh\necho 'cannot sample' >&2\nexit 1\n");
    // No scheduler here: root's collector runs on its own.
    QTemporaryDir tools;
    const QProcessEnvironment noScheduler = environmentWith(toolFolder(tools,
        { QStringLiteral("cron"), QStringLiteral("crond"), QStringLiteral("crontab"), QStringLiteral("systemctl") }));

    for (const bool sampleFails : { true, false }) {
        SCOPED_TRACE(sampleFails ? "the account's test sample fails" : "the account's install succeeds");
        QTemporaryDir rootsCopy;
        for (const QString& name : daemonFileNames)
            ASSERT_TRUE(QFile::copy(resources::path(QStringLiteral("daemon/") + name), rootsCopy.filePath(name)));
        ASSERT_TRUE(QDir().mkpath(m_folder.dir()));
        const ProgramRun forRoot = runProgram(QStringLiteral("/bin/sh"),
            { rootsCopy.filePath(QStringLiteral("install.sh")), QStringLiteral("--dir"), m_folder.dir(), QStringLiteral("--interval"),
                QStringLiteral("10"), QStringLiteral("--max-days"), QStringLiteral("30"), QStringLiteral("--max-size"),
                QStringLiteral("100"), QStringLiteral("--run-as"), QStringLiteral("root") },
            noScheduler);
        ASSERT_EQ(forRoot.exitCode, 0) << forRoot.err.toStdString();
        ASSERT_TRUE(waitFor([&] { return !scriptRunsOf(m_folder.dir(), 0).isEmpty(); }, 10));

        const DalvernService daemon = service(sampleFails ? failing.path() : QString());
        runTask(daemon.prepareRemoteDirectory(target, SudoMode::passwordless(), {}));
        runTask(daemon.uploadBundledScripts(target, {}));
        const QFileInfo folder(m_folder.dir());
        EXPECT_EQ(folder.ownerId(), 0u);
        EXPECT_FALSE(folder.permissions() & (QFile::WriteGroup | QFile::WriteOther));
        std::optional<QString> failure;
        try {
            runTask(daemon.runInstaller(60, 30, 100, SudoMode::passwordless(), target, {}));
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        EXPECT_EQ(failure.has_value(), sampleFails) << failure.value_or(QString()).toStdString();
        if (failure) {
            EXPECT_TRUE(failure->contains(QLatin1String("the test sample failed"))) << failure->toStdString();
        }
        EXPECT_EQ(QFileInfo(m_folder.dir()).ownerId(), accountId(account));
        EXPECT_EQ(scriptRunsOf(m_folder.dir(), 0).join(QLatin1Char('\n')).toStdString(), "");

        runTask(daemon.uninstallDaemon(target, false, SudoMode::passwordless(), {}));
        EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
    }
}

// A daemon installed for one account and reached as another: the status
// names the owner, and the policy push runs none of the owner's scripts.
TEST_F(DaemonLifecycleRemote, AnotherAccountsDaemonIsReportedNotRun)
{
    const Server owner = server(SshdFixture::sudoPasswordless);
    const DalvernService daemon = service();
    install(daemon, SudoMode::passwordless(), owner);
    const Server other = server(SshdFixture::sudoPasswordButSh);
    EXPECT_EQ(runTask(daemon.detectStatus(other)), DalvernStatus::otherAccount(QLatin1String(SshdFixture::sudoPasswordless)));
    const QString revision = sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_revision';"));
    RetentionPolicy policy;
    try {
        runTask(daemon.sendRetentionPolicy(policy, 99, other));
        ADD_FAILURE() << "another account's retention script ran";
    } catch (const SSHError& error) {
        EXPECT_TRUE(error.stderrText().contains(QStringLiteral("installed by another account (")
            + QLatin1String(SshdFixture::sudoPasswordless) + QLatin1Char(')'))) << error.stderrText().toStdString();
    }
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_revision';")), revision);
    // Its own account still runs it.
    EXPECT_EQ(runTask(daemon.detectStatus(owner)).kind, DalvernStatus::Kind::installed);
    runTask(daemon.sendRetentionPolicy(policy, 99, owner));
    EXPECT_EQ(sqlite(m_folder.db(), QStringLiteral("SELECT value FROM meta WHERE key = 'retention_revision';")), QStringLiteral("99"));
    runTask(daemon.uninstallDaemon(owner, false, SudoMode::passwordless(), {}));
    EXPECT_FALSE(QFileInfo::exists(m_folder.dir()));
}

// Without fs.protected_hardlinks the account can link a file of root's into
// the daemon folder and into the staging folder (made by root here, standing
// in for such a server): install, upgrade and removal leave that file root's,
// with its mode.
TEST_F(DaemonLifecycleRemote, AHardLinkedFileOfRootsKeepsItsOwnerAndMode)
{
    const char* account = SshdFixture::sudoPasswordless;
    const Server target = server(account);
    const DalvernService daemon = service();
    QTemporaryDir roots; // beside the daemon folder, on the same file system
    const QByteArray secret = QFile::encodeName(roots.filePath(QStringLiteral("secret")));
    {
        QFile file(QString::fromLocal8Bit(secret));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's alone\n");
    }
    ASSERT_EQ(::chmod(secret.constData(), 0600), 0);
    const auto plant = [&] {
        // The folders as the account has them, each with a link to root's file.
        ASSERT_EQ(shell(QStringLiteral("mkdir -p '%1' && chown %2 '%3' '%1'").arg(daemon.stagingDir(), QLatin1String(account), m_folder.dir()))
                      .exitCode,
            0);
        for (const QString& folder : { m_folder.dir(), daemon.stagingDir() }) {
            const QByteArray link = QFile::encodeName(folder + QStringLiteral("/planted"));
            ::unlink(link.constData());
            ASSERT_EQ(::link(secret.constData(), link.constData()), 0) << link.constData();
        }
    };
    const auto expectRoots = [&](const char* step) {
        struct stat info {};
        ASSERT_EQ(::stat(secret.constData(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << step;
        EXPECT_EQ(info.st_gid, 0u) << step;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << step;
        // Each step on its own.
        ASSERT_EQ(::chown(secret.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(secret.constData(), 0600), 0);
    };

    plant();
    install(daemon, SudoMode::passwordless(), target);
    expectRoots("install");
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    EXPECT_EQ(QFileInfo(m_folder.db()).ownerId(), accountId(account));
    plant();
    runTask(daemon.updateDaemon(target, SudoMode::passwordless(), {}));
    expectRoots("upgrade");
    EXPECT_EQ(collectorProcesses(m_folder.dir()).size(), 1);
    plant();
    runTask(daemon.uninstallDaemon(target, true, SudoMode::passwordless(), {}));
    expectRoots("removal keeping the data");
    plant();
    runTask(daemon.uninstallDaemon(target, false, SudoMode::passwordless(), {}));
    expectRoots("removal");
    EXPECT_TRUE(collectorProcesses(m_folder.dir()).isEmpty());
}

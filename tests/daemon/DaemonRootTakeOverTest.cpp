// An install for root over a folder that another account's collector held,
// as the program runs it: the folder step as root, then the installer from a
// copy of root's, then the collector's `ensure` and a retention pass as cron
// runs them, under dash and under busybox's own sh and tools. The account's
// folder is set aside whole and stays the account's, so nothing it left
// there (links to a file and a folder of root's elsewhere under every name
// the scripts write or read, a lock's pid linked to the zero device, a pipe)
// reaches anything outside or holds a script; and a plain take-over ends
// with root's collector running in a folder of root's alone. Under a parent
// folder that the account can change, root takes nothing over.

#include "InstallerShells.h"
#include "LinkSwapper.h"

#include "daemon/DalvernService.h"
#include "ssh/SSHService.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace daemon_test;

namespace {

// Seconds a script run as cron runs it may take here.
constexpr int scriptLimitMs = 30000;

class RootTakeOver : public InstallerShells {
protected:
    // The folder step as sudo runs it for the SSH user root.
    ProgramRun folderStep(const InstallerShell& shell, const QString& dir) const
    {
        DalvernService::Options options;
        options.remoteDir = dir;
        options.dbPath = dir + QStringLiteral("/stats.db");
        const DalvernService service(SSHService::shared(), options);
        return runShell(shell, { QStringLiteral("-c"), QStringLiteral("RUN_AS=root; ") + service.folderCommand() });
    }

    // The take-over: the folder step and the installer, for root.
    void takeOver(const InstallerShell& shell, const QString& dir) const
    {
        const ProgramRun step = folderStep(shell, dir);
        ASSERT_EQ(step.exitCode, 0) << step.err.toStdString();
        const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QStringLiteral("root"), 10));
        ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
        ASSERT_TRUE(install.out.endsWith(QLatin1String("dalvern installed\n"))) << install.out.toStdString();
    }

    void removeForRoot(const InstallerShell& shell, const QString& dir) const
    {
        fromCopy(shell, QStringLiteral("uninstall.sh"), dir, { QStringLiteral("--run-as"), QStringLiteral("root") });
        for (const QString& pid : collectorProcesses(dir))
            daemon_test::shell(QStringLiteral("kill -9 ") + pid);
    }
};

// Runs a command line as the test account.
ProgramRun asAccount(const QString& command, const QStringList& arguments = {})
{
    return runProgram(QStringLiteral("runuser"),
        QStringList { QStringLiteral("-u"), QLatin1String(account), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), command,
            QStringLiteral("sh") }
            + arguments);
}

// The folder's entries that are not root's own: another owner's, a link,
// or a second name of a file.
std::string foreignEntries(const QString& dir)
{
    std::string foreign;
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat entry {};
        if (::lstat(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), &entry) != 0)
            continue;
        if (entry.st_uid != 0 || S_ISLNK(entry.st_mode) || (!S_ISDIR(entry.st_mode) && entry.st_nlink != 1))
            foreign += name.toStdString() + ' ';
    }
    return foreign;
}

// The folders beside the daemon folder that the take-over set aside.
QStringList setAside(const QString& base)
{
    return QDir(base).entryList({ QStringLiteral("dalvern.previous-*") }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST_F(RootTakeOver, WhatTheAccountLeftReachesNothingAndHoldsNoScript)
{
    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        DaemonFolder folder;
        QTemporaryDir outside; // on the daemon folder's file system
        const QString secret = outside.filePath(QStringLiteral("secret"));
        writeProgram(secret, "root's alone\n");
        ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
        const QString elsewhere = outside.filePath(QStringLiteral("folder"));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        writeProgram(elsewhere + QStringLiteral("/kept"), "kept\n");

        // The account's folder, with a dead lock of each script holding
        // what the scripts read (pid linked to the zero device, a pipe) and
        // links under every name they write.
        ASSERT_EQ(daemon_test::shell(QStringLiteral("chown -R %1 '%2'").arg(QLatin1String(account), folder.dir())).exitCode, 0);
        const ProgramRun planted = asAccount(QStringLiteral(
            "cd \"$1\" && mkdir collect.lock retention.lock && ln -s /dev/zero collect.lock/pid && mkfifo retention.lock/pid"
            " && for lock in collect.lock retention.lock; do ln -s \"$2\" $lock/started && ln -s \"$3\" $lock.clearing; done"
            " && ln -s \"$2\" collect.lock.stuck && ln -s \"$2\" collect.log && ln -s \"$2\" collect.log.1"
            " && ln -s \"$2\" stats.db-wal && touch -d '@1000000000' collect.lock retention.lock"),
            { folder.dir(), secret, elsewhere });
        ASSERT_EQ(planted.exitCode, 0) << planted.err.toStdString();
        // A hard link that the account could make on a server without fs.protected_hardlinks.
        const QString hardLink = folder.file(QStringLiteral("retention.lock.stuck"));
        ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(hardLink).constData()), 0);

        takeOver(shell, folder.dir());
        // As cron runs them.
        const ProgramRun ensure = runShell(shell, { folder.file(QStringLiteral("collect.sh")), QStringLiteral("ensure") }, scriptLimitMs);
        EXPECT_EQ(ensure.exitCode, 0) << ensure.err.toStdString();
        const ProgramRun retention = runShell(shell, { folder.file(QStringLiteral("retention.sh")) }, scriptLimitMs);
        EXPECT_EQ(retention.exitCode, 0) << retention.err.toStdString();

        const QString after = readText(secret);
        EXPECT_TRUE(after == QStringLiteral("root's alone\n")) << after.left(200).toStdString();
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString(),
            "kept");
        EXPECT_EQ(foreignEntries(folder.dir()), "");
        EXPECT_TRUE(waitFor([&] { return collectorProcesses(folder.dir()).size() == 1; }, 10));
        removeForRoot(shell, folder.dir());
    }
}

// The account's collector installed and running (kept alive by its
// crontab), then taken over for root: root's collector runs alone and
// samples, the account's has stopped and left the crontab, and the
// account's folder with its database stays the account's beside it.
TEST_F(RootTakeOver, APlainTakeOverEndsWithRootsCollector)
{
    useCrontab();
    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        DaemonFolder folder(false);
        ASSERT_TRUE(QDir().mkpath(folder.dir()));
        const ProgramRun forAccount = fromCopy(shell, QStringLiteral("install.sh"), folder.dir(), settings(QLatin1String(account)));
        ASSERT_EQ(forAccount.exitCode, 0) << forAccount.err.toStdString();
        ASSERT_TRUE(waitFor([&] { return !scriptRunsOf(folder.dir(), accountId(account)).isEmpty(); }, 10));
        ASSERT_TRUE(readText(crontabPath(account)).contains(folder.dir()));

        const ProgramRun step = folderStep(shell, folder.dir());
        ASSERT_EQ(step.exitCode, 0) << step.err.toStdString();
        const QStringList aside = setAside(folder.base());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(step.out.trimmed(),
            folder.dir() + QStringLiteral(" belonged to tarnel-sudo, so it was kept for tarnel-sudo as ") + folder.base()
                + QLatin1Char('/') + aside.first() + QStringLiteral(" and a new folder was made"));
        const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), folder.dir(), settings(QStringLiteral("root"), 10));
        ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

        EXPECT_TRUE(waitFor([&] { return scriptRunsOf(folder.dir(), accountId(account)).isEmpty(); }, 10));
        EXPECT_TRUE(waitFor([&] { return collectorProcesses(folder.dir()).size() == 1; }, 10));
        EXPECT_EQ(realUserOf(collectorProcesses(folder.dir()).value(0)), 0u);
        EXPECT_FALSE(readText(crontabPath(account)).contains(folder.dir()));
        EXPECT_GE(sqliteNumber(folder.db(), QStringLiteral("SELECT count(*) FROM system_metrics;")), 1);
        EXPECT_EQ(foreignEntries(folder.dir()), "");
        struct stat dir {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder.dir()).constData(), &dir), 0);
        EXPECT_EQ(dir.st_mode & 07777, 0700u);
        const QString kept = folder.base() + QLatin1Char('/') + aside.value(0);
        EXPECT_EQ(QFileInfo(kept).ownerId(), accountId(account));
        EXPECT_EQ(QFileInfo(kept + QStringLiteral("/stats.db")).ownerId(), accountId(account));
        removeForRoot(shell, folder.dir());
    }
}

// Root's collector and retention pass in a folder of root's that still
// holds what another account left there (an older installer took the
// folder over with it): a dead lock of each script that root cannot clear,
// whose pid is linked to the zero device or is a pipe, and links to a file
// of root's elsewhere under the names the scripts write. The scripts read
// nothing there and write through nothing: each ends within its limit,
// leaving its note in a file of root's own; so do the installer and the
// uninstaller, which read a lock's pid as the lock's owner.
TEST_F(RootTakeOver, RootsScriptsOpenNothingAnotherAccountLeft)
{
    for (const InstallerShell& shell : installerShells) {
        SCOPED_TRACE(shell.name);
        DaemonFolder folder;
        writeProgram(folder.file(QStringLiteral("config")), "INTERVAL=10\nMAX_DAYS=30\nMAX_SIZE_MB=100\n");
        ASSERT_EQ(daemon_test::shell(QStringLiteral("sqlite3 '%1' < '%2'").arg(folder.db(), folder.file(QStringLiteral("schema.sql"))))
                      .exitCode,
            0);
        QTemporaryDir outside;
        const QString secret = outside.filePath(QStringLiteral("secret"));
        writeProgram(secret, "root's alone\n");
        ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));

        ASSERT_EQ(::chown(QFile::encodeName(folder.dir()).constData(), accountId(account), uid_t(-1)), 0);
        const ProgramRun planted = asAccount(QStringLiteral(
            "cd \"$1\" && mkdir collect.lock retention.lock && ln -s /dev/zero collect.lock/pid && mkfifo retention.lock/pid"
            " && for lock in collect.lock retention.lock; do ln -s \"$2\" $lock/started && ln -s \"$2\" $lock.stuck; done"
            " && ln -s \"$2\" collect.log && ln -s \"$2\" collect.log.1 && touch -d '@1000000000' collect.lock retention.lock"),
            { folder.dir(), secret });
        ASSERT_EQ(planted.exitCode, 0) << planted.err.toStdString();
        ASSERT_EQ(::chown(QFile::encodeName(folder.dir()).constData(), 0, uid_t(-1)), 0);

        // As cron runs them; the loop that `ensure` starts in the background
        // ends at the lock it cannot clear, once it has left its note (it may
        // not have started yet when `ensure` returns).
        const ProgramRun ensure = runShell(shell, { folder.file(QStringLiteral("collect.sh")), QStringLiteral("ensure") }, scriptLimitMs);
        EXPECT_EQ(ensure.exitCode, 0) << ensure.err.toStdString();
        const QString collectNote = folder.file(QStringLiteral("collect.lock.stuck"));
        EXPECT_TRUE(waitFor([&] { return !QFileInfo(collectNote).isSymLink() && !readText(collectNote).isEmpty() && scriptRunsOf(folder.dir(), 0).isEmpty(); }, 10))
            << scriptRunsOf(folder.dir(), 0).join(QLatin1Char('\n')).toStdString();
        const ProgramRun retention = runShell(shell, { folder.file(QStringLiteral("retention.sh")) }, scriptLimitMs);
        EXPECT_EQ(retention.exitCode, 1) << retention.err.toStdString();

        const QString after = readText(secret);
        EXPECT_TRUE(after == QStringLiteral("root's alone\n")) << after.left(200).toStdString();
        for (const char* lock : { "collect.lock", "retention.lock" }) {
            const QString note = folder.file(QLatin1String(lock) + QStringLiteral(".stuck"));
            EXPECT_FALSE(QFileInfo(note).isSymLink()) << lock;
            EXPECT_EQ(QFileInfo(note).ownerId(), 0u) << lock;
            EXPECT_EQ(readText(note), QLatin1String(lock) + QStringLiteral(" belongs to tarnel-sudo and cannot be cleared\n"));
        }
        EXPECT_TRUE(readText(folder.file(QStringLiteral("collect.log"))).contains(QLatin1String("collect.lock belongs to tarnel-sudo")));

        // The installer and the uninstaller read a lock's pid as its owner: they end too.
        const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), folder.dir(), settings(QStringLiteral("root"), 10),
            scriptLimitMs);
        EXPECT_EQ(install.exitCode, 0) << install.err.toStdString();
        const ProgramRun uninstall = fromCopy(shell, QStringLiteral("uninstall.sh"), folder.dir(),
            { QStringLiteral("--run-as"), QStringLiteral("root") }, scriptLimitMs);
        EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
        EXPECT_EQ(readText(secret).toStdString(), "root's alone\n");
        for (const QString& run : scriptRunsOf(folder.dir(), 0))
            daemon_test::shell(QStringLiteral("kill -9 ") + run.section(QLatin1Char(' '), 0, 0));
    }
}

// A take-over in a parent folder that the account can change: the moment
// root makes its new folder, the account swaps it (renameat2) for one of
// its own, with a link under the name root writes there. Root acts in no
// folder under such a parent: the folder step and the installer refuse it,
// say what to change and leave the file of root's the link points to as it
// was. In a sticky parent (/tmp's kind) the account cannot move root's
// folder, and the take-over ends with root's collector.
TEST_F(RootTakeOver, NoFolderUnderAParentAnotherAccountCanChange)
{
    const struct {
        const char* name;
        const char* parent; // what root makes of the parent folder PARENT
        bool refused;
    } parents[] = {
        { "writable by all", "chmod 0777 PARENT", true },
        { "the account's", "chown tarnel-sudo PARENT", true },
        { "sticky", "chmod 1777 PARENT", false },
    };
    for (const InstallerShell& shell : installerShells) {
        for (const auto& parentCase : parents) {
            SCOPED_TRACE(std::string(shell.name) + ", " + parentCase.name);
            DaemonFolder base(false);
            const QString parent = base.base() + QStringLiteral("/parent");
            const QString dir = parent + QStringLiteral("/dalvern");
            QTemporaryDir outside;
            const QString secret = outside.filePath(QStringLiteral("secret"));
            writeProgram(secret, "root's alone\n");
            ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
            ASSERT_TRUE(QDir().mkpath(parent));
            ASSERT_EQ(daemon_test::shell(QString::fromLatin1(parentCase.parent).replace(QStringLiteral("PARENT"), parent)).exitCode, 0);
            // The account's folder, and the one it swaps in for root's.
            const ProgramRun planted = asAccount(
                QStringLiteral("cd \"$1\" && mkdir dalvern decoy && ln -s \"$2\" decoy/.previous-owner"), { parent, secret });
            ASSERT_EQ(planted.exitCode, 0) << planted.err.toStdString();
            const LinkSwapper swapper(parent, account, QStringLiteral("dalvern"), QStringLiteral("decoy"), IN_CREATE);
            ASSERT_TRUE(swapper.ready());

            const ProgramRun step = folderStep(shell, dir);
            const ProgramRun install = fromCopy(shell, QStringLiteral("install.sh"), dir, settings(QStringLiteral("root"), 10));
            EXPECT_EQ(readText(secret).toStdString(), "root's alone\n");
            if (parentCase.refused) {
                const QString refusal = QStringLiteral("dalvern: refusing to use ") + dir + QStringLiteral(": ") + parent
                    + QStringLiteral(" can be changed by another account than root; make ") + parent
                    + QStringLiteral(" owned by root and writable by root alone, or choose a folder whose parents are\n");
                EXPECT_NE(step.exitCode, 0);
                EXPECT_EQ(step.err.toStdString(), refusal.toStdString());
                EXPECT_EQ(install.exitCode, 1);
                EXPECT_EQ(install.err.toStdString(), refusal.toStdString());
                EXPECT_EQ(QFileInfo(dir).ownerId(), accountId(account));
            } else {
                EXPECT_EQ(step.exitCode, 0) << step.err.toStdString();
                EXPECT_EQ(install.exitCode, 0) << install.err.toStdString();
                EXPECT_EQ(foreignEntries(dir), "");
                EXPECT_TRUE(waitFor([&] { return collectorProcesses(dir).size() == 1; }, 10));
                EXPECT_EQ(realUserOf(collectorProcesses(dir).value(0)), 0u);
                removeForRoot(shell, dir);
            }
        }
    }
}

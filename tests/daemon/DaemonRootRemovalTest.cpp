// Root's removals and changes in a folder the test account can write, run
// from a copy of root's (as the program runs them), under dash with
// busybox's rm and chmod first on PATH and under busybox's own sh and tools:
// busybox's rm and chmod walk by path and follow a name swapped for a link
// mid-walk, so root must never walk there. A lock that root left, swapped
// for a link to a folder of root's elsewhere the moment it is opened,
// reaches nothing outside; nor does a staging folder of the account's that
// an install for root clears, nor a folder the account left where an
// install for root sets modes; a plain removal still takes root's locks and
// the whole folder away. An install for root writes through no hard link
// that the account left.

#include "DaemonScheduleFixture.h"
#include "LinkSwapper.h"

#include <algorithm>

using namespace daemon_test;

namespace {

struct BusyboxShell {
    const char* name;
    bool ownShell; // busybox's sh and tools, else dash with busybox's rm first
};

const BusyboxShell busyboxShells[] = { { "dash with busybox's rm and chmod", false }, { "busybox sh", true } };

class RootRemoval : public DaemonSchedule {
protected:
    RootRemoval()
    {
        openUp(m_copy.path());
        for (const QString& name : daemonFileNames)
            QFile::copy(resources::path(QStringLiteral("daemon/") + name), m_copy.filePath(name));
        for (const char* walker : { "rm", "chmod" })
            QFile::link(QStringLiteral("/usr/bin/busybox"), m_busyboxWalkers.filePath(QLatin1String(walker)));
        openUp(m_busyboxWalkers.path());
        busyboxFolder(m_busybox);
    }

    ProgramRun runFrom(const BusyboxShell& shell, const QString& script, const QString& dir, const QStringList& more)
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("PATH"),
            shell.ownShell ? m_busybox.path() : m_busyboxWalkers.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        const QStringList arguments = QStringList { m_copy.filePath(script), QStringLiteral("--dir"), dir } + more;
        return shell.ownShell ? runProgram(QStringLiteral("/usr/bin/busybox"), QStringList { QStringLiteral("sh") } + arguments, env)
                              : runProgram(QStringLiteral("/bin/sh"), arguments, env);
    }

    ProgramRun uninstallFrom(const BusyboxShell& shell, const QString& dir, const QString& runAs = QString::fromLatin1(account))
    {
        return runFrom(shell, QStringLiteral("uninstall.sh"), dir, { QStringLiteral("--run-as"), runAs });
    }

    ProgramRun installForRootFrom(const BusyboxShell& shell, const QString& dir)
    {
        return runFrom(shell, QStringLiteral("install.sh"), dir, settings(QStringLiteral("root")));
    }

    QTemporaryDir m_copy;
    QTemporaryDir m_busyboxWalkers;
    QTemporaryDir m_busybox;
};

// A folder of root's with the files given, mode 0700.
void rootFolder(const QString& path, const QStringList& names)
{
    ASSERT_TRUE(QDir().mkpath(path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& name : names)
        writeProgram(path + QLatin1Char('/') + name, "999999999\n");
}

QStringList manyNames()
{
    QStringList names { QStringLiteral("pid"), QStringLiteral("started") };
    for (int i = 0; i < 300; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    return names;
}

std::string entriesOf(const QString& path)
{
    return QDir(path)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

} // namespace

TEST_F(RootRemoval, ALockSwappedForALinkLeadsRootNowhere)
{
    for (const BusyboxShell& shell : busyboxShells) {
        SCOPED_TRACE(shell.name);
        DaemonFolder folder;
        ASSERT_EQ(::chown(folder.dir().toLocal8Bit().constData(), accountId(account), uid_t(-1)), 0);
        // What root left in the account's folder, and a folder of root's elsewhere with the same names.
        const QStringList names = manyNames();
        rootFolder(folder.file(QStringLiteral("collect.lock")), names);
        QTemporaryDir outside;
        rootFolder(outside.path(), names + QStringList { QStringLiteral("other") });
        const std::string before = entriesOf(outside.path());
        const ProgramRun link = runProgram(QStringLiteral("runuser"),
            { QStringLiteral("-u"), QLatin1String(account), QStringLiteral("--"), QStringLiteral("ln"), QStringLiteral("-s"),
                outside.path(), folder.file(QStringLiteral(".swap")) });
        ASSERT_EQ(link.exitCode, 0) << link.err.toStdString();

        {
            const LinkSwapper swapper(folder.dir(), account, QStringLiteral("collect.lock"), QStringLiteral(".swap"));
            ASSERT_TRUE(swapper.ready());
            const ProgramRun run = uninstallFrom(shell, folder.dir());
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(run.out, QStringLiteral("dalvern uninstalled\n"));
        }
        EXPECT_EQ(entriesOf(outside.path()), before);
    }
}

// Root's locks with their files, what a crashed lock take and the staging
// left, in a folder of the account's and in one of root's: all gone.
TEST_F(RootRemoval, APlainRemovalTakesRootsLocksAway)
{
    for (const BusyboxShell& shell : busyboxShells) {
        for (const bool accountsFolder : { true, false }) {
            SCOPED_TRACE(std::string(shell.name) + (accountsFolder ? ", the account's folder" : ", root's folder"));
            DaemonFolder folder;
            if (accountsFolder) {
                ASSERT_EQ(::chown(folder.dir().toLocal8Bit().constData(), accountId(account), uid_t(-1)), 0);
            }
            rootFolder(folder.file(QStringLiteral("collect.lock")), { QStringLiteral("pid"), QStringLiteral("started") });
            rootFolder(folder.file(QStringLiteral("retention.lock")), { QStringLiteral("pid") });
            rootFolder(folder.file(QStringLiteral("collect.lock.clearing")), {});
            rootFolder(folder.file(QStringLiteral(".staging")), daemonFileNames + QStringList { QStringLiteral("collect.sh.new") });
            writeProgram(folder.file(QStringLiteral("retention.lock.stuck")), "retention.lock belongs to root\n");
            writeProgram(folder.file(QStringLiteral("config")), "INTERVAL=60\n");
            writeProgram(folder.db(), "");
            const ProgramRun run = uninstallFrom(shell, folder.dir());
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(run.err.toStdString(), "");
            EXPECT_FALSE(QFileInfo::exists(folder.dir())) << entriesOf(folder.dir());
        }
    }
}

// An install for root (the SSH user is root) clears the staging folder,
// which an account left there and still owns: by name, never by a walk.
TEST_F(RootRemoval, AnInstallForRootNeverWalksTheStagingFolder)
{
    const BusyboxShell& shell = busyboxShells[0];
    const QStringList names = manyNames();
    QTemporaryDir outside;
    rootFolder(outside.path(), names);
    const std::string before = entriesOf(outside.path());
    ASSERT_TRUE(accountsFolderWithALink(m_folder.file(QStringLiteral(".staging")), account, names, outside.path()));
    {
        const LinkSwapper swapper(m_folder.file(QStringLiteral(".staging")), account, QStringLiteral("held"), QStringLiteral(".swap"));
        ASSERT_TRUE(swapper.ready());
        const ProgramRun run = installForRootFrom(shell, m_folder.dir());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    EXPECT_EQ(entriesOf(outside.path()), before);
}

// An install for root over a folder that holds a folder the account left:
// root sets no mode in it, so a name there that the account swaps for a
// link to a folder of root's the moment root opens it changes nothing
// outside.
TEST_F(RootRemoval, AnInstallForRootSetsNoModeInAFolderTheAccountLeft)
{
    for (const BusyboxShell& shell : busyboxShells) {
        SCOPED_TRACE(shell.name);
        DaemonFolder folder;
        const QStringList names = manyNames();
        QTemporaryDir outside;
        for (const QString& name : names) {
            writeProgram(outside.filePath(name), "keep\n");
            QFile::setPermissions(outside.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                    | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
        }
        ASSERT_TRUE(accountsFolderWithALink(folder.file(QStringLiteral("left")), account, names, outside.path()));
        {
            const LinkSwapper swapper(folder.file(QStringLiteral("left")), account, QStringLiteral("held"), QStringLiteral(".swap"));
            ASSERT_TRUE(swapper.ready());
            const ProgramRun run = installForRootFrom(shell, folder.dir());
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        }
        const auto writable = std::count_if(names.begin(), names.end(),
            [&](const QString& name) { return bool(QFileInfo(outside.filePath(name)).permissions() & QFile::WriteOther); });
        EXPECT_EQ(writable, names.size());
        EXPECT_EQ(uninstallFrom(shell, folder.dir(), QStringLiteral("root")).exitCode, 0);
    }
}

// Hard links to a file of root's that the account left under the names
// of the database's side files and the log (a server without
// fs.protected_hardlinks; root makes them here): an install for root
// writes nothing through them.
TEST_F(RootRemoval, AnInstallForRootWritesThroughNoHardLink)
{
    const BusyboxShell& shell = busyboxShells[0];
    QTemporaryDir outside; // on the daemon folder's file system
    const QString secret = outside.filePath(QStringLiteral("secret"));
    writeProgram(secret, "root's alone\n");
    for (const char* name : { "stats.db-wal", "stats.db-shm", "stats.db-journal", "collect.log" })
        ASSERT_TRUE(::link(QFile::encodeName(secret).constData(), QFile::encodeName(m_folder.file(QLatin1String(name))).constData()) == 0)
            << name;
    const ProgramRun run = installForRootFrom(shell, m_folder.dir());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString after = readText(secret);
    EXPECT_TRUE(after == QStringLiteral("root's alone\n")) << after.size() << " bytes now";
    EXPECT_EQ(uninstallFrom(shell, m_folder.dir(), QStringLiteral("root")).exitCode, 0);
}

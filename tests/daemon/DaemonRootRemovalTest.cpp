// Root's removals in a folder the test account can write, run from a copy
// of root's (as the program runs them), under dash with busybox's rm first
// on PATH and under busybox's own sh and tools: busybox's rm walks by path
// and follows a name swapped for a link mid-walk, so root must never walk
// there. A lock that root left, swapped for a link to a folder of root's
// elsewhere the moment it is opened, reaches nothing outside; nor does a
// staging folder of the account's that an install for root clears; a plain
// removal still takes root's locks and the whole folder away.

#include "DaemonScheduleFixture.h"
#include "LinkSwapper.h"

using namespace daemon_test;

namespace {

struct BusyboxShell {
    const char* name;
    bool ownShell; // busybox's sh and tools, else dash with busybox's rm first
};

const BusyboxShell busyboxShells[] = { { "dash with busybox's rm", false }, { "busybox sh", true } };

class RootRemoval : public DaemonSchedule {
protected:
    RootRemoval()
    {
        openUp(m_copy.path());
        for (const QString& name : daemonFileNames)
            QFile::copy(resources::path(QStringLiteral("daemon/") + name), m_copy.filePath(name));
        QFile::link(QStringLiteral("/usr/bin/busybox"), m_busyboxRm.filePath(QStringLiteral("rm")));
        openUp(m_busyboxRm.path());
        busyboxFolder(m_busybox);
    }

    ProgramRun runFrom(const BusyboxShell& shell, const QString& script, const QString& dir, const QStringList& more)
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("PATH"),
            shell.ownShell ? m_busybox.path() : m_busyboxRm.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        const QStringList arguments = QStringList { m_copy.filePath(script), QStringLiteral("--dir"), dir } + more;
        return shell.ownShell ? runProgram(QStringLiteral("/usr/bin/busybox"), QStringList { QStringLiteral("sh") } + arguments, env)
                              : runProgram(QStringLiteral("/bin/sh"), arguments, env);
    }

    ProgramRun uninstallFrom(const BusyboxShell& shell, const QString& dir)
    {
        return runFrom(shell, QStringLiteral("uninstall.sh"), dir, { QStringLiteral("--run-as"), QString::fromLatin1(account) });
    }

    QTemporaryDir m_copy;
    QTemporaryDir m_busyboxRm;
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
        const ProgramRun run = runFrom(shell, QStringLiteral("install.sh"), m_folder.dir(),
            { QStringLiteral("--interval"), QStringLiteral("60"), QStringLiteral("--max-days"), QStringLiteral("30"),
                QStringLiteral("--max-size"), QStringLiteral("100"), QStringLiteral("--run-as"), QStringLiteral("root") });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    EXPECT_EQ(entriesOf(outside.path()), before);
}

// Control sockets and password pipes only go into a folder no other user can use.

#include "ssh/PrivateTemporaryFolder.h"
#include "ssh/SSHService.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the order in which PrivateTemporaryFolder settles on a folder: the runtime folder, then
// one named after the effective user under TMPDIR, then one in the cache folder, and at last none,
// with a reason for each. SetUp points the environment at temporary folders, so a test only
// changes the step it is about, and TearDown puts the old values back. These variables belong to
// the whole process, so two of these tests must not run at once in one process. The parts that
// hand a folder to another account need root.
class PrivateTemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        savedTemporary = qgetenv("TMPDIR");
        savedCache = qgetenv("XDG_CACHE_HOME");
        // The temporary folders are members, built before SetUp runs, so they lie under the
        // caller's own TMPDIR and not inside one another.
        qputenv("TMPDIR", system.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache().toUtf8());
        // A login session's real runtime folder would otherwise be picked first; tests that want
        // this step set the variable themselves.
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", savedRuntime);
        restore("TMPDIR", savedTemporary);
        restore("XDG_CACHE_HOME", savedCache);
    }

    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull, not isEmpty, tells which of the two to bring back.
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // For effective user 1000 this is "tarnel-1000" in the system temporary folder.
    QString ours() const { return system.path() + QStringLiteral("/tarnel-") + QString::number(::geteuid()); }
    // The user's cache folder, not made yet.
    QString cache() const { return home.path() + QStringLiteral("/.cache"); }
    QString oursInTheCache() const { return cache() + QStringLiteral("/tarnel"); }

    // Takes our name in the system temporary folder first, as another account can.
    void squat() const
    {
        const QByteArray path = QFile::encodeName(ours());
        // The mode is the accepted 0700, so the owner set next is the only thing wrong with the
        // folder.
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    }

    static mode_t modeOf(const QString& path)
    {
        // Zeroed first, so a path that does not exist yields mode 0 and fails the checks for 0700
        // or a folder. lstat reports a symlink as itself, not as what it points to.
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode;
    }

    QTemporaryDir system;
    QTemporaryDir runtime;
    QTemporaryDir home;
    QByteArray savedRuntime;
    QByteArray savedTemporary;
    QByteArray savedCache;
};

} // namespace

TEST_F(PrivateTemporaryFolderTest, PrefersAPrivateRuntimeFolder)
{
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The runtime folder is used as it is, with no subfolder of ours.
    EXPECT_EQ(PrivateTemporaryFolder::path(), runtime.path());
}

TEST_F(PrivateTemporaryFolderTest, FallsBackToAFolderOfOursUnderTheSystemTemporaryFolder)
{
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    // Mode 0755 lets others read and enter but not write, and that is already enough to pass the
    // folder over.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(PrivateTemporaryFolder::path(), ours());
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode has
    // to be exactly 0700.
    EXPECT_EQ(modeOf(ours()) & 07777, mode_t(0700));
    // Found again on the next call.
    EXPECT_EQ(PrivateTemporaryFolder::path(), ours());
}

TEST_F(PrivateTemporaryFolderTest, RefusesFoldersOthersCouldUse)
{
    const QByteArray path = QFile::encodeName(ours());

    // The link leads to a folder of ours with mode 0700, so it is the link itself that is refused.
    ASSERT_EQ(::symlink(QFile::encodeName(runtime.path()).constData(), path.constData()), 0);
    EXPECT_EQ(PrivateTemporaryFolder::path(), oursInTheCache()) << "symlink";
    ::unlink(path.constData());

    ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
    ::chmod(path.constData(), 0777);
    // Our own folder with the wrong mode is passed over as well, although the account owns it.
    EXPECT_EQ(PrivateTemporaryFolder::path(), oursInTheCache()) << "open to everyone";

    if (::geteuid() == 0) {
        ::chmod(path.constData(), 0700);
        // The mode went back to 0700 just before, so only the owner can cause this refusal.
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        EXPECT_EQ(PrivateTemporaryFolder::path(), oursInTheCache()) << "owned by another user";
    }
}

TEST_F(PrivateTemporaryFolderTest, FolderTakenByAnotherAccountFallsBackToTheCacheFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another account";
    squat();
    EXPECT_EQ(PrivateTemporaryFolder::path(), oursInTheCache());
    // Neither level existed before: the cache folder and ours inside it are both made with mode
    // 0700.
    EXPECT_EQ(modeOf(cache()) & 07777, mode_t(0700));
    EXPECT_EQ(modeOf(oursInTheCache()) & 07777, mode_t(0700));
    // Found again on the next call; the other account's folder is left alone.
    EXPECT_EQ(PrivateTemporaryFolder::path(), oursInTheCache());
    EXPECT_TRUE(S_ISDIR(modeOf(ours())));
}

TEST_F(PrivateTemporaryFolderTest, WithNothingPrivateThePasswordRunNamesEachFolderAndWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another account";
    squat();
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // A cache folder that cannot be made: a file stands where its parent should be.
    QFile file(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Making a folder below a regular file fails with "Not a directory" even for root, whom
    // missing permissions would not stop.
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("file/cache")).toUtf8());

    const PrivateTemporaryFolder::Choice choice = PrivateTemporaryFolder::choose();
    EXPECT_EQ(choice.folder, std::nullopt);
    // The reasons stand in the order the folders are tried. The three-argument arg() fills all
    // places in one pass, so a "%2" inside a path would not be replaced.
    const QString problem = QStringLiteral("No folder private to this account for SSH password pipes and control sockets: "
                                           "$XDG_RUNTIME_DIR %1 is open to other accounts; %2 belongs to another account; "
                                           "%3 cannot be made: Not a directory")
                                .arg(runtime.path(), ours(), home.filePath(QStringLiteral("file/cache")));
    EXPECT_EQ(choice.problem.toStdString(), problem.toStdString());

    SSHService service(QStringLiteral("/usr/bin/ssh"), choice);
    Server server = Server::makeNew();
    server.hostname = QStringLiteral("db.example");
    server.username = QStringLiteral("deploy");
    server.authMethod = AuthMethod::password();
    SSHPasswords passwords;
    // A password for the target makes the run need a pipe, and so a private folder.
    passwords.target = SSHPasswords::Login { SSHService::targetEndpoint(server), std::nullopt, QStringLiteral("pw") };
    try {
        runTask(service.execute(QStringLiteral("true"), server, std::nullopt, std::nullopt, passwords));
        ADD_FAILURE() << "the run found a folder for its pipe";
    } catch (const std::runtime_error& error) {
        // The run fails with the very text of the choice, so the user reads which folders were
        // refused and why.
        EXPECT_EQ(std::string(error.what()), problem.toStdString());
    }
}

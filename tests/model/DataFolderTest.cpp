// The data folder and the folders above it are private whatever the umask.

#include "model/DataFolder.h"
#include "model/PersistenceService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Keeps the setuid, setgid and sticky bits along with the permissions, so a stray special bit also
// fails a comparison with 0700. stat follows symbolic links, so a link gives its target's mode. If
// stat fails, the test is marked failed and the zeroed struct gives mode 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// chmod ignores the umask, so the file gets exactly these bits. A failed ASSERT leaves only this
// helper; the calling test runs on.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The most permissive umask there is, for the length of one test.
class OpenUmask {
public:
    // umask can only be read by setting it, so one call does both. The mask belongs to the whole
    // process, hence the restore in the destructor.
    OpenUmask() : m_previous(::umask(0)) {}
    ~OpenUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// $XDG_DATA_HOME set for the length of one test.
class DataHome {
public:
    // m_had tells an unset variable from an empty one, which qgetenv returns alike. Both members
    // are read before the body overwrites the variable.
    explicit DataHome(const QString& path)
        : m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME")), m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~DataHome()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace

TEST(DataFolder, CreatedPrivateWithItsMissingParentsUnderAnOpenUmask)
{
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home/.local/share");
    const OpenUmask umask;
    const DataHome dataHome(home);
    // QTemporaryDir creates its folder as 0700; widening it lets the last mode check tell "left
    // alone" from "tightened".
    setMode(dir.path(), 0755);

    PersistenceService service;
    const QString folder = service.dataDirectory();
    EXPECT_EQ(folder, home + QStringLiteral("/Tarnel"));
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    for (const char* parent : { "/home", "/home/.local", "/home/.local/share" })
        EXPECT_EQ(modeOf(dir.path() + QLatin1String(parent)), mode_t(0700)) << parent;
    EXPECT_EQ(modeOf(dir.path()), mode_t(0755)); // existed before: left alone

    // With umask 0 nothing masks the mode given at creation, so 0600 has to come from the service
    // itself.
    service.saveServers({});
    EXPECT_EQ(modeOf(folder + QStringLiteral("/servers.json")), mode_t(0600));
}

TEST(DataFolder, AnExistingFolderOfOursIsTightenedItsParentsAreNot)
{
    QTemporaryDir dir;
    const QString parent = dir.path() + QStringLiteral("/share");
    const QString folder = parent + QStringLiteral("/Tarnel");
    ASSERT_TRUE(QDir().mkpath(folder));
    setMode(parent, 0777);
    setMode(folder, 0777);

    const OpenUmask umask;
    const DataHome dataHome(parent);
    EXPECT_EQ(PersistenceService().dataDirectory(), folder);
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(parent), mode_t(0777));

    // A folder that cannot be one: nothing is made, and the caller learns it.
    QFile file(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The parent is a regular file, so no folder can be made below it, whatever the user's rights.
    EXPECT_FALSE(DataFolder::ensure(file.fileName() + QStringLiteral("/Tarnel")));
    EXPECT_TRUE(DataFolder::ensure(folder));
}

TEST(DataFolder, ASymbolicLinkIsFollowedAndItsTargetTightened)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    setMode(target, 0755);
    const QString link = dir.path() + QStringLiteral("/Tarnel");
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_TRUE(DataFolder::ensure(link));
    EXPECT_EQ(modeOf(target), mode_t(0700));
}

// Control sockets and password pipes only go into a folder no other user can use.

#include "ssh/PrivateTemporaryFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrivateTemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        savedTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", system.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", savedRuntime);
        restore("TMPDIR", savedTemporary);
    }

    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString ours() const { return system.path() + QStringLiteral("/tarnel-") + QString::number(::geteuid()); }

    static mode_t modeOf(const QString& path)
    {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode;
    }

    QTemporaryDir system;
    QTemporaryDir runtime;
    QByteArray savedRuntime;
    QByteArray savedTemporary;
};

} // namespace

TEST_F(PrivateTemporaryFolderTest, PrefersAPrivateRuntimeFolder)
{
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(PrivateTemporaryFolder::path(), runtime.path());
}

TEST_F(PrivateTemporaryFolderTest, FallsBackToAFolderOfOursUnderTheSystemTemporaryFolder)
{
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(PrivateTemporaryFolder::path(), ours());
    EXPECT_EQ(modeOf(ours()) & 07777, mode_t(0700));
    // Found again on the next call.
    EXPECT_EQ(PrivateTemporaryFolder::path(), ours());
}

TEST_F(PrivateTemporaryFolderTest, RefusesFoldersOthersCouldUse)
{
    const QByteArray path = QFile::encodeName(ours());

    ASSERT_EQ(::symlink(QFile::encodeName(runtime.path()).constData(), path.constData()), 0);
    EXPECT_EQ(PrivateTemporaryFolder::path(), std::nullopt) << "symlink";
    ::unlink(path.constData());

    ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
    ::chmod(path.constData(), 0777);
    EXPECT_EQ(PrivateTemporaryFolder::path(), std::nullopt) << "open to everyone";

    if (::geteuid() == 0) {
        ::chmod(path.constData(), 0700);
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        EXPECT_EQ(PrivateTemporaryFolder::path(), std::nullopt) << "owned by another user";
    }
}

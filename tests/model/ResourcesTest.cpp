#include "model/Resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(Resources, FollowTheExecutable)
{
    // In the build tree: the source tree's folder, whatever the working directory.
    EXPECT_EQ(resources::folderFor(QStringLiteral(TARNEL_BUILD_DIR "/src/tarnel")),
        QStringLiteral(TARNEL_SOURCE_DIR "/resources"));
    EXPECT_EQ(resources::folder(), QStringLiteral(TARNEL_SOURCE_DIR "/resources"));
    EXPECT_TRUE(QFileInfo(resources::path(QStringLiteral("ssh-askpass"))).isExecutable());

    // Installed: the prefix's data folder beside its bin folder.
    EXPECT_EQ(resources::folderFor(QStringLiteral("/opt/tarnel/bin/tarnel")), QStringLiteral("/opt/tarnel/share/tarnel"));
    EXPECT_EQ(resources::folderFor(QStringLiteral("/usr/bin/tarnel")), QStringLiteral("/usr/share/tarnel"));
}

TEST(Resources, FollowTheAppImageMount)
{
    QTemporaryDir root;
    const QString appDir = root.filePath(QStringLiteral("AppDir"));
    QDir(root.path()).mkpath(QStringLiteral("AppDir/usr/bin"));
    QDir(root.path()).mkpath(QStringLiteral("other/usr/bin"));
    for (const char* file : { "AppDir/usr/bin/tarnel", "other/usr/bin/tarnel" }) {
        QFile program(root.filePath(QLatin1String(file)));
        program.open(QIODevice::WriteOnly);
    }
    const QString canonicalAppDir = QFileInfo(appDir).canonicalFilePath();
    EXPECT_EQ(resources::folderFor(appDir + QStringLiteral("/usr/bin/tarnel"), appDir), canonicalAppDir + QStringLiteral("/usr/share/tarnel"));
    // An APPDIR inherited from another AppImage program does not count.
    EXPECT_EQ(resources::folderFor(root.filePath(QStringLiteral("other/usr/bin/tarnel")), appDir),
        QFileInfo(root.filePath(QStringLiteral("other"))).canonicalFilePath() + QStringLiteral("/usr/share/tarnel"));
    EXPECT_EQ(resources::folderFor(QStringLiteral("/usr/bin/tarnel"), appDir), QStringLiteral("/usr/share/tarnel"));
    // The build tree wins over a stray APPDIR.
    EXPECT_EQ(resources::folderFor(QStringLiteral(TARNEL_BUILD_DIR "/src/tarnel"), appDir), QStringLiteral(TARNEL_SOURCE_DIR "/resources"));
}

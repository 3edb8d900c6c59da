#include "model/Resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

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

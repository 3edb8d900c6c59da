// The settings file the updater (and every QSettings of the program) writes
// is private from its creation, whatever the umask.

#include "support/TestFiles.h"
#include "update/Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using test_files::modeOf;

} // namespace

TEST(UpdaterSettingsFile, IsPrivateUnderAnyUmask)
{
    const QString defaultFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const mode_t mask : { mode_t(000), mode_t(022) }) {
        QTemporaryDir home;
        const QString configHome = home.filePath(QStringLiteral("config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
        const mode_t old = ::umask(mask);
        // Without a feed built in there is no updater; its settings were read all the same.
        const std::unique_ptr<Updater> updater = Updater::create();
        QString fileName;
        {
            QSettings settings;
            fileName = settings.fileName();
            settings.setValue(QStringLiteral("checked"), true);
            settings.sync();
        }
        ::umask(old);
        ASSERT_TRUE(fileName.startsWith(configHome + QLatin1Char('/'))) << fileName.toStdString();
        EXPECT_EQ(modeOf(fileName), 0600) << "under umask " << mask;
        for (QString folder = QFileInfo(fileName).absolutePath(); folder.startsWith(configHome);
             folder = QFileInfo(folder).absolutePath())
            EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString() << " under umask " << mask;
        QSettings reread;
        EXPECT_TRUE(reread.value(QStringLiteral("checked")).toBool());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, defaultFolder);
}

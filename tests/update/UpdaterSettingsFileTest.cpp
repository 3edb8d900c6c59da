// The settings file the updater (and every QSettings of the program) writes
// is private from its creation, whatever the umask.

#include "support/TestFiles.h"
#include "update/SettingsFileLocation.h"
#include "update/Updater.h"

#include <QCoreApplication>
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

// The file lives in a folder named for the program; one that an earlier
// version left under Qt's stand-in organisation is taken over once, with
// the user's choices, and never over a newer file.
TEST(SettingsFileLocation, InTheProgramsFolderTakingOverTheEarlierFileOnce)
{
    const QString defaultFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString organisation = QCoreApplication::organizationName();
    const QString program = QCoreApplication::applicationName();
    QTemporaryDir home;
    const QString configHome = home.filePath(QStringLiteral("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
    const QString earlierFolder = configHome + QStringLiteral("/Unknown Organization");
    const QString earlier = earlierFolder + QLatin1Char('/') + program + QStringLiteral(".conf");
    const auto writeEarlier = [&](const char* value) {
        QCoreApplication::setOrganizationName(QString());
        QSettings settings;
        ASSERT_EQ(settings.fileName(), earlier);
        settings.setValue(QStringLiteral("Updates/automaticChecks"), QString::fromLatin1(value));
    };

    writeEarlier("earlier");
    settings_file::useProgramFolder();
    EXPECT_EQ(QCoreApplication::organizationName(), program);
    const QString current = configHome + QLatin1Char('/') + program + QLatin1Char('/') + program + QStringLiteral(".conf");
    EXPECT_EQ(QSettings().fileName(), current);
    EXPECT_EQ(QSettings().value(QStringLiteral("Updates/automaticChecks")).toString(), QStringLiteral("earlier"));
    EXPECT_EQ(modeOf(current), 0600);
    EXPECT_EQ(modeOf(QFileInfo(current).absolutePath()), 0700);
    EXPECT_FALSE(QFileInfo::exists(earlierFolder));

    // Once only: a file left again in the old place does not replace the new one.
    QSettings().setValue(QStringLiteral("Updates/automaticChecks"), QStringLiteral("current"));
    writeEarlier("stale");
    settings_file::useProgramFolder();
    EXPECT_EQ(QSettings().value(QStringLiteral("Updates/automaticChecks")).toString(), QStringLiteral("current"));
    EXPECT_TRUE(QFileInfo::exists(earlier));

    // Nothing to take over: nothing is made up.
    EXPECT_FALSE(settings_file::adoptEarlierFile(home.filePath(QStringLiteral("none.conf")), home.filePath(QStringLiteral("new/x.conf"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("new"))));

    QCoreApplication::setOrganizationName(organisation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, defaultFolder);
}

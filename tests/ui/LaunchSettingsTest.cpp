// The launch settings as the shell honours them: the autostart entry (its
// Exec quoting, the AppImage it names only when it is ours, our marker, a
// foreign entry left alone, its private modes, failures reported),
// the entry at each start, and when closing a window quits.

#include "FixtureModel.h"
#include "Screenshots.h"
#include "support/TestFiles.h"
#include "ui/shell/AutostartEntry.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/TarnelApp.h"
#include "ui/shell/ViewFactory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace test_files;

namespace {

// XDG_CONFIG_HOME (and APPIMAGE) of one test, restored afterwards.
class ConfigHome {
public:
    explicit ConfigHome(const QString& sub = QStringLiteral("config home"))
        : m_old(qgetenv("XDG_CONFIG_HOME"))
        , m_path(m_dir.filePath(sub))
    {
        QDir().mkpath(m_path);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_path));
    }
    ~ConfigHome()
    {
        qputenv("XDG_CONFIG_HOME", m_old);
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
    }
    QString path() const { return m_path; }
    QString entry() const { return m_path + QStringLiteral("/autostart/tarnel.desktop"); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
    QString m_path;
};

// A file standing for our AppImage, with the environment the AppImage
// runtime gives us: APPIMAGE, and APPDIR the folder our program runs from.
class AppImageOf {
public:
    explicit AppImageOf(const QString& path)
        : m_path(path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("image");
        qputenv("APPIMAGE", QFile::encodeName(path));
        qputenv("APPDIR", QFile::encodeName(QCoreApplication::applicationDirPath()));
    }
    ~AppImageOf()
    {
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
    }
    QString path() const { return m_path; }

private:
    QString m_path;
};

// The process umask of one scope.
class UmaskOf {
public:
    explicit UmaskOf(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskOf() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Writes a file, making its folder first.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, bytes);
}

// The install-location check that moved the program and started the moved
// copy: it asks to quit, as the real one does.
QCoro::Task<MoveToApplications::Outcome> relaunchingCheck(TarnelApp* app)
{
    app->quit();
    co_return MoveToApplications::Outcome::relaunched;
}

QCoro::Task<MoveToApplications::Outcome> skippedCheck()
{
    co_return MoveToApplications::Outcome::skipped;
}

} // namespace

TEST(Autostart, ExecArgumentsFollowTheDesktopEntryQuoting)
{
    const struct {
        const char* argument;
        const char* exec;
    } cases[] = {
        { "/usr/bin/tarnel", "/usr/bin/tarnel" },
        { "/home/ann/My Apps/Tarnel.AppImage", "\"/home/ann/My Apps/Tarnel.AppImage\"" },
        { "/opt/a\"b$c`d\\e", "\"/opt/a\\\"b\\$c\\`d\\\\e\"" },
        { "/opt/100%/tarnel", "/opt/100%%/tarnel" },
        { "/opt/it's", "\"/opt/it's\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart::execArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.exec)) << c.argument;
    // The string value escapes the backslashes of the quoting once more.
    EXPECT_TRUE(autostart::entryText(QStringLiteral("/opt/a\\b")).contains("Exec=\"/opt/a\\\\\\\\b\"\n"));
}

TEST(Autostart, TheEntryComesAndGoesInAFolderWithASpace)
{
    ConfigHome home;
    // Run from an AppImage: its mount holds this program.
    const AppImageOf image(home.path() + QStringLiteral("/Apps/Tarnel x86_64.AppImage"));
    EXPECT_EQ(autostart::entryPath(), home.entry());
    EXPECT_EQ(autostart::enable(), std::nullopt);
    const QByteArray text = readFile(home.entry());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Tarnel\n"));
    EXPECT_TRUE(text.contains("\nExec=" + autostart::execArgument(image.path()).toUtf8() + "\n")) << text.constData();
    EXPECT_TRUE(text.contains(" x86_64.AppImage\"\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nX-Tarnel-Autostart=true\n"));
    EXPECT_TRUE(autostart::isOurEntry(home.entry()));

    // Written again (the program moved): replaced in place.
    qunsetenv("APPIMAGE");
    qunsetenv("APPDIR");
    EXPECT_EQ(autostart::enable(), std::nullopt);
    EXPECT_TRUE(readFile(home.entry()).contains("Exec=" + autostart::execArgument(autostart::programPath()).toUtf8()));

    EXPECT_EQ(autostart::disable(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(home.entry()));
    EXPECT_EQ(autostart::disable(), std::nullopt); // nothing to remove
}

TEST(Autostart, AnAppImageInheritedFromAnotherProgramIsNotLaunched)
{
    ConfigHome home;
    // Started by another AppImage program: its variables, not its mount.
    const QString other = home.path() + QStringLiteral("/Other.AppImage");
    write(other, "another program");
    QDir().mkpath(home.path() + QStringLiteral("/other-mount"));
    qputenv("APPIMAGE", QFile::encodeName(other));
    qputenv("APPDIR", QFile::encodeName(home.path() + QStringLiteral("/other-mount")));
    EXPECT_EQ(autostart::programPath(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(autostart::enable(), std::nullopt);
    const QByteArray text = readFile(home.entry());
    EXPECT_TRUE(text.contains("\nExec=" + autostart::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"))
        << text.constData();
    EXPECT_FALSE(text.contains("Other.AppImage")) << text.constData();
}

TEST(Autostart, TheEntryAndItsFoldersArePrivateUnderAnyUmask)
{
    for (const mode_t mask : { mode_t(000), mode_t(022) }) {
        ConfigHome home(QStringLiteral("missing/config"));
        // The config home itself is made by the entry, as every folder on the way.
        const QString parent = QFileInfo(home.path()).absolutePath();
        QDir(parent).removeRecursively();
        {
            const UmaskOf umask(mask);
            EXPECT_EQ(autostart::enable(), std::nullopt);
        }
        for (const QString& folder : { parent, home.path(), home.path() + QStringLiteral("/autostart") })
            EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString() << " under umask " << mask;
        EXPECT_EQ(modeOf(home.entry()), 0600) << "under umask " << mask;

        // Our entry, rewritten, is made private again.
        ::chmod(QFile::encodeName(home.entry()).constData(), 0666);
        {
            const UmaskOf umask(mask);
            EXPECT_EQ(autostart::enable(), std::nullopt);
        }
        EXPECT_EQ(modeOf(home.entry()), 0600) << "rewritten under umask " << mask;
        EXPECT_TRUE(QDir(home.path() + QStringLiteral("/autostart")).entryList(QDir::Hidden | QDir::Files).size() == 1)
            << "no file left beside the entry";
    }
}

TEST(Autostart, AnEntryMadeByHandIsNeverRemovedNorReplaced)
{
    ConfigHome home;
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/tarnel --minimised\n";
    write(home.entry(), foreign);
    EXPECT_FALSE(autostart::isOurEntry(home.entry()));
    EXPECT_EQ(autostart::disable(), std::nullopt);
    const std::optional<QString> refused = autostart::enable();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("did not make"))) << refused->toStdString();
    EXPECT_EQ(readFile(home.entry()), foreign);
}

TEST(Autostart, AFolderThatCannotBeMadeIsReported)
{
    ConfigHome home;
    // As root no permission stops us; a file where the folder belongs does.
    write(home.path() + QStringLiteral("/autostart"), "not a folder");
    const std::optional<QString> error = autostart::enable();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("autostart"))) << error->toStdString();
}

TEST(LaunchSettings, AtEachStartTheEntryFollowsTheSetting)
{
    ConfigHome home;
    FixtureModel fixture;
    AppSettings settings = fixture.model().settings();
    settings.launchAtLogin = true;
    fixture.model().setSettings(settings);
    ViewFactory factory;
    {
        TarnelApp app(fixture.model(), factory, false);
        app.start();
        settleEvents();
        EXPECT_TRUE(autostart::isOurEntry(home.entry()));
        fixture.model().stopMonitoring();
        app.mainWindow()->hide();
    }

    // Off: removed at the next start.
    settings.launchAtLogin = false;
    fixture.model().setSettings(settings);
    {
        TarnelApp app(fixture.model(), factory, false);
        app.start();
        settleEvents();
        EXPECT_FALSE(QFileInfo::exists(home.entry()));
        fixture.model().stopMonitoring();
        app.mainWindow()->hide();
    }

    // When it cannot be written, the setting turns off.
    QFile::remove(home.path() + QStringLiteral("/autostart"));
    QDir(home.path()).rmdir(QStringLiteral("autostart"));
    write(home.path() + QStringLiteral("/autostart"), "in the way");
    settings.launchAtLogin = true;
    fixture.model().setSettings(settings);
    TarnelApp app(fixture.model(), factory, false);
    app.start();
    settleEvents();
    EXPECT_FALSE(fixture.model().settings().launchAtLogin);
    fixture.model().stopMonitoring();
    app.mainWindow()->hide();
}

TEST(LaunchSettings, WhenClosingAWindowQuits)
{
    const struct {
        bool background;
        bool tray;
        int others;
        bool keepsRunning;
    } cases[] = {
        { true, true, 0, true },
        { true, false, 0, false },
        { false, true, 0, false },
        { false, false, 0, false },
        { false, false, 1, true },
        { true, false, 1, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TarnelApp::keepsRunningAfterClose(c.background, c.tray, c.others), c.keepsRunning)
            << c.background << c.tray << c.others;
}

TEST(LaunchSettings, TheLastWindowToCloseQuits)
{
    FixtureModel fixture;
    ViewFactory factory;
    TarnelApp app(fixture.model(), factory, true);
    app.start();
    app.showSettings();
    settleEvents();
    QSignalSpy quit(&app, &TarnelApp::quitRequested);

    // The settings window is still open: the main window only hides.
    EXPECT_TRUE(app.closingHidesWindow());
    app.mainWindow()->close();
    settleEvents();
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(app.mainWindow()->isVisible());

    // Without a tray icon, closing the last window quits.
    ASSERT_TRUE(app.settingsWindow());
    app.settingsWindow()->close();
    settleEvents();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(app.settingsWindow());
}

TEST(LaunchSettings, NoStartUpStepRunsOnceTheMovedCopyIsRelaunched)
{
    ConfigHome home;
    for (const bool relaunched : { true, false }) {
        SCOPED_TRACE(relaunched ? "relaunched" : "not moved");
        FixtureModel fixture;
        fixture.populate();
        ViewFactory factory;
        TarnelApp app(fixture.model(), factory, false);
        QSignalSpy quit(&app, &TarnelApp::quitRequested);
        TarnelApp* self = &app;
        if (relaunched)
            app.setInstallLocationCheck([self] { return relaunchingCheck(self); });
        else
            app.setInstallLocationCheck([] { return skippedCheck(); });
        app.start();
        settleEvents();
        EXPECT_EQ(app.startUpRuns(), 1);
        EXPECT_EQ(quit.count(), relaunched ? 1 : 0);
        EXPECT_EQ(fixture.model().isMonitoring(), !relaunched);
        fixture.model().stopMonitoring();
        app.mainWindow()->hide();
    }
}

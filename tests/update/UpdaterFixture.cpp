/*
 * Sets up an updater that runs entirely against local things: a loopback feed server, a key pair
 * of its own and a temporary folder for image and settings. A test usually calls makeAppImage and
 * offer, then makeUpdater, which copies the fixture's public fields into the options; changes to
 * the timing fields after that have no effect. Unless real starts are asked for, process starts
 * end up in started instead of being run.
 */
#include "UpdaterFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <stdexcept>

// A shell script stands for the image, so running the file shows which version is installed.
QByteArray UpdaterFixture::standIn(const QString& version)
{
    return "#!/bin/sh\necho " + version.toUtf8() + "\n";
}

UpdaterFixture::UpdaterFixture()
{
    if (!server.listen())
        throw std::runtime_error("the feed server cannot listen");
    feedUrl = server.url(QStringLiteral("/feed.json"));
}

AppImageRun UpdaterFixture::makeAppImage()
{
    QFile image(imagePath());
    image.open(QIODevice::WriteOnly);
    image.write(standIn(QStringLiteral("1.0.0")));
    image.close();
    // The execute bits let runScript start the file directly.
    image.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther);
    QDir(folder.path()).mkpath(QStringLiteral("mount/usr/bin"));
    QFile executable(folder.filePath(QStringLiteral("mount/usr/bin/tarnel")));
    executable.open(QIODevice::WriteOnly);
    executable.close();

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("APPIMAGE"), imagePath());
    environment.insert(QStringLiteral("APPDIR"), folder.filePath(QStringLiteral("mount")));
    // Uses the real detection, so the run has the same resolved paths the updater would see.
    const std::optional<AppImageRun> run = detectAppImageRun(environment, executable.fileName());
    if (!run)
        throw std::runtime_error("the stand-in is not detected as an AppImage");
    return *run;
}

void UpdaterFixture::offer(const QString& version, const QString& build, const QByteArray& appImage)
{
    const QUrl url = server.url(QStringLiteral("/Tarnel.AppImage"));
    // The signed size and hash come from the same bytes served below. A test of a damaged download
    // has to replace the served image afterwards.
    server.serve(QStringLiteral("/feed.json"), { 200, signer.envelope(FeedSigner::release(version, build, url, appImage)) });
    server.serve(QStringLiteral("/Tarnel.AppImage"), { 200, appImage });
}

std::unique_ptr<Updater> UpdaterFixture::makeUpdater(std::optional<AppImageRun> appImage, const QString& version, const QString& build)
{
    Updater::Options options;
    options.source = { feedUrl, signer.publicKey() };
    // version and build have to parse, as the optional is read unchecked.
    options.runningVersion = *UpdateVersion::parse(version, build);
    options.appImage = std::move(appImage);
    options.arguments = { QStringLiteral("--minimized"), QStringLiteral("a b") };
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), folder.path());
    if (options.appImage) {
        environment.insert(QStringLiteral("APPIMAGE"), options.appImage->imagePath);
        environment.insert(QStringLiteral("APPDIR"), options.appImage->mountPath);
    }
    // Inserted last, so a test can override the values set above.
    environment.insert(extraEnvironment);
    options.environment = environment;
    // The recording starter keeps a pointer to the fixture, which must outlive the updater. A
    // start is recorded even when it is told to fail.
    options.starter = realStarts ? relaunch::detachedStarter() : [this](const ProcessStart& start, QString* error) {
        started.push_back(start);
        if (!startSucceeds && error)
            *error = QStringLiteral("No such file or directory");
        return startSucceeds;
    };
    options.stallTimeout = stallTimeout;
    options.downloadDeadlineFloor = downloadDeadlineFloor;
    options.downloadMinimumBytesPerSecond = downloadMinimumBytesPerSecond;
    options.firstCheckDelay = firstCheckDelay;
    auto settings = std::make_unique<QSettings>(folder.filePath(settingsFile), QSettings::IniFormat);
    return std::make_unique<Updater>(std::move(options), std::move(settings));
}

QString UpdaterFixture::runScript(const QString& path)
{
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList UpdaterFixture::folderEntries() const
{
    QStringList entries = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeAll(QStringLiteral("mount"));
    // Only the current settings name is left out; files under earlier names would be listed.
    entries.removeAll(settingsFile);
    return entries;
}

#pragma once

// The updater against the local feed server, with a key made for the test,
// settings in a temporary file and a process starter that records what it
// would start. A stand-in AppImage (a script printing its version) lies in
// the fixture's folder with a fake mount beside it.

#include "FeedSigner.h"
#include "support/FeedServer.h"
#include "update/Updater.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

class UpdaterFixture {
public:
    static QByteArray standIn(const QString& version);

    UpdaterFixture();

    // The stand-in AppImage "<folder>/Tarnel.AppImage" printing "1.0.0",
    // mounted at "<folder>/mount"; returns its run as the updater sees it.
    AppImageRun makeAppImage();
    QString imagePath() const { return folder.filePath(QStringLiteral("Tarnel.AppImage")); }

    // Serves a feed offering version/build whose AppImage is appImage at
    // "/Tarnel.AppImage".
    void offer(const QString& version, const QString& build, const QByteArray& appImage);

    std::unique_ptr<Updater> makeUpdater(std::optional<AppImageRun> appImage, const QString& version = QStringLiteral("1.0.0"),
        const QString& build = QStringLiteral("1"));

    // What "sh <file>" prints.
    static QString runScript(const QString& path);
    // Names in the fixture folder, the mount excluded.
    QStringList folderEntries() const;

    QTemporaryDir folder;
    FeedServer server;
    FeedSigner signer;
    std::vector<ProcessStart> started;
    bool startSucceeds = true;
    // Starts for real (detached) instead of recording.
    bool realStarts = false;
    // Added to the updater's environment.
    QProcessEnvironment extraEnvironment;
    std::chrono::milliseconds stallTimeout { 30000 };
    std::chrono::milliseconds downloadDeadlineFloor { 300000 };
    qint64 downloadMinimumBytesPerSecond = 64 * 1024;
    std::chrono::milliseconds firstCheckDelay { 60000 };
    QUrl feedUrl;
    // Qt caches a settings file per process: a fresh name is a fresh start.
    QString settingsFile = QStringLiteral("settings.ini");
};

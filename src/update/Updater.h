#pragma once

// The software updater: checks the signed feed, tells the user of a newer
// release, and when running from an AppImage in a folder we may write,
// installs it in place and starts it on request.
//
// The facilities the views rely on:
//   checkForUpdates()                a user-initiated check; the result comes
//                                    as checkFinished and the shell shows it
//   canCheckForUpdates               false while a check, download or
//                                    installation runs (changes signalled)
//   automaticallyChecksForUpdates    QSettings "Updates/automaticChecks"
//   automaticallyDownloadsUpdates    QSettings "Updates/automaticDownloads"
//   lastUpdateCheckDate              QSettings "Updates/lastCheck" (signalled)
//
// Automatic checks run firstCheckDelay after startAutomaticChecks(), then
// every checkInterval, while they are switched on; a find is announced
// through checkFinished (not user-initiated). With automatic downloads on,
// an AppImage installs it at once and announces installFinished.
//
// Nothing is trusted that the project's key did not sign: a feed with a bad
// signature is refused before any field is read, only a release newer than
// this build and than any update installed during this run is offered or
// installed (so a replayed old feed installs nothing), and the AppImage is
// written privately beside the old one and takes its place only after its
// signed size and SHA-256 match (StagedReplacement.h). A download that
// stalls or outlasts its deadline ends, and partial downloads that an
// earlier run left behind (a crash, a kill) are removed when we start.

#include "update/AppImageRun.h"
#include "update/Relaunch.h"
#include "update/UpdateFeed.h"
#include "update/UpdateResults.h"
#include "update/UpdateVersion.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class BoundedFetch;
class QNetworkAccessManager;
class QSettings;
class StagedReplacement;

class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static constexpr char automaticChecksKey[] = "Updates/automaticChecks";
    static constexpr char automaticDownloadsKey[] = "Updates/automaticDownloads";
    static constexpr char lastCheckKey[] = "Updates/lastCheck";
    static constexpr char feedUrlKey[] = "Updates/feedURL";

    // Where updates come from.
    struct Source {
        QUrl feedUrl;
        QByteArray publicKey; // 32 raw bytes
    };

    struct Options {
        Source source;
        UpdateVersion runningVersion;
        // Present when running from an AppImage.
        std::optional<AppImageRun> appImage;
        // For the relaunched update, without the program.
        QStringList arguments;
        QProcessEnvironment environment;
        ProcessStarter starter;
        std::chrono::milliseconds firstCheckDelay { std::chrono::seconds(60) };
        std::chrono::milliseconds checkInterval { std::chrono::hours(24) };
        std::chrono::milliseconds stallTimeout { std::chrono::seconds(30) };
        std::chrono::milliseconds feedDeadline { std::chrono::seconds(60) };
        // The AppImage download may take its signed size at this rate, and
        // never less than the floor (update_download::deadline).
        std::chrono::milliseconds downloadDeadlineFloor { std::chrono::minutes(5) };
        qint64 downloadMinimumBytesPerSecond = 64 * 1024;
    };

    // The source of a run with these arguments: none in test mode
    // ("--uitesting"), without a feed address (the built one, or
    // feedUrlSetting when it is set) or without a valid built key (base64 of
    // 32 bytes; never taken from the settings).
    static std::optional<Source> sourceFor(const QStringList& arguments, const QString& builtFeedUrl,
        const QString& builtPublicKey, const QString& feedUrlSetting);

    // The updater of this process (its arguments, environment, AppImage and
    // the build's feed, key and version), or none (see sourceFor).
    static std::unique_ptr<Updater> create(QObject* parent = nullptr);

    Updater(Options options, std::unique_ptr<QSettings> settings, QObject* parent = nullptr);
    ~Updater() override;

    bool canCheckForUpdates() const { return !m_busy; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);
    std::optional<QDateTime> lastUpdateCheckDate() const;

    QUrl feedUrl() const { return m_options.source.feedUrl; }
    const UpdateVersion& runningVersion() const { return m_options.runningVersion; }
    // True when an update can replace the running AppImage.
    bool installsInPlace() const;
    // The update installed in place during this run, if any.
    const std::optional<UpdateVersion>& installedVersion() const { return m_installed; }

    // Starts the automatic schedule.
    void startAutomaticChecks();

    // One check; announces checkFinished and returns the same result.
    QCoro::Task<UpdateCheckResult> check(bool userInitiated);
    // Installs the newer release of the last check over the AppImage;
    // announces installFinished and returns the same result.
    QCoro::Task<UpdateInstallResult> install();
    // Opens the download page of the last check's offer in the browser.
    bool openDownloadPage(QString* error);
    // Starts the installed update in our place with the lock hand-over;
    // announces relaunched (the shell then quits) once it runs.
    bool relaunch(QString* error);

public Q_SLOTS:
    void checkForUpdates();
    void installUpdate();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void lastUpdateCheckDateChanged(const QDateTime& date);
    void checkFinished(const UpdateCheckResult& result);
    void installFinished(const UpdateInstallResult& result);
    void relaunched();

private:
    QCoro::Task<> automaticCheck();
    void setBusy(bool busy);
    // The newest of this build and what was installed during this run.
    const UpdateVersion& floorVersion() const;

    Options m_options;
    std::unique_ptr<QSettings> m_settings;
    QNetworkAccessManager* m_network;
    QTimer m_schedule;
    bool m_busy = false;
    std::optional<UpdateOffer> m_lastOffer;
    std::optional<UpdateVersion> m_installed;
    QPointer<BoundedFetch> m_fetch;
    // The download being written, while install() runs: removed when we go
    // away, as the coroutine may not be resumed again after quitting.
    StagedReplacement* m_staged = nullptr;
    // Cleared when this object goes; coroutines resumed later look at it
    // before they touch the object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

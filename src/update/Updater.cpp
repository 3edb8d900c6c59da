/*
 * Runs the update cycle as coroutines: check() fetches and verifies the feed and keeps the offer
 * in m_lastOffer, install() downloads that offer and replaces the AppImage, and relaunch() starts
 * the result. m_busy lets one check or installation run at a time, and floorVersion() decides what
 * counts as newer. Because the object can go away while a coroutine waits, each coroutine holds a
 * copy of m_alive and looks at it after waiting, before it touches a member. An UpdateError ends
 * up as the reason in the result.
 */
#include "update/Updater.h"

#include "files/PrivateFiles.h"
#include "update/BoundedFetch.h"
#include "update/BuildInfo.h"
#include "update/DownloadDeadline.h"
#include "update/Ed25519.h"
#include "update/StagedReplacement.h"
#include "update/UpdateError.h"
#include "update/UpdateUrls.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSettings>

std::optional<Updater::Source> Updater::sourceFor(const QStringList& arguments, const QString& builtFeedUrl,
    const QString& builtPublicKey, const QString& feedUrlSetting)
{
    if (arguments.contains(QStringLiteral("--uitesting")))
        return std::nullopt;
    // Strict parsing leaves a malformed address invalid instead of repairing it, and
    // isPermittedUpdateUrl then refuses it.
    const QUrl feedUrl(feedUrlSetting.isEmpty() ? builtFeedUrl : feedUrlSetting, QUrl::StrictMode);
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        builtPublicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (feedUrl.isEmpty() || !isPermittedUpdateUrl(feedUrl) || !key || key.decoded.size() != ed25519::publicKeySize)
        return std::nullopt;
    return Source { feedUrl, key.decoded };
}

std::unique_ptr<Updater> Updater::create(QObject* parent)
{
    auto settings = std::make_unique<QSettings>();
    // Every QSettings of the program shares this file; made private (with its
    // folder) before anything is written: QSettings then keeps its mode.
    private_files::makeFile(settings->fileName());
    const std::optional<Source> source = sourceFor(QCoreApplication::arguments(), build_info::updateFeedUrl(),
        build_info::updatePublicKey(), settings->value(QLatin1String(feedUrlKey)).toString());
    // Without a parsable running version there is nothing to compare an offer with, so no updater
    // is made.
    const std::optional<UpdateVersion> running = UpdateVersion::parse(build_info::version(), build_info::buildNumber());
    if (!source || !running)
        return nullptr;
    Options options;
    options.source = *source;
    options.runningVersion = *running;
    options.appImage = currentAppImageRun();
    options.arguments = QCoreApplication::arguments().mid(1);
    options.environment = QProcessEnvironment::systemEnvironment();
    options.starter = relaunch::detachedStarter();
    return std::make_unique<Updater>(std::move(options), std::move(settings), parent);
}

Updater::Updater(Options options, std::unique_ptr<QSettings> settings, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_settings(std::move(settings))
    , m_network(new QNetworkAccessManager(this))
{
    m_schedule.setSingleShot(false);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        // The timer starts with the short first delay, and its first tick switches it to the
        // regular interval. It keeps ticking while automatic checks are off, so switching them on
        // takes effect at the next tick. A tick that meets a running check or installation is
        // skipped, not queued.
        m_schedule.setInterval(m_options.checkInterval);
        if (automaticallyChecksForUpdates() && !m_busy)
            automaticCheck();
    });
    // No download runs yet in this process: any partial one is left over.
    if (installsInPlace())
        StagedReplacement::removeStale(m_options.appImage->imagePath);
}

// The flag is cleared first, so a coroutine that resumes during or after the cancellation below
// finds it down and leaves the members alone.
Updater::~Updater()
{
    *m_alive = false;
    // A fetch in flight ends; its coroutine resumes from the event loop,
    // which may not run again when we quit, so a partial download goes now.
    if (m_staged)
        m_staged->discard();
    if (m_fetch)
        m_fetch->cancel(QStringLiteral("Tarnel is quitting."));
}

bool Updater::automaticallyChecksForUpdates() const
{
    return m_settings->value(QLatin1String(automaticChecksKey), true).toBool();
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    m_settings->setValue(QLatin1String(automaticChecksKey), on);
}

bool Updater::automaticallyDownloadsUpdates() const
{
    return m_settings->value(QLatin1String(automaticDownloadsKey), false).toBool();
}

void Updater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_settings->setValue(QLatin1String(automaticDownloadsKey), on);
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const
{
    const QDateTime date = m_settings->value(QLatin1String(lastCheckKey)).toDateTime();
    // A missing or unreadable setting converts to an invalid date, reported as no check yet.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool Updater::installsInPlace() const
{
    return m_options.appImage && m_options.appImage->folderWritable;
}

// An installed update does not change the running process. With 1.4.2 running and 1.5.0 installed,
// the floor is 1.5.0, so a feed still naming 1.5.0 is not installed twice.
const UpdateVersion& Updater::floorVersion() const
{
    return m_installed && *m_installed > m_options.runningVersion ? *m_installed : m_options.runningVersion;
}

void Updater::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT canCheckForUpdatesChanged(!busy);
}

void Updater::startAutomaticChecks()
{
    m_schedule.start(m_options.firstCheckDelay);
}

void Updater::checkForUpdates()
{
    check(true);
}

void Updater::installUpdate()
{
    install();
}

QCoro::Task<> Updater::automaticCheck()
{
    // The copy lives in the coroutine's frame and stays readable after the updater is destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    const UpdateCheckResult result = co_await check(false);
    if (!*alive)
        co_return;
    if (result.kind == UpdateCheckResult::Kind::available && result.installsInPlace && automaticallyDownloadsUpdates())
        co_await install();
}

QCoro::Task<UpdateCheckResult> Updater::check(bool userInitiated)
{
    UpdateCheckResult result;
    result.userInitiated = userInitiated;
    // A call refused here emits no checkFinished and leaves m_busy to the operation that holds it.
    if (m_busy) {
        result.reason = QStringLiteral("An update check or installation is already running.");
        co_return result;
    }
    setBusy(true);
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<UpdateOffer> offer;
    try {
        QByteArray document;
        // The callback appends to document by reference, so document is declared first and
        // outlives the fetch.
        BoundedFetch fetch(*m_network, m_options.source.feedUrl,
            { update_feed::maxDocumentBytes, m_options.stallTimeout, m_options.feedDeadline },
            [&document](QByteArrayView chunk) { document.append(chunk); });
        // The QPointer clears itself when this local fetch is destroyed, so the destructor cannot
        // cancel one that has ended.
        m_fetch = &fetch;
        co_await fetch.run();
        if (!*alive)
            co_return result;
        offer = update_feed::read(document, m_options.source.publicKey);
    } catch (const UpdateError& error) {
        result.reason = error.reason();
    }
    // An UpdateError skips the test inside the try block, so the flag is looked at again for that
    // path.
    if (!*alive)
        co_return result;

    // Only a verified document moves the last-check date and replaces m_lastOffer. After a failure
    // both keep their earlier values and kind stays at its default, failed.
    if (offer) {
        m_settings->setValue(QLatin1String(lastCheckKey), QDateTime::currentDateTimeUtc());
        Q_EMIT lastUpdateCheckDateChanged(*lastUpdateCheckDate());
        result.offer = offer;
        result.installsInPlace = installsInPlace();
        result.kind = offer->release > floorVersion() ? UpdateCheckResult::Kind::available : UpdateCheckResult::Kind::upToDate;
        m_lastOffer = offer;
    }
    // Cleared before the signal, so a slot connected to checkFinished can call install() directly
    // without being refused as busy.
    setBusy(false);
    Q_EMIT checkFinished(result);
    co_return result;
}

QCoro::Task<UpdateInstallResult> Updater::install()
{
    UpdateInstallResult result;
    result.offer = m_lastOffer;
    if (m_busy) {
        result.reason = QStringLiteral("An update check or installation is already running.");
        co_return result;
    }
    if (!installsInPlace()) {
        result.reason = QStringLiteral("Tarnel is not running from an AppImage in a folder it can write to.");
        co_return result;
    }
    // Only a verified release newer than what we run and what we installed.
    if (!m_lastOffer || !(m_lastOffer->release > floorVersion())) {
        result.reason = QStringLiteral("There is no newer release to install.");
        co_return result;
    }
    setBusy(true);
    const std::shared_ptr<bool> alive = m_alive;
    // A copy in the coroutine's frame serves the whole download, independent of the member.
    const UpdateOffer offer = *m_lastOffer;
    try {
        StagedReplacement staged(m_options.appImage->imagePath);
        m_staged = &staged;
        // Declared after staged, so it is destroyed first: m_staged is null before the object it
        // points to goes. The flag is tested because the guard may run after the updater is gone.
        const auto forgetStaged = qScopeGuard([this, alive] {
            if (*alive)
                m_staged = nullptr;
        });
        // The signed size is also the byte limit of the fetch. At the default rate, 73400320 bytes
        // / 65536 per second allow 1120 seconds; below 19660800 bytes the five-minute floor is the
        // longer time.
        const FetchLimits limits { offer.appImageSize, m_options.stallTimeout,
            update_download::deadline(offer.appImageSize, m_options.downloadDeadlineFloor,
                m_options.downloadMinimumBytesPerSecond) };
        BoundedFetch fetch(*m_network, offer.appImageUrl, limits,
            [&staged](QByteArrayView chunk) { staged.write(chunk); });
        m_fetch = &fetch;
        co_await fetch.run();
        if (!*alive)
            co_return result;
        staged.commit(offer.appImageSize, offer.appImageSha256);
        // Reached only when commit returned without throwing, so a refused file leaves installed
        // false and the reason set.
        result.installed = true;
    } catch (const UpdateError& error) {
        result.reason = error.reason();
    }
    if (!*alive)
        co_return result;
    // Recording the release raises floorVersion() and is what lets relaunch() proceed.
    if (result.installed)
        m_installed = offer.release;
    setBusy(false);
    Q_EMIT installFinished(result);
    co_return result;
}

bool Updater::openDownloadPage(QString* error)
{
    if (!m_lastOffer) {
        if (error)
            *error = QStringLiteral("No update has been found yet.");
        return false;
    }
    // The address travels as one fully percent-encoded argument in a list, so spaces or non-ASCII
    // characters in it cannot split it.
    return m_options.starter({ QStringLiteral("xdg-open"), { m_lastOffer->downloadPage.toString(QUrl::FullyEncoded) },
                                 m_options.environment },
        error);
}

bool Updater::relaunch(QString* error)
{
    if (!m_installed || !m_options.appImage) {
        if (error)
            *error = QStringLiteral("No update has been installed.");
        return false;
    }
    // A name before :: is looked up among namespaces and types only, so this reaches the namespace
    // despite the member function of the same name.
    if (!relaunch::start(m_options.starter, m_options.appImage->imagePath, m_options.arguments, m_options.environment,
            m_options.appImage->mountPath, error))
        return false;
    Q_EMIT relaunched();
    return true;
}

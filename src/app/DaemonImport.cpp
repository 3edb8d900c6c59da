// One import pass of a server's collector daemon into the history store:
// retained averages, raw samples page by page, deployment records, status.
//
// Each raw page (at most 2,000 seconds) is stored and flushed before the next
// one is read, so a long first import makes progress that survives a failure,
// and the next pass resumes at the newest stored daemon sample. Samples older
// than the store's full-detail window are folded into its levels instead of
// stored raw; its receipts fold each second once, however often it comes.
// Every write goes through the store, which drops the writes of a server
// removed meanwhile.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "model/TerminalText.h"
#include "model/WholeNumber.h"
#include "ssh/CommandErrorText.h"
#include "store/StatsStore.h"

#include <QCoroFuture>

#include <cstdio>
#include <limits>

namespace {

bool acceptsRetentionPolicy(const DalvernStatus& status)
{
    if (status.kind != DalvernStatus::Kind::installed)
        return false;
    const std::optional<qint64> version = numbers::wholeNumber(status.version);
    return version && *version > 7;
}

qint64 unixSeconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000;
}

constexpr qint64 sampleLookupMargin = 60;
constexpr qint64 deploymentLookupMargin = 60;
constexpr qint64 deploymentMatchWindow = 30;

} // namespace

bool AppViewModel::beginDaemonImport(const QUuid& serverId, bool fullResync)
{
    if (!findServer(serverId) || m_serverRemovalInProgress == serverId)
        return false;
    if (!fullResync && m_daemonImportInFlight.contains(serverId))
        return false;
    m_daemonImportInFlight.insert(serverId);
    Q_EMIT daemonImportInFlightChanged();
    return true;
}

void AppViewModel::postDaemonImportRelease(const QUuid& serverId)
{
    // A job of its own: the release may land after the pass has returned.
    QMetaObject::invokeMethod(
        this,
        [this, serverId] {
            if (!isGone())
                removeFromIdSet(serverId, m_daemonImportInFlight, &AppViewModel::daemonImportInFlightChanged);
        },
        Qt::QueuedConnection);
}

namespace {

// Posts the release however the pass ends.
struct ImportRelease {
    QPointer<AppViewModel> model;
    QUuid serverId;
    void (*release)(AppViewModel&, const QUuid&);
    ~ImportRelease()
    {
        if (model)
            release(*model, serverId);
    }
};

} // namespace

QCoro::Task<DaemonImportOutcome> AppViewModel::importDaemonData(Server server, bool fullResync, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    DaemonImportOutcome outcome;
    const QUuid id = server.id;
    const QString name = server.name;
    if (isGone() || !m_store || !beginDaemonImport(id, fullResync)) {
        printLine(QStringLiteral("Dalvern: skip ") + name + QStringLiteral(" (import already in flight)"));
        outcome.result = DaemonImportOutcome::Result::skipped;
        outcome.failure = m_store ? QStringLiteral("An import of this server is already running.")
                                  : QStringLiteral("History is not kept in this mode.");
        co_return outcome;
    }
    const ImportRelease release { self, id,
        [](AppViewModel& model, const QUuid& serverId) { model.postDaemonImportRelease(serverId); } };
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;

    const DalvernStatus status = co_await dalvern->detectStatus(server);
    if (!self || isGone())
        co_return outcome;
    if (acceptsRetentionPolicy(status)) {
        co_await importRetainedHistory(server, token, &outcome);
        if (!self || isGone())
            co_return outcome;
    }

    std::optional<QDateTime> since;
    if (!fullResync) {
        try {
            QFuture<std::optional<QDateTime>> newest = store->pool().readAsync(
                [id](SqliteConnection& db) { return StatsStore::latestDaemonSampleDate(id, db); });
            since = co_await newest;
        } catch (const std::exception&) {
            since.reset();
        }
        if (!self || isGone())
            co_return outcome;
    }
    printLine(QStringLiteral("Dalvern: fetching data for ") + name + QStringLiteral(" (since: ")
        + (since ? QString::number(unixSeconds(*since)) : QStringLiteral("all time")) + QStringLiteral(")"));

    std::optional<QDateTime> pageSince = since;
    for (int pageNumber = 0;; ++pageNumber) {
        HistoryPage page;
        std::optional<QString> failure;
        try {
            page = co_await dalvern->fetchHistoryPage(server, pageSince, DalvernService::historyPageRows);
        } catch (const std::exception& error) {
            failure = commandErrorDescription(error);
        }
        if (!self || isGone())
            co_return outcome;
        if (failure) {
            printLine(QStringLiteral("Dalvern import FAILED for ") + name + QStringLiteral(": ") + *failure);
            outcome.result = DaemonImportOutcome::Result::failed;
            outcome.failure = failure;
            if (outcome.importedSamples > 0)
                co_await loadHistory(id);
            co_return outcome;
        }
        // A server removed meanwhile keeps nothing of this pass.
        if (!findServer(id))
            co_return outcome;
        if (page.samples.isEmpty() && pageNumber == 0) {
            printLine(QStringLiteral("Dalvern: no data returned from daemon for ") + name);
            outcome.result = DaemonImportOutcome::Result::noData;
            co_return outcome;
        }

        if (!page.samples.isEmpty()) {
            const qsizetype fetched = page.samples.size();
            outcome.fetchedSamples += fetched;
            printLine(QStringLiteral("Dalvern: fetched %1 rows for ").arg(fetched) + name
                + QStringLiteral(", saving to DB..."));
            QSet<qint64> stored;
            const QDateTime from = page.samples.first().timestamp.addSecs(-sampleLookupMargin);
            const QDateTime to = page.samples.last().timestamp.addSecs(sampleLookupMargin);
            try {
                QFuture<QSet<qint64>> lookup = store->snapshotTimestamps(id, from, to);
                stored = co_await lookup;
            } catch (const std::exception&) {
                stored.clear();
            }
            if (!self || isGone())
                co_return outcome;
            QList<ServerStats> fresh;
            for (const ServerStats& sample : std::as_const(page.samples)) {
                if (!stored.contains(unixSeconds(sample.timestamp)))
                    fresh.append(sample);
            }
            if (!fresh.isEmpty())
                store->recordSamples(fresh);
            printLine(QStringLiteral("Dalvern: imported %1/%2 data points for ").arg(fresh.size()).arg(fetched) + name);
            if (!fresh.isEmpty()) {
                // Written before the next page is read.
                QFuture<void> flushed = store->flushAsync();
                co_await flushed;
                if (!self || isGone())
                    co_return outcome;
                outcome.importedSamples += fresh.size();
            }
        }

        // A short page is the last; so is a page that cannot move on.
        if (page.rows < DalvernService::historyPageRows || !page.lastSecond
            || *page.lastSecond == std::numeric_limits<qint64>::max() || token.isCancelled() || !findServer(id))
            break;
        pageSince = QDateTime::fromSecsSinceEpoch(*page.lastSecond + 1, Qt::UTC);
    }
    // A server removed meanwhile needs nothing more.
    if (!findServer(id))
        co_return outcome;
    if (outcome.importedSamples > 0) {
        co_await loadHistory(id);
        if (!self || isGone())
            co_return outcome;
    }

    std::optional<QString> deploymentFailure;
    QList<DeploymentEvent> events;
    try {
        events = co_await dalvern->fetchDeployments(server, since);
    } catch (const std::exception& error) {
        deploymentFailure = commandErrorDescription(error);
    }
    if (!self || isGone())
        co_return outcome;
    if (deploymentFailure) {
        printLine(QStringLiteral("Dalvern deployment import skipped for ") + name + QStringLiteral(": ")
            + *deploymentFailure);
    } else if (!events.isEmpty()) {
        outcome.fetchedDeployments = events.size();
        const QList<DeploymentEvent> fresh = co_await filterNewDeploymentEvents(id, events);
        if (!self || isGone())
            co_return outcome;
        if (!fresh.isEmpty()) {
            try {
                QFuture<void> saved = store->saveDeployments(fresh);
                co_await saved;
            } catch (const std::exception&) {
                // The line below still reports what was new.
            }
            if (!self || isGone())
                co_return outcome;
            outcome.importedDeployments = fresh.size();
            printLine(QStringLiteral("Dalvern: imported %1/%2 deployment events for ").arg(fresh.size()).arg(events.size())
                + name);
            if (m_deploymentEvents.contains(id)) {
                co_await loadDeploymentEvents(server);
                if (!self || isGone())
                    co_return outcome;
            }
        }
    }

    const DalvernStatus refreshed = co_await dalvern->detectStatus(server);
    if (!self || isGone())
        co_return outcome;
    if (findServer(id)) {
        m_daemonStatus.insert(id, refreshed);
        Q_EMIT daemonStatusChanged();
    }
    co_return outcome;
}

QCoro::Task<> AppViewModel::importRetainedHistory(Server server, CancelToken token, DaemonImportOutcome* outcome)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;
    Clock* clock = m_clock;
    const RetentionPolicy policy = m_settings.historySetting.policy;
    const qint64 revision = m_settings.historyPolicyRevision;
    qint64 skipped = 0;
    std::optional<QString> failure;
    try {
        co_await dalvern->pushRetentionPolicy(policy, revision, server);
        for (int page = 0; page < retainedPagesPerPass; ++page) {
            if (!self || isGone() || token.isCancelled())
                throw DalvernError::cancelled();
            QFuture<std::optional<RetainedSyncCursor>> stored = store->pool().readAsync(
                [id](SqliteConnection& db) { return StatsStore::loadSyncCursor(db, id); });
            const std::optional<RetainedSyncCursor> cursor = co_await stored;
            std::optional<QString> generation;
            qint64 changeId = 0;
            qint64 seriesId = 0;
            if (cursor) {
                generation = cursor->generation;
                changeId = cursor->revision;
                seriesId = cursor->series;
            }
            const RetainedHistoryPage received = co_await dalvern->fetchRetainedHistoryPage(server, generation,
                changeId, seriesId, DalvernService::retainedPageLimit);
            if (!self || isGone())
                throw DalvernError::cancelled();
            const QDateTime now = clock->wallNow();
            QFuture<void> imported = store->importRetainedMetrics(received.page, id, now);
            co_await imported;
            skipped += received.skipped;
            outcome->importedRetainedRecords += received.page.metrics.size();
            if (received.lines() < DalvernService::retainedPageLimit)
                break;
        }
    } catch (const std::exception& error) {
        failure = errorDebugText(error);
    }
    if (!self || isGone())
        co_return;
    outcome->skippedRetainedRecords = skipped;
    if (skipped > 0) {
        printLine(QStringLiteral("Dalvern: retained history sync for ") + server.name
            + QStringLiteral(": skipped %1 invalid records").arg(skipped));
    }
    if (failure) {
        printLine(QStringLiteral("Dalvern: retained history sync for ") + server.name + QStringLiteral(": ") + *failure);
        outcome->retainedFailure = failure;
        co_return;
    }
    co_await loadHistory(id);
}

QCoro::Task<QList<DeploymentEvent>> AppViewModel::filterNewDeploymentEvents(QUuid serverId, QList<DeploymentEvent> events)
{
    if (events.isEmpty() || !m_store)
        co_return events;
    QPointer<AppViewModel> self(this);
    QDateTime earliest = events.first().timestamp;
    QDateTime latest = earliest;
    for (const DeploymentEvent& event : std::as_const(events)) {
        earliest = std::min(earliest, event.timestamp);
        latest = std::max(latest, event.timestamp);
    }
    QSet<StatsStore::DeploymentKey> keys;
    const QDateTime from = earliest.addSecs(-deploymentLookupMargin);
    const QDateTime to = latest.addSecs(deploymentLookupMargin);
    try {
        QFuture<QSet<StatsStore::DeploymentKey>> lookup = m_store->deploymentKeys(serverId, from, to);
        keys = co_await lookup;
    } catch (const std::exception&) {
        keys.clear();
    }
    if (!self || isGone() || keys.isEmpty())
        co_return events;
    QList<DeploymentEvent> fresh;
    for (const DeploymentEvent& event : std::as_const(events)) {
        const qint64 second = unixSeconds(event.timestamp);
        bool stored = false;
        for (qint64 offset = -deploymentMatchWindow; offset <= deploymentMatchWindow && !stored; ++offset)
            stored = keys.contains(StatsStore::DeploymentKey { second + offset, event.imageRepo });
        if (!stored)
            fresh.append(event);
    }
    co_return fresh;
}

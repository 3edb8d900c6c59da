// The deployment step of a daemon import pass. The daemon's deployment
// records are read with a cursor of their own (the second the next read
// starts at, kept in the store with each page), in pages like the samples,
// so a pass that fails anywhere loses none of them: the next pass reads again
// from the cursor. A failed read is the outcome's deploymentFailure.
//
// A deployment that the live poll stored already is not stored again: the
// same repository and target tags within the larger of the two sampling
// intervals (the daemon's and the server's poll) is the same deployment.

#include "app/AppViewModel.h"
#include "app/PrintLine.h"

#include "model/TerminalText.h"
#include "ssh/CommandErrorText.h"
#include "store/StatsStore.h"

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

qint64 unixSeconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000;
}

QStringList sortedTags(QStringList tags)
{
    tags.sort();
    return tags;
}

bool sameDeployment(const DeploymentEvent& a, const DeploymentEvent& b, qint64 window)
{
    return a.imageRepo == b.imageRepo && std::abs(unixSeconds(a.timestamp) - unixSeconds(b.timestamp)) <= window
        && sortedTags(a.tagsTo) == sortedTags(b.tagsTo);
}

// The larger of the daemon's sampling interval and the server's poll interval.
qint64 deploymentMatchWindow(const DalvernService::Config& config, const Server& server)
{
    const double poll = std::isfinite(server.pollingInterval) ? std::ceil(server.pollingInterval) : 0;
    const qint64 pollSeconds = poll > 0 && poll < 86400 ? qint64(poll) : 0;
    return std::max({ config.interval, pollSeconds, qint64(1) });
}

} // namespace

QCoro::Task<> AppViewModel::importDaemonDeployments(Server server, bool fullResync, CancelToken token,
    DaemonImportOutcome* outcome)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    const QString name = server.name;
    DalvernService* dalvern = m_dalvern;
    StatsStore* store = m_store;
    std::optional<qint64> cursor;
    std::optional<qint64> matchWindow;
    std::optional<QString> failure;
    qint64 fetched = 0;
    qint64 imported = 0;
    try {
        if (!fullResync) {
            QFuture<std::optional<qint64>> stored = store->daemonDeploymentCursor(id);
            cursor = co_await stored;
            if (!self || isGone())
                co_return;
        }
        for (int pageNumber = 0; pageNumber < deploymentPagesPerPass; ++pageNumber) {
            if (token.isCancelled() || !findServer(id))
                break;
            const int limit = DalvernService::deploymentPageRows;
            const std::optional<QDateTime> since
                = cursor ? std::optional(QDateTime::fromSecsSinceEpoch(*cursor, Qt::UTC)) : std::nullopt;
            DeploymentPage page = co_await dalvern->fetchDeploymentPage(server, since, limit, m_clock->wallNow());
            if (!self || isGone())
                co_return;
            if (page.futureRows > 0) {
                printLine(QStringLiteral("Dalvern: refused %1 deployment rows dated more than a day ahead for ")
                        .arg(page.futureRows)
                    + name);
            }
            if (!page.lastSecond)
                break; // nothing usable: the cursor stays
            fetched += page.events.size();
            if (!matchWindow) {
                DalvernService::Config config;
                try {
                    config = co_await dalvern->readConfig(server);
                } catch (const std::exception&) {
                    // The daemon's default interval.
                }
                if (!self || isGone())
                    co_return;
                matchWindow = deploymentMatchWindow(config, server);
            }
            const QList<DeploymentEvent> fresh = co_await filterNewDeploymentEvents(id, page.events, *matchWindow);
            if (!self || isGone())
                co_return;
            // A full page goes on at its last second (read again, then matched
            // as stored); one that cannot move on, after it.
            const bool full = page.rows >= limit;
            const qint64 next = full && (!cursor || *page.lastSecond > *cursor) ? *page.lastSecond : *page.lastSecond + 1;
            QFuture<void> saved = store->saveDaemonDeployments(id, fresh, next);
            co_await saved;
            if (!self || isGone())
                co_return;
            imported += fresh.size();
            cursor = next;
            if (!full)
                break;
        }
    } catch (const std::exception& error) {
        failure = commandErrorDescription(error);
    }
    if (!self || isGone())
        co_return;
    outcome->fetchedDeployments += fetched;
    outcome->importedDeployments += imported;
    if (failure) {
        printLine(QStringLiteral("Dalvern deployment import failed for ") + name + QStringLiteral(": ") + *failure);
        outcome->deploymentFailure = failure;
    }
    if (imported > 0) {
        printLine(QStringLiteral("Dalvern: imported %1/%2 deployment events for ").arg(imported).arg(fetched) + name);
        if (m_deploymentEvents.contains(id) && findServer(id))
            co_await loadDeploymentEvents(server);
    }
}

QCoro::Task<QList<DeploymentEvent>> AppViewModel::filterNewDeploymentEvents(QUuid serverId,
    QList<DeploymentEvent> events, qint64 matchWindow)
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
    QList<DeploymentEvent> stored;
    try {
        QFuture<QList<DeploymentEvent>> lookup
            = m_store->deploymentEvents(serverId, earliest.addSecs(-matchWindow), latest.addSecs(matchWindow));
        stored = co_await lookup;
    } catch (const std::exception&) {
        stored.clear();
    }
    if (!self || isGone() || stored.isEmpty())
        co_return events;
    QList<DeploymentEvent> fresh;
    for (const DeploymentEvent& event : std::as_const(events)) {
        const bool known = std::any_of(stored.cbegin(), stored.cend(),
            [&](const DeploymentEvent& other) { return sameDeployment(event, other, matchWindow); });
        if (!known)
            fresh.append(event);
    }
    co_return fresh;
}

// Chart history of the servers whose detail view is open, and the chart window.

#include "app/AppViewModel.h"

#include "model/TerminalText.h"
#include "store/StatsStore.h"

#include <QCoroFuture>

#include <algorithm>
#include <cstdio>

namespace {

bool byTimestamp(const ServerStats& a, const ServerStats& b)
{
    return a.timestamp < b.timestamp;
}

constexpr qint64 liveSnapSeconds = 5;

} // namespace

// No stored end means the window is live: it ends at the current time and moves on with each call.
AppViewModel::TimeWindow AppViewModel::chartTimeWindow() const
{
    const QDateTime end = m_chartWindowEnd.value_or(m_clock->wallNow());
    return { end.addSecs(-timeRangeSeconds(m_selectedTimeRange)), end };
}

void AppViewModel::panChartWindow(double seconds)
{
    const QDateTime base = m_chartWindowEnd.value_or(m_clock->wallNow());
    const QDateTime newEnd = base.addMSecs(qint64(seconds * 1000.0));
    // With the time at 12:00:00, a pan that ends at 11:59:56 or later goes back to live, while one
    // that ends at 11:59:54 stays fixed there.
    if (newEnd >= m_clock->wallNow().addSecs(-liveSnapSeconds))
        setChartWindowEnd(std::nullopt);
    else
        setChartWindowEnd(newEnd);
}

void AppViewModel::jumpChartWindowBack()
{
    const QDateTime base = m_chartWindowEnd.value_or(m_clock->wallNow());
    setChartWindowEnd(base.addSecs(-timeRangeSeconds(m_selectedTimeRange)));
}

void AppViewModel::jumpChartWindowForward()
{
    // Goes through the pan so that a jump reaching the present turns live instead of fixing an end
    // in the future.
    panChartWindow(double(timeRangeSeconds(m_selectedTimeRange)));
}

void AppViewModel::openServerHistory(const Server& server)
{
    if (const auto it = m_historyEvictionTimers.constFind(server.id); it != m_historyEvictionTimers.constEnd())
        it->cancel();
    // Reopening within the eviction delay must stop the pending removal, or the history would
    // vanish under the open view.
    m_historyEvictionTimers.remove(server.id);
    Q_EMIT historyEvictionTimersChanged();
    // The entry itself marks the history as open: loadHistory() and trimOpenHistory() do nothing
    // without one, so it has to exist before the load starts. Samples still held from an earlier
    // opening are kept.
    if (!m_statsHistory.contains(server.id)) {
        m_statsHistory.insert(server.id, {});
        bumpHistoryRevision(server.id);
        Q_EMIT statsHistoryChanged();
    }
    if (!m_deploymentEvents.contains(server.id)) {
        m_deploymentEvents.insert(server.id, {});
        Q_EMIT deploymentEventsChanged();
    }
    startLater([server](AppViewModel& model, CancelToken) { return model.loadHistoryAndMarkers(server); });
}

// Takes the server by value because the coroutine outlives the caller's argument. The model may be
// destroyed during a wait, hence the check before the second load.
QCoro::Task<> AppViewModel::loadHistoryAndMarkers(Server server)
{
    QPointer<AppViewModel> self(this);
    co_await loadHistory(server.id);
    if (!self || isGone())
        co_return;
    co_await loadDeploymentEvents(server);
}

QCoro::Task<> AppViewModel::loadHistory(QUuid serverId)
{
    if (!m_statsHistory.contains(serverId) || !m_historyQuery)
        co_return;
    QPointer<AppViewModel> self(this);
    // Taken once, before the wait: a live window moves on meanwhile, and the merge below must
    // split the samples at the same end the query used.
    const TimeWindow window = chartTimeWindow();
    // Loads may overlap (pans, jumps, a reload): only the newest one is applied.
    const quint64 generation = ++m_historyLoadGenerations[serverId];
    m_loadingHistory.insert(serverId);
    Q_EMIT loadingHistoryChanged();

    QList<ServerStats> loaded;
    bool failed = false;
    try {
        loaded = co_await m_historyQuery(serverId, window.start, window.end, historyMaxPoints);
    } catch (const std::exception& error) {
        failed = true;
        terminal::printLine(stdout, QStringLiteral("StatsStore loadHistory failed: ") + QString::fromUtf8(error.what()));
    }
    // An outdated load leaves the loading mark alone, since the newer load still needs it and
    // clears it when it ends.
    if (!self || isGone() || m_historyLoadGenerations.value(serverId) != generation)
        co_return;
    m_loadingHistory.remove(serverId);
    Q_EMIT loadingHistoryChanged();
    const auto it = m_statsHistory.find(serverId);
    // After a failed query the samples held so far stay. A missing entry means the history was
    // evicted during the load, and the result is dropped.
    if (failed || it == m_statsHistory.end())
        co_return;
    // Samples newer than the window (live polls during the load) stay.
    QList<ServerStats> merged;
    for (const ServerStats& sample : std::as_const(*it))
        if (sample.timestamp > window.end)
            merged.append(sample);
    merged.append(loaded);
    // The newer live samples were put in first, so the sort is what moves them behind the loaded
    // ones.
    std::stable_sort(merged.begin(), merged.end(), byTimestamp);
    *it = merged;
    bumpHistoryRevision(serverId);
    Q_EMIT statsHistoryChanged();
}

void AppViewModel::trimOpenHistory(const QUuid& serverId)
{
    const auto it = m_statsHistory.find(serverId);
    if (it == m_statsHistory.end())
        return;
    QList<ServerStats>& samples = *it;
    const TimeWindow window = chartTimeWindow();
    if (isChartWindowLive()) {
        // Samples that slid out of a live window are never shown again. An
        // averaged bucket that starts before the window but still reaches
        // into it is drawn, so it stays until its end has slid out.
        samples.removeIf([&](const ServerStats& s) {
            const qint64 span = s.retentionInterval > 0 ? s.retentionInterval : 0;
            // A 60-second bucket that starts 30 seconds before the window stays, and goes once it
            // starts 60 seconds before. The second condition keeps a raw sample, whose span is 0,
            // that lies exactly on the window's start.
            return s.timestamp.addSecs(span) <= window.start && s.timestamp < window.start;
        });
    }
    // The slack of a second budget avoids a reload or a cut for every new sample.
    if (samples.size() <= 2 * historyMaxPoints)
        return;
    if (isChartWindowLive()) {
        // Raw live samples outgrew the point budget: rebuild the window from
        // the store, which buckets it again.
        if (!m_loadingHistory.contains(serverId))
            startLater([serverId](AppViewModel& model, CancelToken) { return model.loadHistory(serverId); });
        // Nothing is cut here: the list stays as it is until the reload replaces it.
        return;
    }
    // A fixed window keeps at most one budget of the newer live samples.
    qsizetype newer = 0;
    for (const ServerStats& s : std::as_const(samples))
        if (s.timestamp > window.end)
            ++newer;
    // Were the budget 500, 620 newer samples would give 120 to erase. With fewer than the budget
    // this is negative and the loop does not run.
    qsizetype excess = newer - historyMaxPoints;
    for (auto sample = samples.begin(); excess > 0 && sample != samples.end();) {
        // Erases from the front of the list and steps over samples up to the window's end, which
        // do not count towards the excess.
        if (sample->timestamp > window.end) {
            sample = samples.erase(sample);
            --excess;
        } else {
            ++sample;
        }
    }
}

QCoro::Task<> AppViewModel::loadDeploymentEvents(Server server)
{
    if (!m_persistsData)
        co_return;
    QPointer<AppViewModel> self(this);
    const QDateTime now = m_clock->wallNow();
    // A retention setting of 7 days still loads 30 days of markers, and one of 1000 loads 730.
    const qint64 days = std::clamp<qint64>(m_settings.retainHistoryDays, 30, 730);
    QList<DeploymentEvent> events;
    try {
        // The range reaches a day past now, so events stamped by a clock that runs ahead are found
        // too.
        events = co_await m_store->deploymentEvents(server.id, now.addSecs(-days * 86400), now.addSecs(86400));
    } catch (const std::exception&) {
        // The markers shown so far stay when the store cannot be read.
        co_return;
    }
    if (!self || isGone() || !findServer(server.id))
        co_return;
    m_deploymentEvents.insert(server.id, events);
    Q_EMIT deploymentEventsChanged();
}

// Reads from the epoch on, not just the days loadDeploymentEvents() covers, and gives an empty
// list when the read fails. Only locals are used after the wait, so the model needs no check
// there.
QCoro::Task<QStringList> AppViewModel::deploymentRepositories(QUuid serverId)
{
    QList<DeploymentEvent> events;
    if (m_persistsData) {
        try {
            events = co_await m_store->deploymentEvents(serverId, QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                m_clock->wallNow().addSecs(86400));
        } catch (const std::exception&) {
            co_return QStringList();
        }
    } else {
        events = m_deploymentEvents.value(serverId);
    }
    QStringList repositories;
    for (const DeploymentEvent& event : std::as_const(events))
        repositories.append(event.imageRepo);
    repositories.removeDuplicates();
    std::sort(repositories.begin(), repositories.end());
    co_return repositories;
}

void AppViewModel::scheduleHistoryEviction(const Server& server)
{
    // Restarts the countdown: an earlier timer left running would evict the history too soon.
    if (const auto it = m_historyEvictionTimers.constFind(server.id); it != m_historyEvictionTimers.constEnd())
        it->cancel();
    const QUuid id = server.id;
    m_historyEvictionTimers.insert(id, startLater([id](AppViewModel& model, CancelToken token) {
        return model.evictHistoryLater(id, token);
    }));
    Q_EMIT historyEvictionTimersChanged();
}

QCoro::Task<> AppViewModel::evictHistoryLater(QUuid serverId, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    co_await m_clock->sleep(historyEvictionSeconds, token);
    // A cancelled sleep ends at once and without an error, so only the token tells it from one
    // that ran its full time. Without this check, reopening a server would evict its history
    // immediately.
    if (token.isCancelled() || !self || isGone())
        co_return;
    // A load still under way finds no entry when it ends and drops its samples.
    m_statsHistory.remove(serverId);
    bumpHistoryRevision(serverId);
    Q_EMIT statsHistoryChanged();
    m_deploymentEvents.remove(serverId);
    Q_EMIT deploymentEventsChanged();
}

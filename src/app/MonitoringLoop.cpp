// The per-server monitoring loops of the application model.

#include "app/AppViewModel.h"

#include <algorithm>
#include <cmath>

// The result is the wait in seconds from the start of one cycle to the start of the next. Failures
// come first: alertCheckDelay counts only when there are none.
double AppViewModel::monitoringDelay(double pollingInterval, qint64 failures, std::optional<qint64> alertCheckDelay)
{
    const double interval = Server::isUsablePollingInterval(pollingInterval) ? pollingInterval
                                                                              : Server::fallbackPollingInterval;
    if (failures > 0) {
        // The wait doubles with each failure up to the fifth, under a ceiling of 300: an interval
        // of 10 gives 20, 40, 80, 160, then 300 instead of 320.
        const double backoff = std::min(300.0, interval * std::pow(2.0, double(std::min<qint64>(failures, 5))));
        // A failing server is never polled more often than a healthy one.
        return std::max(backoff, interval);
    }
    if (!alertCheckDelay)
        return interval;
    // An alert check can only shorten the wait: with an interval of 10, a delay of 4 gives 4 and
    // 15 gives 10.
    return std::min(double(*alertCheckDelay), interval);
}

void AppViewModel::startMonitoring()
{
    assign(m_isMonitoring, true, &AppViewModel::isMonitoringChanged);
    QList<Server> enabled;
    for (const Server& server : std::as_const(m_servers))
        if (server.isEnabled)
            enabled.append(server);
    const double count = double(enabled.size());
    for (int i = 0; i < enabled.size(); ++i) {
        const double interval = Server::isUsablePollingInterval(enabled[i].pollingInterval)
            ? enabled[i].pollingInterval
            : Server::fallbackPollingInterval;
        // Spreads the first polls over the interval: four servers at 20 seconds start at 0, 5, 10
        // and 15.
        startServerMonitoring(enabled[i], double(i) * (interval / count));
    }
}

void AppViewModel::stopMonitoring()
{
    assign(m_isMonitoring, false, &AppViewModel::isMonitoringChanged);
    for (const TaskHandle& task : std::as_const(m_monitoringTasks))
        task.cancel();
    m_monitoringTasks.clear();
    Q_EMIT monitoringTasksChanged();
}

void AppViewModel::prepareToQuit()
{
    m_quitting = true;
    stopMonitoring();
    writePendingAlerts();
}

void AppViewModel::startServerMonitoring(const Server& server, double initialDelay)
{
    // The insert below replaces the handle, after which the old loop could no longer be cancelled
    // through the map.
    if (const auto it = m_monitoringTasks.constFind(server.id); it != m_monitoringTasks.constEnd())
        it->cancel();
    const QUuid id = server.id;
    m_monitoringTasks.insert(id, startLater([id, initialDelay](AppViewModel& model, CancelToken token) {
        return model.runMonitoringLoop(id, initialDelay, token);
    }));
    Q_EMIT monitoringTasksChanged();
}

void AppViewModel::stopServerMonitoring(const QUuid& serverId)
{
    if (const auto it = m_monitoringTasks.constFind(serverId); it != m_monitoringTasks.constEnd())
        it->cancel();
    m_monitoringTasks.remove(serverId);
    Q_EMIT monitoringTasksChanged();
}

QCoro::Task<> AppViewModel::runMonitoringLoop(QUuid serverId, double initialDelay, CancelToken token)
{
    QPointer<AppViewModel> self(this);
    Clock* clock = m_clock;
    if (initialDelay > 0)
        co_await clock->sleep(initialDelay, token);
    // The pointer is tested first, as isGone() must not be called on a destroyed model.
    if (!self || isGone() || token.isCancelled())
        co_return;
    for (;;) {
        const double start = clock->monotonicNow();
        // Looked up anew each round, so edits apply from the next cycle and a removed or disabled
        // server ends its loop.
        const Server* found = findServer(serverId);
        if (!found || !found->isEnabled)
            co_return;
        // A copy, because the list may change while the poll is suspended and leave the pointer
        // dangling.
        const Server server = *found;
        if (m_isNetworkAvailable) {
            co_await pollServer(server);
            if (!self || isGone())
                co_return;
        }
        const double elapsed = clock->monotonicNow() - start;
        const qint64 failures = m_failureCounts.value(serverId, 0);
        std::optional<qint64> alertDelay;
        if (failures == 0)
            alertDelay = m_alertStates->nextCheckDelay(serverId, server.thresholds.warmupSeconds,
                server.thresholds.recoverySeconds, clock->wallNow());
        // Polling time counts towards the wait: a 3 second poll leaves 7 of a delay of 10, and one
        // that outlasts the delay is followed by the next round without a sleep.
        const double remaining = monitoringDelay(server.pollingInterval, failures, alertDelay) - elapsed;
        if (remaining > 0 && !token.isCancelled())
            co_await clock->sleep(remaining, token);
        if (!self || isGone() || token.isCancelled())
            co_return;
    }
}

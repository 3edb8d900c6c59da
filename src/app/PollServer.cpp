// One poll of one server: collect, judge, store, detect deployments, alert.

#include "app/AppViewModel.h"

#include "alerts/AlertService.h"
#include "alerts/AlertSoundPlayer.h"
#include "alerts/DeploymentTracker.h"
#include "model/DeploymentMatch.h"
#include "model/PerfProbe.h"
#include "ssh/Keychain.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"

#include <QCoroFuture>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

QString AppViewModel::connectionErrorText(bool networkAvailable, qint64 failures, const QString& failure, bool hostKeyRejected,
    bool hostKeyRevoked, bool hostKeyUncertified)
{
    if (!networkAvailable)
        return QStringLiteral("No network connection");
    // Never trusted here: the editor shows the new key and asks. Only ssh's
    // own refusal counts, never a failure text that a server can word.
    if (hostKeyRejected)
        return hostKeyRevoked ? hostKeyRevokedText : hostKeyUncertified ? hostKeyUncertifiedText : hostKeyChangedText;
    // Polls do not raise the dismissed prompt again; the text says how to.
    if (failure == Keychain::KeychainLocked::text())
        return failure;
    if (failures == 1)
        return QStringLiteral("Unable to reach server");
    return QStringLiteral("Unable to reach server (%1 consecutive failures)").arg(failures);
}

namespace {

bool sameConnection(const Server& a, const Server& b)
{
    return SSHService::targetEndpoint(a) == SSHService::targetEndpoint(b) && a.jumpHost == b.jumpHost;
}

} // namespace

QCoro::Task<> AppViewModel::pollServer(Server server)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    // Polls of a slow server (a restarted loop, a refresh) never overlap:
    // overlapping ones would only pile up more runs on it.
    while (const std::shared_ptr<WaitList> underWay = m_pollsUnderWay.value(id)) {
        co_await underWay->wait();
        if (!self || isGone())
            co_return;
    }
    const auto ended = std::make_shared<WaitList>();
    m_pollsUnderWay.insert(id, ended);
    struct EndOfPoll {
        QPointer<AppViewModel> model;
        QUuid id;
        std::shared_ptr<WaitList> ended;
        ~EndOfPoll()
        {
            if (model && model->m_pollsUnderWay.value(id) == ended)
                model->m_pollsUnderWay.remove(id);
            ended->wakeAll();
        }
    } endOfPoll { self, id, ended };
    co_await collectAndRecord(std::move(server));
}

QCoro::Task<bool> AppViewModel::reconnectedMeanwhile(Server server)
{
    const Server* current = findServer(server.id);
    if (!current || sameConnection(*current, server))
        co_return false;
    // Edited meanwhile: the sample may come from another machine, and a
    // master this run opened on the old endpoint is of no further use.
    co_await m_dalvern->ssh.closeReplacedMasterConnections(server, *current);
    co_return true;
}

QCoro::Task<> AppViewModel::collectAndRecord(Server server)
{
    QPointer<AppViewModel> self(this);
    PerfProbe::shared().count(QStringLiteral("pollServer"));
    const double start = PerfProbe::now();

    // The model may go away while either run waits for the server.
    const StatsCollector::BatchedResult result = co_await m_collector.collect(server);
    if (!self || isGone())
        co_return;
    if (m_removedServerIds.contains(server.id)) {
        // Removed while this run opened a master connection, perhaps.
        co_await m_dalvern->ssh.closeMasterConnections(server);
        co_return;
    }
    if (co_await reconnectedMeanwhile(server))
        co_return;
    const QList<CustomCommandResult> customResults = co_await m_collector.runCustomCommands(server);
    if (!self || isGone())
        co_return;
    // The edit closes the old master, which ends a custom command in flight:
    // its failure is the edit's doing, not the server's.
    if (co_await reconnectedMeanwhile(server))
        co_return;
    ServerStats sample;
    sample.id = QUuid::createUuid();
    sample.serverId = server.id;
    sample.timestamp = m_clock->wallNow();
    sample.cpu = result.cpu;
    sample.memory = result.memory;
    sample.disk = result.disk;
    sample.docker = result.docker;
    sample.uptime = result.uptime;
    sample.loadAverage = result.loadAverage;
    sample.customResults = customResults;
    sample.source = StatsSource::live;
    PerfProbe::shared().recordDuration(QStringLiteral("StatsCollector.collect"), start);

    // A server removed, being removed or disabled meanwhile keeps no trace of this poll.
    const Server* current = findServer(server.id);
    if (!current || m_serverRemovalInProgress == server.id || (server.isEnabled && !current->isEnabled))
        co_return;

    const bool succeeded = sample.cpu.coreCount != 0 || sample.memory.totalMB != 0.0;
    if (!succeeded) {
        const qint64 failures = m_failureCounts.value(server.id, 0) + 1;
        m_failureCounts.insert(server.id, failures);
        Q_EMIT failureCountsChanged();
        m_connectionErrors.insert(server.id, connectionErrorText(m_isNetworkAvailable, failures, result.failure,
            result.hostKeyRejected, result.hostKeyRevoked, result.hostKeyUncertified));
        Q_EMIT connectionErrorsChanged();
        co_return;
    }

    // Most polls change neither: the views listening redraw only on a change.
    if (m_failureCounts.value(server.id, -1) != 0) {
        m_failureCounts.insert(server.id, 0);
        Q_EMIT failureCountsChanged();
    }
    if (m_connectionErrors.remove(server.id))
        Q_EMIT connectionErrorsChanged();
    m_latestStats.insert(server.id, sample);
    Q_EMIT latestStatsChanged();
    if (auto it = m_statsHistory.find(server.id); it != m_statsHistory.end()) {
        it->append(sample);
        trimOpenHistory(server.id);
        bumpHistoryRevision(server.id);
        Q_EMIT statsHistoryChanged();
    }
    if (m_persistsData)
        m_store->recordSample(sample);

    // The poll before this one still saw the old tags: a change found now
    // happened after it, however long ago it was (the desktop asleep, polls
    // failing), and may be the daemon's record from then on.
    const std::optional<QDateTime> previousPoll = m_deploymentTracker->lastPoll(server.id);
    QList<DeploymentEvent> events = m_deploymentTracker->detect(server.id, sample.docker.containers, sample.timestamp);
    m_deploymentTracker->keepWithinBudget(server.id, server.name, events);
    if (!events.isEmpty() && m_persistsData) {
        // Written in the background. On a server with a collector, a daemon
        // import may have stored the same deployment from the daemon's record
        // already: the store keeps one, and only the events it stored become
        // markers. A failed save costs only the stored markers; this run
        // still shows them.
        [](QPointer<AppViewModel> self, StatsStore* store, QUuid id, QList<DeploymentEvent> events,
            std::optional<qint64> interval, std::optional<QDateTime> previousPoll) -> QCoro::Task<> {
            QList<DeploymentEvent> stored;
            try {
                stored = co_await store->saveNewDeployments(id, events, interval, previousPoll);
            } catch (const std::exception&) {
                stored = events;
            }
            if (self && !self->isGone())
                self->addDeploymentMarkers(id, stored);
        }(self, m_store, server.id, events, collectorInterval(server), previousPoll);
    } else if (!events.isEmpty()) {
        addDeploymentMarkers(server.id, events);
    }

    if (server.alertsEnabled && !isSnoozed(server.id)) {
        const AlertStates previous = m_alertStates->serverStates(server.id);
        const AlertService::Evaluation evaluation =
            m_alertService->evaluate(sample, server, previous, m_clock->wallNow());
        m_alertStates->update(server.id, evaluation.states);
        QList<MonitorAlert> toNotify;
        for (const MonitorAlert& alert : evaluation.alerts) {
            m_alerts.prepend(alert);
            Q_EMIT alertsChanged();
            if (m_settings.notificationsEnabled)
                toNotify.append(alert);
        }
        if (m_alertStates->hasAlerting(server.id)) {
            if (!m_alertingServerIds.contains(server.id)) {
                m_alertingServerIds.insert(server.id);
                Q_EMIT alertingServerIdsChanged();
            }
            if (!evaluation.alerts.isEmpty() && m_settings.soundAlertsEnabled) {
                m_soundPlayer->play();
                assign(m_isAlertSounding, true, &AppViewModel::isAlertSoundingChanged);
            }
        } else {
            removeFromAlerting(server.id);
        }
        if (m_alerts.size() > maxAlerts) {
            m_alerts.resize(maxAlerts);
            Q_EMIT alertsChanged();
        }
        // Notifications go out one after another, after the model is up to
        // date, without holding up this poll: a notification server that does
        // not answer must not delay the server's next cycle.
        if (!toNotify.isEmpty())
            m_alertService->postNotifications(toNotify);
    } else {
        m_alertStates->clear(server.id);
        removeFromAlerting(server.id);
    }
}

void AppViewModel::addDeploymentMarkers(const QUuid& serverId, const QList<DeploymentEvent>& events)
{
    const auto it = m_deploymentEvents.find(serverId);
    if (it == m_deploymentEvents.end() || events.isEmpty())
        return;
    // A reload of the markers may have read these already. A marker is its
    // second and repository; the loaded markers grow with every deployment,
    // so they are walked once, by second first, never once per event.
    using MarkerKey = std::pair<qint64, QString>;
    QSet<qint64> seconds;
    for (const DeploymentEvent& event : events)
        seconds.insert(event.timestamp.toSecsSinceEpoch());
    QSet<MarkerKey> shown;
    for (const DeploymentEvent& marker : std::as_const(*it)) {
        const qint64 second = marker.timestamp.toSecsSinceEpoch();
        if (seconds.contains(second))
            shown.insert(MarkerKey { second, marker.imageRepo });
    }
    bool added = false;
    for (const DeploymentEvent& event : events) {
        if (!shown.contains(MarkerKey { event.timestamp.toSecsSinceEpoch(), event.imageRepo })) {
            it->append(event);
            added = true;
        }
    }
    if (added)
        Q_EMIT deploymentEventsChanged();
}

std::optional<qint64> AppViewModel::collectorInterval(const Server& server) const
{
    const auto status = m_daemonStatus.constFind(server.id);
    const bool installed = status != m_daemonStatus.constEnd() && status->kind == DalvernStatus::Kind::installed;
    const auto interval = m_daemonIntervals.constFind(server.id);
    if (interval != m_daemonIntervals.constEnd())
        return *interval;
    return installed ? std::optional(deployments::defaultCollectorInterval) : std::nullopt;
}

void AppViewModel::removeFromAlerting(const QUuid& serverId)
{
    const bool wasAlerting = m_alertingServerIds.remove(serverId);
    if (wasAlerting)
        Q_EMIT alertingServerIdsChanged();
    if (wasAlerting && m_alertingServerIds.isEmpty() && m_isAlertSounding)
        stopAlertSound();
}

QCoro::Task<> AppViewModel::pollAllServers()
{
    std::vector<QCoro::Task<>> polls;
    for (const Server& server : std::as_const(m_servers))
        if (server.isEnabled)
            polls.push_back(pollServer(server));
    for (QCoro::Task<>& poll : polls)
        co_await poll;
}

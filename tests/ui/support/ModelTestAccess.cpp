/*
 * Writes the model's private members directly and then emits the matching change signal, so views
 * refresh through the same signals as in normal use. State is stored before the signal goes out,
 * because a directly connected slot reads the model while the signal is still being emitted. Two
 * setters hand member, value and signal to the model's own assign instead.
 */
#include "ModelTestAccess.h"

void AppViewModelTestAccess::setDaemonStatus(AppViewModel& model, const QUuid& serverId, const DalvernStatus& status)
{
    model.m_daemonStatus.insert(serverId, status);
    Q_EMIT model.daemonStatusChanged();
}

void AppViewModelTestAccess::setDaemonUpgradeInProgress(AppViewModel& model, const QUuid& serverId, bool inProgress)
{
    // The signal goes out even when the server was already in the requested state.
    if (inProgress)
        model.m_daemonUpgradesInProgress.insert(serverId);
    else
        model.m_daemonUpgradesInProgress.remove(serverId);
    Q_EMIT model.daemonUpgradesInProgressChanged();
}

void AppViewModelTestAccess::setPendingDaemonInstall(AppViewModel& model, const QUuid& serverId,
    const std::optional<PendingDaemonInstall>& install)
{
    // None removes the entry instead of storing an empty one, so a lookup by server finds nothing.
    if (install)
        model.m_pendingDaemonInstalls.insert(serverId, *install);
    else
        model.m_pendingDaemonInstalls.remove(serverId);
    Q_EMIT model.pendingDaemonInstallsChanged();
}

void AppViewModelTestAccess::setDaemonBulkUpgrade(AppViewModel& model, std::optional<AppViewModel::BulkUpgrade> progress)
{
    model.m_daemonBulkUpgrade = progress;
    Q_EMIT model.daemonBulkUpgradeChanged();
}

SudoPasswordRequest AppViewModelTestAccess::openSudoPrompt(AppViewModel& model, const Server& server,
    DaemonAction action, std::function<void(std::optional<QString>)> answer)
{
    // The continuation goes in before the request, so a view that opens its prompt on the
    // request's signal already has an operation to answer.
    model.m_sudoContinuation = std::move(answer);
    Q_EMIT model.sudoContinuationChanged();
    model.m_sudoPasswordRequest = SudoPasswordRequest::make(server, action);
    Q_EMIT model.sudoPasswordRequestChanged();
    return *model.m_sudoPasswordRequest;
}

void AppViewModelTestAccess::setServerRemovalInProgress(AppViewModel& model, std::optional<QUuid> serverId)
{
    model.assign(model.m_serverRemovalInProgress, serverId, &AppViewModel::serverRemovalInProgressChanged);
}

void AppViewModelTestAccess::addAlert(AppViewModel& model, const MonitorAlert& alert)
{
    // The newest alert is first, so cutting the list to the cap drops the oldest: with the list
    // full, one more alert pushes out the last.
    model.m_alerts.prepend(alert);
    if (model.m_alerts.size() > AppViewModel::maxAlerts)
        model.m_alerts.resize(AppViewModel::maxAlerts);
    Q_EMIT model.alertsChanged();
}

void AppViewModelTestAccess::appendServers(AppViewModel& model, const QList<Server>& servers)
{
    model.m_servers.append(servers);
    Q_EMIT model.serversChanged();
}


void AppViewModelTestAccess::setNetworkAvailable(AppViewModel& model, bool available)
{
    model.assign(model.m_isNetworkAvailable, available, &AppViewModel::isNetworkAvailableChanged);
}

void AppViewModelTestAccess::dropServer(AppViewModel& model, const QUuid& serverId)
{
    // Only the server list changes; alerts and daemon status kept under this id stay.
    model.m_servers.removeIf([&](const Server& server) { return server.id == serverId; });
    Q_EMIT model.serversChanged();
}

void AppViewModelTestAccess::setDeploymentEvents(AppViewModel& model, const QUuid& serverId,
    const QList<DeploymentEvent>& events)
{
    model.m_deploymentEvents.insert(serverId, events);
    Q_EMIT model.deploymentEventsChanged();
}

void AppViewModelTestAccess::setTwoDeployments(AppViewModel& model, const QUuid& serverId)
{
    // One clock reading serves both events, so they lie exactly 28 minutes apart, the older first.
    const QDateTime now = model.clock().wallNow();
    setDeploymentEvents(model, serverId,
        { { serverId, now.addSecs(-40 * 60), QStringLiteral("registry.example.com/team/svc-03"), { QStringLiteral("2.0") },
              { QStringLiteral("2.1") }, { QStringLiteral("svc-03") } },
            { serverId, now.addSecs(-12 * 60), QStringLiteral("registry.example.com/team/svc-07"),
                { QStringLiteral("1.9.2") }, { QStringLiteral("1.10.0") }, { QStringLiteral("svc-07") } } });
}

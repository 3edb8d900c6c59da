// Removing a server for good: optionally its daemon and data on the server,
// then the files, the stored history, the model's per-server state and the
// keychain item. One removal at a time, never while a sudo prompt is open.
//
// The server's state is cleared in one go, without a suspension, once files
// and store are done: a poll or import that comes back afterwards finds the
// server gone and keeps nothing, and the store drops every later write of it.

#include "app/AppViewModel.h"
#include "app/ServerPasswords.h"

#include "alerts/AlertSoundPlayer.h"
#include "alerts/DeploymentTracker.h"
#include "ssh/SSHService.h"
#include "store/StatsStore.h"

#include <QCoroFuture>

void AppViewModel::endServerRemoval()
{
    assign(m_serverRemovalInProgress, std::optional<QUuid>(), &AppViewModel::serverRemovalInProgressChanged);
}

std::exception_ptr AppViewModel::writeBackServerFiles()
{
    // A failed write-back of the alerts skips that of the servers.
    try {
        m_persistence->saveAlerts(m_alerts);
        m_persistence->saveServers(m_servers);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QCoro::Task<> AppViewModel::removeDaemonForRemoval(Server server)
{
    QPointer<AppViewModel> self(this);
    DalvernService* dalvern = m_dalvern;
    // Root would hand another account's daemon folder to this one and delete
    // its data: that account's daemon stays, and so does the server.
    const DalvernStatus status = co_await dalvern->detectStatus(server);
    if (!self || isGone())
        throw DalvernError::cancelled();
    if (status.kind == DalvernStatus::Kind::otherAccount)
        throw DalvernError::otherAccount(status.owner);
    const SudoMode mode = co_await requestPrivilege(server, DaemonAction::remove);
    const DalvernService::Log noLog;
    co_await dalvern->prepareRemoteDirectory(server, mode, noLog);
    const QString name = QStringLiteral("uninstall");
    const QString extension = QStringLiteral("sh");
    const QString remoteName = QStringLiteral("uninstall.sh");
    co_await dalvern->uploadBundledFile(name, extension, remoteName, server);
    // The daemon and its whole database go; the output is not needed.
    const QString uninstall = dalvern->uninstallCommand(false);
    co_await dalvern->runPrivileged(uninstall, mode, server);
    if (!self || isGone())
        throw DalvernError::cancelled();
}

QCoro::Task<> AppViewModel::removeServer(Server server, bool removeDaemon)
{
    QPointer<AppViewModel> self(this);
    const QUuid id = server.id;
    if (m_serverRemovalInProgress || m_sudoPasswordRequest)
        throw DalvernError::sudoPromptBusy();
    assign(m_serverRemovalInProgress, std::optional<QUuid>(id), &AppViewModel::serverRemovalInProgressChanged);

    if (removeDaemon) {
        std::exception_ptr failure;
        try {
            co_await removeDaemonForRemoval(server);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || isGone())
            throw DalvernError::cancelled();
        if (failure) {
            endServerRemoval();
            std::rethrow_exception(failure);
        }
        co_await refreshDaemonStatus(server);
        if (!self || isGone())
            throw DalvernError::cancelled();
    }

    // Built now, after the remote steps, so that changes made meanwhile are kept.
    const Server* current = findServer(id);
    const Server removed = current ? *current : server;
    const bool hadPasswords = usesPasswords(removed);
    QList<Server> keptServers = m_servers;
    keptServers.removeIf([&](const Server& s) { return s.id == id; });
    QList<MonitorAlert> keptAlerts = m_alerts;
    keptAlerts.removeIf([&](const MonitorAlert& alert) { return alert.serverId == id; });

    if (m_persistsData) {
        try {
            m_persistence->saveAlerts(keptAlerts);
        } catch (...) {
            endServerRemoval();
            throw;
        }
        try {
            m_persistence->saveServers(keptServers);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            const std::exception_ptr writeBack = writeBackServerFiles();
            endServerRemoval();
            std::rethrow_exception(writeBack ? writeBack : failure);
        }
        std::exception_ptr storeFailure;
        try {
            QFuture<void> deleted = m_store->deleteServerData(id);
            co_await deleted;
        } catch (...) {
            storeFailure = std::current_exception();
        }
        if (!self || isGone())
            throw DalvernError::cancelled();
        if (storeFailure) {
            const std::exception_ptr writeBack = writeBackServerFiles();
            endServerRemoval();
            std::rethrow_exception(writeBack ? writeBack : storeFailure);
        }
    }

    forgetRemovedServer(id);
    // Its master connections would otherwise stay up for their persist time.
    co_await m_dalvern->ssh.closeMasterConnections(removed);
    if (!self || isGone())
        co_return;

    if (hadPasswords) {
        std::exception_ptr keychainFailure;
        try {
            const SSHPasswords none;
            co_await m_savePasswords(none, id);
        } catch (...) {
            keychainFailure = std::current_exception();
        }
        if (!self || isGone())
            co_return;
        if (keychainFailure) {
            endServerRemoval();
            std::rethrow_exception(keychainFailure);
        }
    }
    endServerRemoval();
}

void AppViewModel::forgetRemovedServer(const QUuid& id)
{
    // In this order and without a suspension: views never see half of it.
    m_removedServerIds.insert(id);
    stopServerMonitoring(id);
    m_servers.removeIf([&](const Server& s) { return s.id == id; });
    Q_EMIT serversChanged();
    m_alerts.removeIf([&](const MonitorAlert& alert) { return alert.serverId == id; });
    Q_EMIT alertsChanged();
    m_latestStats.remove(id);
    Q_EMIT latestStatsChanged();
    m_statsHistory.remove(id);
    m_historyRevisions.remove(id);
    Q_EMIT statsHistoryChanged();
    m_connectionErrors.remove(id);
    Q_EMIT connectionErrorsChanged();
    m_failureCounts.remove(id);
    Q_EMIT failureCountsChanged();
    m_snoozedUntil.remove(id);
    Q_EMIT snoozedUntilChanged();
    m_alertStates->clear(id);
    m_deploymentTracker->forget(id);
    if (const auto it = m_historyEvictionTimers.constFind(id); it != m_historyEvictionTimers.constEnd())
        it->cancel();
    m_historyEvictionTimers.remove(id);
    Q_EMIT historyEvictionTimersChanged();
    m_deploymentEvents.remove(id);
    Q_EMIT deploymentEventsChanged();
    m_daemonStatus.remove(id);
    m_daemonIntervals.remove(id);
    Q_EMIT daemonStatusChanged();
    m_pendingDaemonInstalls.remove(id);
    Q_EMIT pendingDaemonInstallsChanged();
    m_disabledDiskCharts.remove(id);
    Q_EMIT disabledDiskChartsChanged();
    m_loadingHistory.remove(id);
    Q_EMIT loadingHistoryChanged();
    m_alertingServerIds.remove(id);
    Q_EMIT alertingServerIdsChanged();
    if (m_alertingServerIds.isEmpty())
        stopAlertSound();
    if (m_selectedServerId == id)
        setSelectedServerId(std::nullopt);
}

#pragma once

// The one way tests and benchmarks reach model state that no operation sets:
// the collector daemon's status, its upgrade progress and the install started
// when a server was added, an open sudo prompt, a server removal in progress,
// alerts of the kinds no poll raises, a fleet too large to add server by
// server, the deployment events of a model without a history store, and the
// network state of a model that does not persist (it does not listen to the
// network monitor). Each call announces its change as the model does.

#include "app/AppViewModel.h"

#include <functional>
#include <optional>

class AppViewModelTestAccess {
public:
    static void setDaemonStatus(AppViewModel& model, const QUuid& serverId, const DalvernStatus& status);
    static void setDaemonUpgradeInProgress(AppViewModel& model, const QUuid& serverId, bool inProgress);
    // The state of the install started when the server was added; none: no
    // banner (as after "Dismiss").
    static void setPendingDaemonInstall(AppViewModel& model, const QUuid& serverId,
        const std::optional<PendingDaemonInstall>& install);
    // The progress of an update of all daemons, as such a run reports it.
    static void setDaemonBulkUpgrade(AppViewModel& model, std::optional<AppViewModel::BulkUpgrade> progress);
    // Opens a sudo prompt whose waiting operation is `answer`.
    static SudoPasswordRequest openSudoPrompt(AppViewModel& model, const Server& server, DaemonAction action,
        std::function<void(std::optional<QString>)> answer);
    static void setServerRemovalInProgress(AppViewModel& model, std::optional<QUuid> serverId);
    // Inserts at the front, as a poll does.
    static void addAlert(AppViewModel& model, const MonitorAlert& alert);
    // Appends servers without saving them one by one.
    static void appendServers(AppViewModel& model, const QList<Server>& servers);
    // What a finished removal leaves: the server gone from the list (the
    // model has no removal operation yet).
    static void dropServer(AppViewModel& model, const QUuid& serverId);
    // The deployment events loaded for a server's charts.
    static void setDeploymentEvents(AppViewModel& model, const QUuid& serverId, const QList<DeploymentEvent>& events);
    // Two of them, by the model's clock: svc-03 from 2.0 to 2.1 forty
    // minutes ago and svc-07 from 1.9.2 to 1.10.0 twelve minutes ago, both
    // from registry.example.com/team.
    static void setTwoDeployments(AppViewModel& model, const QUuid& serverId);
    // A model that does not persist does not follow the network monitor.
    static void setNetworkAvailable(AppViewModel& model, bool available);
};

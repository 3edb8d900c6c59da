#pragma once

// What the Daemon pane shows of the fleet's collector daemons: three
// counters, the rows of outdated servers with their versions, and the texts
// of the upgrade of every outdated server. Plain functions over the model's
// server list and daemon state.

#include "daemon/DalvernTypes.h"
#include "model/Server.h"
#include "ui/settings/SettingsModelCalls.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

struct DaemonCounters {
    qint64 upToDate = 0;        // installed and not outdated
    qint64 updateAvailable = 0; // outdated
    qint64 notInstalled = 0;    // no state, not installed, or detection failed
    bool operator==(const DaemonCounters&) const = default;
};

// `outdated` is the model's list of servers needing a daemon update.
DaemonCounters daemonCounters(const QList<Server>& servers, const QHash<QUuid, DalvernStatus>& status,
    const QList<Server>& outdated);

struct OutdatedDaemonRow {
    QUuid id;
    QString name;
    QString versions; // "v7 → v8"; empty when the server no longer reports an installed daemon
    bool operator==(const OutdatedDaemonRow&) const = default;
};
QList<OutdatedDaemonRow> outdatedDaemonRows(const QList<Server>& outdated, const QHash<QUuid, DalvernStatus>& status);

// "v8".
QString bundledDaemonVersionText();
// "Upgrade All to v8".
QString upgradeAllButtonTitle();
// "2 succeeded, 1 failed", and "; 1 with a warning, see the log" when an
// installer warned.
QString daemonUpgradeResultText(const DaemonUpgradeCounts& counts);
// "Upgrading 1 of 3…", while a run of the model is under way.
QString daemonUpgradeProgressText(int done, int total);

/*
 * Turns the model's server list and daemon state into the counters, rows and texts of the Daemon
 * pane. The functions keep no state, so equal input gives equal output and the pane can compare
 * results to decide on a rebuild.
 */
#include "ui/settings/DaemonPaneRules.h"

#include "daemon/DalvernService.h"

#include <QSet>

#include <algorithm>

DaemonCounters daemonCounters(const QList<Server>& servers, const QHash<QUuid, DalvernStatus>& status,
    const QList<Server>& outdated)
{
    qint64 installed = 0;
    for (const Server& server : servers) {
        const auto it = status.constFind(server.id);
        if (it != status.constEnd() && it->kind == DalvernStatus::Kind::installed)
            ++installed;
    }
    const qint64 older = outdated.size();
    // Six servers with four installed and one outdated give 3, 1 and 2, which add up to six. This
    // counts on each outdated server being among the installed ones.
    return { installed - older, older, qint64(servers.size()) - installed };
}

QList<OutdatedDaemonRow> outdatedDaemonRows(const QList<Server>& outdated, const QHash<QUuid, DalvernStatus>& status)
{
    QList<OutdatedDaemonRow> rows;
    for (const Server& server : outdated) {
        OutdatedDaemonRow row { server.id, server.name, {} };
        const auto it = status.constFind(server.id);
        // A server without an installed state keeps its row, just without versions.
        if (it != status.constEnd() && it->kind == DalvernStatus::Kind::installed)
            row.versions = QStringLiteral("v%1 → v%2").arg(it->version, DalvernService::currentVersion);
        rows.append(row);
    }
    return rows;
}

QString bundledDaemonVersionText()
{
    return QStringLiteral("v") + DalvernService::currentVersion;
}

QString upgradeAllButtonTitle()
{
    return QStringLiteral("Upgrade All to v") + DalvernService::currentVersion;
}

QString daemonUpgradeResultText(const DaemonUpgradeCounts& counts)
{
    const QString text = QStringLiteral("%1 succeeded, %2 failed").arg(counts.succeeded).arg(counts.failed);
    if (counts.warned == 0)
        return text;
    return text + QStringLiteral("; %1 with a warning, see the log").arg(counts.warned);
}

QString daemonUpgradeProgressText(int done, int total)
{
    // Names the server being worked on, so 0 done of 3 reads "1 of 3"; the limit keeps 3 done from
    // reading "4 of 3".
    return QStringLiteral("Upgrading %1 of %2…").arg(std::min(done + 1, total)).arg(total);
}

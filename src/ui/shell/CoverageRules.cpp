/*
 * Sorts the servers into coverage groups and words the summary from plain counts.
 * partitionServers() alone reads the model; the other functions depend only on their arguments.
 * The groups hold copies of the servers, in the model's order.
 */
#include "ui/shell/CoverageRules.h"

#include "app/AppViewModel.h"

CoveragePartition partitionServers(const AppViewModel& model)
{
    CoveragePartition partition;
    for (const Server& server : model.servers()) {
        // The snooze is tested first, so a snoozed server with alerts off lands in one group only.
        if (model.isSnoozedNow(server.id))
            partition.snoozed.append(server);
        else if (!server.alertsEnabled)
            partition.alertsOff.append(server);
        else
            partition.watching.append(server);
    }
    return partition;
}

QString coverageTitle(qsizetype watching)
{
    return watching >= 1 ? QStringLiteral("All clear — nothing firing") : QStringLiteral("No servers are actively watching");
}

QString coverageSubtitle(qsizetype watching, qsizetype total)
{
    if (watching < 1)
        return QStringLiteral("Every server is snoozed or has alerts turned off");
    return QStringLiteral("%1 of %2 %3 watching")
        .arg(watching)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("server") : QStringLiteral("servers"));
}

qsizetype shownWatchingCount(qsizetype watching, bool expanded)
{
    // With a limit of 30, a count of 30 shows everything and needs no button; 31 shows 30 and the
    // button reads "+ 1 more".
    return expanded || watching <= collapsedWatchingCount ? watching : collapsedWatchingCount;
}

QString watchingToggleText(qsizetype watching, bool expanded)
{
    if (watching <= collapsedWatchingCount)
        return {};
    return expanded ? QStringLiteral("Show less") : QStringLiteral("+ %1 more").arg(watching - collapsedWatchingCount);
}

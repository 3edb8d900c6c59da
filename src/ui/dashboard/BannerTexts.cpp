/*
 * Chooses the wording of the dashboard's banners from a run's progress and from server counts.
 * Counts of zero or below give no text, and one server has a sentence of its own.
 */
#include "ui/dashboard/BannerTexts.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DashboardView", text);
}

} // namespace

QString offlineBannerText()
{
    return tr("No network — polling paused. Stats will resume when connectivity returns.");
}

std::optional<DaemonBannerContent> daemonBannerContent(const std::optional<DaemonUpgradeProgress>& running,
    qsizetype outdatedServers)
{
    // Tested before the count, so progress shows even when outdatedServers is already 0.
    if (running)
        return DaemonBannerContent { QStringLiteral("Updating daemons… %1 of %2").arg(running->done).arg(running->total),
            std::nullopt };
    if (outdatedServers <= 0)
        return std::nullopt;
    if (outdatedServers == 1)
        return DaemonBannerContent { QStringLiteral("1 server is running an older daemon."), tr("Update") };
    return DaemonBannerContent { QStringLiteral("%1 servers are running an older daemon.").arg(outdatedServers),
        tr("Update All") };
}

bool isDaemonUpgradeFailureLine(const QString& line)
{
    // The colon must follow a server name. DaemonUpgradeRunner's own line for a thrown error
    // starts at "FAILED" and would not match, so the runner appends it directly.
    return line.contains(QStringLiteral(": FAILED — "));
}

std::optional<QString> daemonUpgradeFailureText(int failedServers)
{
    if (failedServers <= 0)
        return std::nullopt;
    if (failedServers == 1)
        return tr("Daemon update failed on 1 server");
    return tr("Daemon update failed on %1 servers").arg(failedServers);
}

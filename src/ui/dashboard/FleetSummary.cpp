/*
 * Turns the server list and the model's error and sample tables into counts, and the counts into
 * what the summary strip displays. fleetCounts() does the counting; summaryTiles() and
 * unreadBadgeText() only format its result and hold no state.
 */
#include "ui/dashboard/FleetSummary.h"

#include <QCoreApplication>

#include <limits>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DashboardView", text);
}

} // namespace

// Example: A has an error and an old sample with 3 running containers, B a sample with 2, and C
// neither. The result is 3 servers, 1 error, 1 online and 5 containers; C is in neither state
// count.
FleetCounts fleetCounts(const QList<Server>& servers, const QHash<QUuid, QString>& connectionErrors,
    const QHash<QUuid, ServerStats>& latestStats, qint64 unreadAlerts)
{
    FleetCounts counts;
    counts.servers = servers.size();
    counts.unread = unreadAlerts;
    // Totals of zero or less are skipped, so the container sum never falls; once at the limit, a
    // further addition overflows again and leaves it there.
    for (const Server& server : servers) {
        const bool failing = connectionErrors.contains(server.id);
        const auto sample = latestStats.constFind(server.id);
        const bool hasSample = sample != latestStats.constEnd();
        if (failing)
            ++counts.errors;
        else if (hasSample)
            ++counts.online;
        // Figures come from servers: a sum that would overflow stays at the limit.
        if (hasSample && sample->docker.totalRunning > 0
            && __builtin_add_overflow(counts.containers, sample->docker.totalRunning, &counts.containers))
            counts.containers = std::numeric_limits<qint64>::max();
    }
    return counts;
}

QList<SummaryTile> summaryTiles(const FleetCounts& counts)
{
    // The singular is used for exactly 1, so an empty fleet reads "0 Servers".
    QList<SummaryTile> tiles {
        { QStringLiteral("server.rack"), QString::number(counts.servers), counts.servers == 1 ? tr("Server") : tr("Servers"),
            ThemeColor::label },
        { QStringLiteral("checkmark.circle.fill"), QString::number(counts.online), tr("Online"), ThemeColor::green },
    };
    if (counts.errors > 0)
        tiles.append({ QStringLiteral("exclamationmark.triangle.fill"), QString::number(counts.errors),
            counts.errors == 1 ? tr("Error") : tr("Errors"),
            ThemeColor::orange });
    if (counts.containers > 0)
        tiles.append({ QStringLiteral("shippingbox.fill"), QString::number(counts.containers),
            counts.containers == 1 ? tr("Container") : tr("Containers"),
            ThemeColor::blue });
    return tiles;
}

std::optional<QString> unreadBadgeText(const FleetCounts& counts)
{
    if (counts.unread <= 0)
        return std::nullopt;
    return QString::number(counts.unread);
}

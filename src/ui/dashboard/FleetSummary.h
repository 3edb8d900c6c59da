#pragma once

// The figures of the dashboard's summary strip and the tiles that show them.
// The strip describes the whole fleet, whatever the search.
//
// All counts come from one pass over the servers: online is a server with a
// sample and no connection error; errors are the servers with a connection
// error; containers sum the running containers of every held sample, also
// of a server whose last poll failed. (The model drops a removed server's
// entries, so walking the servers gives the same figures as walking the
// error and sample tables.) The errors and containers tiles show only above
// zero; the unread badge only above zero.

#include "model/Server.h"
#include "ui/shell/ThemeColors.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

struct FleetCounts {
    qint64 servers = 0;
    qint64 online = 0;
    qint64 errors = 0;
    qint64 containers = 0;
    qint64 unread = 0;

    bool operator==(const FleetCounts&) const = default;
};

FleetCounts fleetCounts(const QList<Server>& servers, const QHash<QUuid, QString>& connectionErrors,
    const QHash<QUuid, ServerStats>& latestStats, qint64 unreadAlerts);

struct SummaryTile {
    QString icon;
    QString value;     // plain decimal, no grouping
    QString label;     // as written; drawn in capitals
    ThemeColor color;  // of the icon

    bool operator==(const SummaryTile&) const = default;
};

// Servers, online, then errors and containers when above zero.
QList<SummaryTile> summaryTiles(const FleetCounts& counts);
// The unread badge's figure, or none when nothing is unread.
std::optional<QString> unreadBadgeText(const FleetCounts& counts);

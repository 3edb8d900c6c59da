/*
 * Narrows the server list by the search text, then deals the remaining servers into sections. The
 * grouping expects the already filtered list, which is how groups without a match drop out.
 */
#include "ui/dashboard/DashboardSections.h"

#include <QCoreApplication>
#include <QSet>

namespace {

bool matches(const Server& server, const QString& text)
{
    if (server.name.contains(text, Qt::CaseInsensitive) || server.hostname.contains(text, Qt::CaseInsensitive))
        return true;
    for (const QString& tag : server.tags)
        if (tag.contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QList<Server> filteredServers(const QList<Server>& servers, const QString& searchText)
{
    if (searchText.isEmpty())
        return servers;
    QList<Server> kept;
    for (const Server& server : servers)
        if (matches(server, searchText))
            kept.append(server);
    return kept;
}

QList<GroupedSection> groupedSections(const QList<Server>& filtered, const QList<ServerGroup>& groups)
{
    QList<GroupedSection> sections;
    QSet<QUuid> groupIds;
    // Collected from all groups, so that a server pointing to a deleted group can be told from one
    // whose group exists and is listed among the ungrouped instead of vanishing.
    for (const ServerGroup& group : groups)
        groupIds.insert(group.id);

    for (const ServerGroup& group : ServerGroup::sorted(groups)) {
        // This id becomes part of the row keys, so its spelling must stay the same from one call
        // to the next.
        GroupedSection section { group.id.toString(QUuid::WithoutBraces).toUpper(), group.name, {} };
        for (const Server& server : filtered)
            if (server.groupId == group.id)
                section.servers.append(server);
        // A group with no matching server makes no section, so a search leaves no empty cards.
        if (!section.servers.isEmpty())
            sections.append(std::move(section));
    }

    GroupedSection ungrouped { ungroupedSectionId, std::nullopt, {} };
    for (const Server& server : filtered)
        if (!server.groupId || !groupIds.contains(*server.groupId))
            ungrouped.servers.append(server);
    if (!ungrouped.servers.isEmpty()) {
        // Has to be asked before the append below, after which the list would never be empty.
        if (!sections.isEmpty())
            ungrouped.name = QCoreApplication::translate("DashboardView", "Ungrouped");
        sections.append(std::move(ungrouped));
    }
    return sections;
}

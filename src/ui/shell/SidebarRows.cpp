/*
 * Computes the sidebar's row list and decides what a dragged text, a drop or a new group's name
 * leads to, keeping no state of its own. Most functions just derive a value from the lists they
 * are given; the two drop functions also change the application model, after draggedServer() has
 * matched the text to a server. dragPayload() and draggedServer() are the two ends of one text
 * format and must change together.
 */
#include "ui/shell/SidebarRows.h"

#include "app/AppViewModel.h"

#include <algorithm>

QList<NavigationTab> allNavigationTabs()
{
    return { NavigationTab::dashboard, NavigationTab::alerts };
}

QString navigationTabTitle(NavigationTab tab)
{
    return tab == NavigationTab::dashboard ? QStringLiteral("Dashboard") : QStringLiteral("Alerts");
}

QString navigationTabIcon(NavigationTab tab)
{
    return tab == NavigationTab::dashboard ? QStringLiteral("gauge.with.dots.needle.33percent") : QStringLiteral("bell");
}

QList<ServerGroup> sortGroupsBySortOrder(const QList<ServerGroup>& groups)
{
    QList<ServerGroup> sorted = groups;
    // Groups with equal sortOrder keep their list order. Were they to swap between calls,
    // SidebarModel would see different rows and reset for nothing.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const ServerGroup& a, const ServerGroup& b) { return a.sortOrder < b.sortOrder; });
    return sorted;
}

QList<Server> serversInGroup(const QList<Server>& servers, const QUuid& groupId)
{
    QList<Server> members;
    // A server without a group has an empty optional here, which equals no id, not even a null
    // one.
    for (const Server& server : servers)
        if (server.groupId == groupId)
            members.append(server);
    return members;
}

QList<Server> ungroupedServers(const QList<Server>& servers, const QList<ServerGroup>& groups)
{
    QSet<QUuid> known;
    for (const ServerGroup& group : groups)
        known.insert(group.id);
    QList<Server> loose;
    for (const Server& server : servers)
        if (!server.groupId || !known.contains(*server.groupId))
            loose.append(server);
    return loose;
}

// For groups X (sortOrder 1) and Y (sortOrder 0), server a in X and b in no group, the result is
// Dashboard, Alerts, Y's header, Y's drop zone, X's header, a, "Servers", b: eight rows.
QList<SidebarRow> sidebarRows(const QList<Server>& servers, const QList<ServerGroup>& groups)
{
    QList<SidebarRow> rows;
    for (const NavigationTab tab : allNavigationTabs())
        rows.append({ SidebarRow::Kind::tab, tab, {}, navigationTabTitle(tab) });

    // One pass sorts the servers into their groups, keeping list order.
    QHash<QUuid, QList<const Server*>> members;
    // The pointers refer into the caller's list, which stays untouched until the rows are built.
    // Servers naming an unknown group are collected too, but no group fetches them;
    // ungroupedServers() lists them below.
    for (const Server& server : servers)
        if (server.groupId)
            members[*server.groupId].append(&server);
    for (const ServerGroup& group : sortGroupsBySortOrder(groups)) {
        rows.append({ SidebarRow::Kind::groupHeader, {}, group.id, group.name });
        const QList<const Server*> inGroup = members.value(group.id);
        if (inGroup.isEmpty())
            rows.append({ SidebarRow::Kind::groupDropZone, {}, group.id, {} });
        for (const Server* server : inGroup)
            rows.append({ SidebarRow::Kind::server, {}, server->id, server->name });
    }
    // Added even when no server follows, so the list has at least three rows.
    rows.append({ SidebarRow::Kind::sectionHeader, {}, {}, QStringLiteral("Servers") });
    for (const Server& server : ungroupedServers(servers, groups))
        rows.append({ SidebarRow::Kind::server, {}, server.id, server.name });
    return rows;
}

QString groupHeaderTitle(const QString& name)
{
    return name.toUpper();
}

QString unreadBadgeText(int unreadCount)
{
    return unreadCount > 0 ? QString::number(unreadCount) : QString();
}

QString dragPayload(const QUuid& serverId)
{
    return serverId.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> draggedServer(const QString& payload, const QList<Server>& servers)
{
    // Dropped text can come from anywhere. Malformed text parses to the null id, and a well-formed
    // id still has to match a server in the loop below.
    const QUuid id = QUuid::fromString(payload.trimmed());
    if (id.isNull())
        return std::nullopt;
    for (const Server& server : servers)
        if (server.id == id)
            return id;
    return std::nullopt;
}

bool dropOnServer(AppViewModel& model, const QString& payload, const QUuid& targetServerId)
{
    const std::optional<QUuid> dragged = draggedServer(payload, model.servers());
    if (!dragged || *dragged == targetServerId)
        return false;
    for (const Server& candidate : model.servers()) {
        if (candidate.id == targetServerId) {
            // A copy: the move reorders the very list the candidate lives in.
            const Server target = candidate;
            model.moveServerBefore(*dragged, target);
            return true;
        }
    }
    // Reached when the target row's server has already left the model; nothing has been moved.
    return false;
}

bool dropOnGroup(AppViewModel& model, const QString& payload, const QUuid& groupId)
{
    const std::optional<QUuid> dragged = draggedServer(payload, model.servers());
    if (!dragged)
        return false;
    model.moveServerToGroup(*dragged, groupId);
    return true;
}

QString trimSpacesAndTabs(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    // Stopping at start keeps a text of blanks only from running past its front; it yields an
    // empty string. For a tab, a space, "Web" and a space, start is 2 and end is 5, which leaves
    // "Web".
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

std::optional<ServerGroup> newGroupNamed(const QString& name, const QList<ServerGroup>& groups)
{
    const QString trimmed = trimSpacesAndTabs(name);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Starting from -1 gives the first group 0. Existing orders 0, 4 and 2 give 5; gaps are not
    // filled.
    qint64 highest = -1;
    for (const ServerGroup& group : groups)
        highest = std::max(highest, group.sortOrder);
    return ServerGroup { QUuid::createUuid(), trimmed, highest + 1 };
}

#pragma once

// What the sidebar lists and how its edits are decided, as plain functions
// over the model's servers and groups.
//
// Rows, in order: the two tabs (Dashboard, Alerts); one section per group
// in sortOrder (a stable sort), holding the group's servers in list order or,
// when it has none, a thin drop zone; then the "Servers" section with every
// server that has no group or names a group that does not exist.
//
// A dragged server travels as text: its id in upper case without braces.

#include "model/Server.h"
#include "model/ServerGroup.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class AppViewModel;

enum class NavigationTab { dashboard, alerts };
QList<NavigationTab> allNavigationTabs();
QString navigationTabTitle(NavigationTab tab); // "Dashboard", "Alerts"
QString navigationTabIcon(NavigationTab tab);  // the symbol of the tab's row

// What is selected in the sidebar and so shown in the detail area.
struct SidebarSelection {
    enum class Kind { tab, server };
    Kind kind = Kind::tab;
    NavigationTab tab = NavigationTab::dashboard;
    QUuid serverId;

    static SidebarSelection ofTab(NavigationTab tab) { return { Kind::tab, tab, {} }; }
    static SidebarSelection ofServer(const QUuid& id) { return { Kind::server, NavigationTab::dashboard, id }; }
    bool operator==(const SidebarSelection& other) const
    {
        return kind == other.kind && (kind == Kind::tab ? tab == other.tab : serverId == other.serverId);
    }
};

struct SidebarRow {
    enum class Kind { tab, groupHeader, groupDropZone, sectionHeader, server };
    Kind kind = Kind::tab;
    NavigationTab tab = NavigationTab::dashboard;
    QUuid id;      // the group of a header or drop zone, the server of a server row
    QString title; // tab title, group name, "Servers", server name

    bool isSelectable() const { return kind == Kind::tab || kind == Kind::server; }
    bool operator==(const SidebarRow&) const = default;
};

QList<ServerGroup> sortGroupsBySortOrder(const QList<ServerGroup>& groups);
QList<Server> serversInGroup(const QList<Server>& servers, const QUuid& groupId);
// Servers without a group and those whose group does not exist.
QList<Server> ungroupedServers(const QList<Server>& servers, const QList<ServerGroup>& groups);
QList<SidebarRow> sidebarRows(const QList<Server>& servers, const QList<ServerGroup>& groups);

// The group header's text: the name in upper case.
QString groupHeaderTitle(const QString& name);
// The Alerts row's badge: the count, or nothing at zero.
QString unreadBadgeText(int unreadCount);

QString dragPayload(const QUuid& serverId);
// The dragged server's id when the text is a UUID naming a server of the model.
std::optional<QUuid> draggedServer(const QString& payload, const QList<Server>& servers);
// A drop on a server row: refused for text that names no server, and for the
// row's own server; otherwise the dragged server moves before the target
// and takes its group. Returns whether the drop was taken.
bool dropOnServer(AppViewModel& model, const QString& payload, const QUuid& targetServerId);
// A drop on an empty group's zone: the server moves to the end, into the group.
bool dropOnGroup(AppViewModel& model, const QString& payload, const QUuid& groupId);

// Spaces and tabs trimmed from both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);
// The group "New Group" adds for a name: none for a blank name; otherwise a
// new id and a sortOrder one above the largest (0 for the first group).
std::optional<ServerGroup> newGroupNamed(const QString& name, const QList<ServerGroup>& groups);
